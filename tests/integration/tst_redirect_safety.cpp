// Credentials stay on their origin and page downloads stay out of the user's network, whatever a
// server answers with a redirect.
#include "ai/ai_analysis_service.h"
#include "ai/ai_field_definition.h"
#include "ai/ai_provider.h"
#include "ai/ai_provider_config.h"
#include "crm/odoo_direct_service.h"
#include "extraction/url_product_extractor.h"
#include "net/page_fetcher.h"
#include "net/redirect_rules.h"
#include "raw_http_server.h"
#include "test_support.h"

#include <QJsonObject>
#include <QNetworkAccessManager>

using namespace quiverly;
using namespace Qt::StringLiterals;
using test::RawHttpServer;

namespace
{

const QByteArray kProductPage = R"(<html><head><title>Oak Stool</title>
<script type="application/ld+json">{"@type":"Product","name":"Oak Stool","sku":"OAK-1",
"offers":{"@type":"Offer","price":"129.00","priceCurrency":"EUR"}}</script></head>
<body><h1>Oak Stool</h1></body></html>)";

// Answers every request with a redirect to the same path on `target`.
RawHttpServer::Handler redirectTo(const QString& target, int status = 307)
{
    return [target, status](const test::RawRequest& request) {
        return RawHttpServer::Answer{status, "Location: " + target.toUtf8() + request.path + "\r\n", {}};
    };
}

RawHttpServer::Handler answerOk(const QByteArray& body = "{}")
{
    return [body](const test::RawRequest&) { return RawHttpServer::Answer{200, {}, body}; };
}

} // namespace

class TestRedirectSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void redirectRules_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("verdict");
        const int follow = int(redirects::Verdict::follow);
        const int refuse = int(redirects::Verdict::refuse);
        const int resolve = int(redirects::Verdict::resolve);
        QTest::newRow("same host, other path")
            << u"http://127.0.0.1:8765/shop/a"_s << u"http://127.0.0.1:8765/b"_s << follow;
        QTest::newRow("same host, other port") << u"http://127.0.0.1:8765/a"_s << u"http://127.0.0.1:9/a"_s << follow;
        QTest::newRow("public literal") << u"https://shop.example/a"_s << u"https://93.184.216.34/a"_s << follow;
        QTest::newRow("a name is looked up") << u"https://shop.example/a"_s << u"https://cdn.example/a"_s << resolve;
        QTest::newRow("router") << u"https://shop.example/a"_s << u"http://192.168.1.1/"_s << refuse;
        QTest::newRow("ten net") << u"https://shop.example/a"_s << u"http://10.1.2.3/"_s << refuse;
        QTest::newRow("172.16/12") << u"https://shop.example/a"_s << u"http://172.20.0.1/"_s << refuse;
        QTest::newRow("loopback") << u"https://shop.example/a"_s << u"http://127.0.0.1:8080/"_s << refuse;
        QTest::newRow("other loopback host") << u"http://127.0.0.1/a"_s << u"http://127.0.0.2/"_s << refuse;
        QTest::newRow("link-local") << u"https://shop.example/a"_s << u"http://169.254.169.254/latest"_s << refuse;
        QTest::newRow("ipv6 loopback") << u"https://shop.example/a"_s << u"http://[::1]/"_s << refuse;
        QTest::newRow("ipv6 unique local") << u"https://shop.example/a"_s << u"http://[fd00::1]/"_s << refuse;
        QTest::newRow("mapped loopback") << u"https://shop.example/a"_s << u"http://[::ffff:127.0.0.1]/"_s << refuse;
        QTest::newRow("localhost") << u"https://shop.example/a"_s << u"http://localhost:3000/"_s << refuse;
        QTest::newRow("single label") << u"https://shop.example/a"_s << u"http://router/"_s << refuse;
        QTest::newRow("mdns name") << u"https://shop.example/a"_s << u"http://printer.local/"_s << refuse;
        QTest::newRow("downgrade") << u"https://shop.example/a"_s << u"http://shop.example/a"_s << refuse;
        QTest::newRow("not the web") << u"https://shop.example/a"_s << u"file:///etc/passwd"_s << refuse;
    }

    void redirectRules()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, verdict);
        QCOMPARE(int(redirects::judge(QUrl(from), QUrl(to))), verdict);
    }

    // A provider, or an Odoo server, that answers with a redirect to another origin: the other
    // origin sees nothing (no key, no prompt, no password) and the call fails.
    void credentialsNeverFollowARedirect_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"claude", "openai", "gemini", "mistral", "ollama", "odoo"}) {
            QTest::newRow(kind) << QString::fromLatin1(kind);
        }
    }

    void credentialsNeverFollowARedirect()
    {
        QFETCH(QString, kind);
        RawHttpServer other(answerOk());
        RawHttpServer redirecting(redirectTo(other.origin()));
        RawHttpServer shop([](const test::RawRequest&) { return RawHttpServer::Answer{200, {}, kProductPage}; });
        QVERIFY(other.isListening() && redirecting.isListening() && shop.isListening());
        auto network = std::make_shared<QNetworkAccessManager>();
        bool failed = false;
        try {
            if (kind == u"odoo") {
                OdooDirectService odoo(redirecting.origin(), u"db"_s, network);
                test::runTask(odoo.createApiKey(u"ann@example.com"_s, u"secret-password"_s));
            } else {
                const QJsonObject entry{{u"id"_s, kind}, {u"provider"_s, kind}, {u"name"_s, kind},
                    {u"apiKey"_s, u"secret-key"_s}, {u"model"_s, u"model-1"_s}, {u"baseUrl"_s, redirecting.origin()}};
                const auto provider
                    = AIAnalysisService::makeProvider(AIProviderConfig::fromJson(entry), network.get(), {});
                test::runTask(provider->analyze(shop.origin() + u"/stool"_s, AIFieldDefinition::defaultAIFields()));
            }
        } catch (...) {
            failed = true;
        }
        QVERIFY(failed);
        QCOMPARE(redirecting.requests().size(), 1);
        QVERIFY(other.requests().isEmpty());
    }

    // A page that sends the download into the user's own network (here another loopback host) is
    // not followed; a redirect within the page's own host is.
    void pageRedirectsStayOutOfTheUsersNetwork()
    {
        RawHttpServer inside(answerOk("router admin page"), QHostAddress(u"127.0.0.2"_s));
        if (!inside.isListening()) {
            QSKIP("127.0.0.2 cannot be bound here");
        }
        RawHttpServer shop([&inside](const test::RawRequest& request) {
            if (request.path == "/away") {
                return RawHttpServer::Answer{302, "Location: " + inside.origin().toUtf8() + "/\r\n", {}};
            }
            if (request.path == "/moved") {
                return RawHttpServer::Answer{301, "Location: /stool\r\n", {}};
            }
            return RawHttpServer::Answer{200, "Content-Type: text/html\r\n", kProductPage};
        });
        QNetworkAccessManager network;
        const auto fetch = [&network](const QString& address) {
            return test::runTask(
                PageFetcher::fetch(&network, QNetworkRequest(QUrl(address)), std::chrono::seconds(10), 1024 * 1024));
        };
        const FetchedBody refused = fetch(shop.origin() + u"/away"_s);
        QVERIFY(!refused.ok());
        QVERIFY2(refused.errorText.contains(u"refused"_s), qPrintable(refused.errorText));
        QVERIFY(inside.requests().isEmpty());

        const FetchedBody followed = fetch(shop.origin() + u"/moved"_s);
        QVERIFY(followed.ok());
        QCOMPARE(followed.body, kProductPage);

        // The rule-based reading (and so quiverly-extract) goes through the same download.
        UrlProductExtractor extractor(&network);
        QVERIFY(!test::runTask(extractor.extractFromUrl(shop.origin() + u"/away"_s)));
        QVERIFY(inside.requests().isEmpty());
    }
};

QUIVERLY_TEST_CORE_MAIN(TestRedirectSafety)
#include "tst_redirect_safety.moc"
