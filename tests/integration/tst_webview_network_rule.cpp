// The browser page keeps to the copied address's host and to public addresses: what a retailer's
// page asks of another host of the user's network (here another loopback host, 127.0.0.2) is never
// sent, and a navigation there ends the reading.
#include "extraction/url_product_extractor.h"
#include "raw_http_server.h"
#include "test_support.h"
#include "webview/private_network_guard.h"
#include "webview/web_engine_product_extractor.h"

#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>

using namespace quiverly;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::RawHttpServer;

namespace
{

constexpr auto kTestSettle = 800ms;

const QByteArray kProduct = R"(<h1>Guarded Lamp</h1><span class="price">49.00</span>)";

// Counts every connection made to it, whatever is sent, and answers each with a small page.
class ConnectionCounter
{
public:
    explicit ConnectionCounter(const QHostAddress& address)
    {
        m_server.listen(address, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_connections;
                const QByteArray body = "<html><body><h1>Router admin</h1><p>password: hunter2</p></body></html>";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                    + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                socket->disconnectFromHost();
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    bool isListening() const { return m_server.isListening(); }
    QString origin(const QString& scheme = u"http"_s) const
    {
        return scheme + u"://"_s + m_server.serverAddress().toString() + u':' + QString::number(m_server.serverPort());
    }
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    int m_connections = 0;
};

// A page that asks `other` for a picture, a frame, a script, a style sheet, a fetch(), an XHR and a
// WebSocket, and writes its product only once the fetch and the WebSocket have ended either way.
// OTHER and SOCKET stand for the other host's http and ws origins.
QByteArray pageAsking(const ConnectionCounter& other)
{
    return QByteArray(R"(<html><head><title>Guarded Lamp</title>
<link rel="stylesheet" href="OTHER/style.css"><script src="OTHER/script.js"></script></head>
<body><img src="OTHER/picture.png"><iframe src="OTHER/frame"></iframe>
<script>
const xhr = new XMLHttpRequest();
xhr.open('GET', 'OTHER/xhr');
xhr.send();
const fetched = fetch('OTHER/fetch').catch(() => null);
const socketEnded = new Promise((resolve) => {
    try {
        const socket = new WebSocket('SOCKET/socket');
        socket.onerror = resolve;
        socket.onclose = resolve;
    } catch (error) {
        resolve();
    }
});
Promise.all([fetched, socketEnded]).then(() => document.body.insertAdjacentHTML('afterbegin', 'PRODUCT'));
</script></body></html>)")
        .replace("OTHER", other.origin().toUtf8())
        .replace("SOCKET", other.origin(u"ws"_s).toUtf8())
        .replace("PRODUCT", kProduct);
}

} // namespace

class TestWebViewNetworkRule : public QObject
{
    Q_OBJECT

    QNetworkAccessManager m_network;

    std::unique_ptr<WebEngineProductExtractor> extractor()
    {
        auto webView = std::make_unique<WebEngineProductExtractor>(
            std::make_shared<UrlProductExtractor>(&m_network), [](const QString&) -> std::optional<SiteSelectors> {
                SiteSelectors site;
                site.requiresJavaScript = true;
                return site;
            });
        webView->setSettleDelay(kTestSettle);
        return webView;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The engine's start-up complains about the missing GPU once; start it before warnings fail tests.
        RawHttpServer shop([](const test::RawRequest&) {
            return RawHttpServer::Answer{
                200, "Content-Type: text/html\r\n", "<html><body>" + kProduct + "</body></html>"};
        });
        auto webView = extractor();
        QVERIFY(test::runTask(webView->extractRendered(shop.origin() + u"/lamp"_s), 60'000));
    }
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    void cleanup() { QTRY_COMPARE(WebEngineProductExtractor::livePageCount(), 0); }

    // The guard's verdicts, without the engine: the copied host, public addresses and what the page
    // makes itself pass; every spelling of a local address is blocked.
    void guardVerdicts_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("copied host, other port") << u"http://127.0.0.1:9/a.js"_s << true;
        QTest::newRow("copied host, WebSocket") << u"ws://127.0.0.1:8765/live"_s << true;
        QTest::newRow("public literal") << u"https://93.184.216.34/a.png"_s << true;
        QTest::newRow("page-made data") << u"data:image/png;base64,AAAA"_s << true;
        QTest::newRow("page-made blob") << u"blob:http://127.0.0.1:8765/5d1c"_s << true;
        QTest::newRow("other loopback host") << u"http://127.0.0.2/"_s << false;
        QTest::newRow("other loopback host, WebSocket") << u"ws://127.0.0.2:80/"_s << false;
        QTest::newRow("router, secure WebSocket") << u"wss://192.168.1.1/"_s << false;
        QTest::newRow("mapped private") << u"http://[::ffff:10.0.0.1]/"_s << false;
        QTest::newRow("NAT64 private") << u"http://[64:ff9b::a00:1]/"_s << false;
        QTest::newRow("6to4 router") << u"http://[2002:c0a8:101::1]/"_s << false;
        QTest::newRow("localhost") << u"http://localhost:8765/"_s << false;
        QTest::newRow("mdns name") << u"http://printer.local/"_s << false;
        QTest::newRow("local file") << u"file:///etc/passwd"_s << false;
        // No answer (none is reachable here) is no public address.
        QTest::newRow("name without an answer") << u"https://no-such-host.invalid/a.png"_s << false;
    }

    void guardVerdicts()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        PrivateNetworkGuard guard;
        guard.setCopiedAddress(QUrl(u"http://127.0.0.1:8765/shop/lamp"_s));
        QCOMPARE(guard.allows(QUrl(url)), allowed);
        QCOMPARE(guard.refused().size(), allowed ? 0 : 1);
    }

    // A page that leaves for another host of the user's network: the reading ends with nothing read
    // and the other host never sees a connection.
    void navigationsIntoTheUsersNetworkEndTheReading_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("redirect") << u"redirect"_s;
        QTest::newRow("redirect to the mapped address") << u"mapped"_s;
        QTest::newRow("script navigation") << u"script"_s;
        QTest::newRow("meta refresh") << u"refresh"_s;
    }

    void navigationsIntoTheUsersNetworkEndTheReading()
    {
        QFETCH(QString, how);
        ConnectionCounter inside(QHostAddress(u"127.0.0.2"_s));
        if (!inside.isListening()) {
            QSKIP("127.0.0.2 cannot be bound here");
        }
        const QByteArray target = how == u"mapped"
            ? QByteArray("http://[::ffff:127.0.0.2]:" + QByteArray::number(QUrl(inside.origin()).port()) + "/admin")
            : QByteArray(inside.origin().toUtf8() + "/admin");
        RawHttpServer shop([&how, &target](const test::RawRequest&) {
            if (how == u"redirect" || how == u"mapped") {
                return RawHttpServer::Answer{302, "Location: " + target + "\r\n", {}};
            }
            const QByteArray leave = how == u"script"
                ? QByteArray("<script>location.href = '" + target + "';</script>")
                : QByteArray("<meta http-equiv=\"refresh\" content=\"0;url=" + target + "\">");
            return RawHttpServer::Answer{200, "Content-Type: text/html\r\n",
                "<html><head>" + leave + "</head><body>" + kProduct + "</body></html>"};
        });
        auto webView = extractor();
        const auto product = test::runTask(webView->extractRendered(shop.origin() + u"/lamp"_s), 20'000);
        QVERIFY2(!product, product ? qPrintable(product->toString()) : "");
        QVERIFY2(webView->m_lastEnding.contains(u"refused"_s), qPrintable(webView->m_lastEnding));
        QVERIFY(!webView->m_guard->refused().isEmpty());
        QCOMPARE(webView->m_guard->refused().constFirst().path(), u"/admin"_s);
        QCOMPARE(inside.connections(), 0);
    }

    // What the page asks of another host of the user's network is blocked and the page is read
    // without it; the same requests to the copied host (another port of it) go out.
    void subresourcesIntoTheUsersNetworkAreBlocked_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("another loopback host") << u"127.0.0.2"_s << true;
        QTest::newRow("the copied host") << u"127.0.0.1"_s << false;
    }

    void subresourcesIntoTheUsersNetworkAreBlocked()
    {
        QFETCH(QString, host);
        QFETCH(bool, blocked);
        ConnectionCounter other{QHostAddress(host)};
        if (!other.isListening()) {
            QSKIP("the address cannot be bound here");
        }
        const QByteArray page = pageAsking(other);
        RawHttpServer shop([&page](const test::RawRequest&) {
            return RawHttpServer::Answer{200, "Content-Type: text/html\r\n", page};
        });
        auto webView = extractor();
        const auto product = test::runTask(webView->extractRendered(shop.origin() + u"/lamp"_s), 20'000);
        QVERIFY(product);
        QCOMPARE(product->name, u"Guarded Lamp"_s);
        QCOMPARE(product->price, u"49.00"_s);
        if (!blocked) {
            QVERIFY(webView->m_guard->refused().isEmpty());
            QVERIFY2(other.connections() > 0, "the copied host was not asked");
            return;
        }
        QCOMPARE(other.connections(), 0);
        QStringList refused;
        for (const QUrl& url : webView->m_guard->refused()) {
            refused.append(url.scheme() + u' ' + url.path());
        }
        for (const QString& expected : {u"http /picture.png"_s, u"http /frame"_s, u"http /script.js"_s,
                 u"http /style.css"_s, u"http /xhr"_s, u"http /fetch"_s, u"ws /socket"_s}) {
            QVERIFY2(refused.contains(expected), qPrintable(expected + u" not among: "_s + refused.join(u", "_s)));
        }
    }

    // The page's own host answers a frame, a picture, a script and a fetch() with a redirect to
    // another host of the user's network: the redirect is refused and nothing of the other host's
    // answer reaches the page, which writes its product only once each of them has failed. A frame
    // is refused before the engine follows the redirect (the page is asked first), so the other host
    // sees nothing; for the others QtWebEngine 6.4 sends the redirected request before it asks the
    // interceptor, which then fails it: whether the other host saw a connection is a race, and not
    // checked here.
    void redirectedSubresourcesStayOutOfTheUsersNetwork_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<bool>("neverSent");
        QTest::newRow("frame") << QByteArray("<iframe src='/away/frame'></iframe><script>failed();</script>") << true;
        QTest::newRow("picture") << QByteArray("<img src='/away/picture.png' onerror='failed()'>") << false;
        QTest::newRow("script") << QByteArray("<script src='/away/script.js' onerror='failed()'></script>") << false;
        QTest::newRow("fetch") << QByteArray("<script>fetch('/away/fetch').then(() => null, failed);</script>")
                               << false;
    }

    void redirectedSubresourcesStayOutOfTheUsersNetwork()
    {
        QFETCH(QByteArray, element);
        QFETCH(bool, neverSent);
        ConnectionCounter inside(QHostAddress(u"127.0.0.2"_s));
        if (!inside.isListening()) {
            QSKIP("127.0.0.2 cannot be bound here");
        }
        int redirects = 0;
        const QByteArray page
            = "<html><head><script>function failed() { document.body.insertAdjacentHTML('afterbegin', '" + kProduct
            + "'); }</script></head><body>" + element + "</body></html>";
        RawHttpServer shop([&](const test::RawRequest& request) {
            if (request.path.startsWith("/away/")) {
                ++redirects;
                return RawHttpServer::Answer{302, "Location: " + inside.origin().toUtf8() + request.path + "\r\n", {}};
            }
            return RawHttpServer::Answer{200, "Content-Type: text/html\r\n", page};
        });
        auto webView = extractor();
        const auto product = test::runTask(webView->extractRendered(shop.origin() + u"/lamp"_s), 20'000);
        QVERIFY(product);
        QCOMPARE(product->name, u"Guarded Lamp"_s);
        QCOMPARE(redirects, 1);
        QCOMPARE(webView->m_guard->refused().size(), 1);
        QVERIFY(webView->m_guard->refused().constFirst().path().startsWith(u"/away/"_s));
        if (neverSent) {
            QCOMPARE(inside.connections(), 0);
        }
    }
};

QUIVERLY_TEST_MAIN(TestWebViewNetworkRule)
#include "tst_webview_network_rule.moc"
