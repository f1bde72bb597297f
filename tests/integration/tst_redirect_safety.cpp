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
#include "product/image_download.h"
#include "raw_http_server.h"
#include "shop_routes.h"
#include "test_support.h"

#include <QBuffer>
#include <QImage>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRandomGenerator>

using namespace quiverly;
using namespace Qt::StringLiterals;
using test::RawHttpServer;

namespace
{

// A product page whose JSON-LD holds name, sku and price; the tests point providers and fetchers
// at it as the page to read.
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
    // Answers 200 with the captured body and no extra headers.
    return [body](const test::RawRequest&) { return RawHttpServer::Answer{200, {}, body}; };
}

QByteArray jpegPicture()
{
    // Random pixels compress poorly, which keeps the JPEG above ImageDownload::kMinImageBytes, as
    // checked in picturesAreKeptOnlyWhenTheyArePictures. The fixed seed 7 gives the same bytes on
    // every run.
    QImage image(24, 24, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y, noise.generate());
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // QImage::save returns false when no JPEG writer is available, leaving bytes empty; the size
    // check in the picture test would then fail.
    image.save(&buffer, "JPG");
    return bytes;
}

// A 1×1 GIF with a comment that takes it past the size of an error placeholder.
QByteArray gifPicture()
{
    // The explicit lengths are needed because the data contains zero bytes, where a constructor
    // without a length would stop.
    const QByteArray head("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    const QByteArray image(",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
    return head + image + "\x21\xfe\x7f" + QByteArray(127, 'c') + QByteArray(1, '\0') + ";";
}

// A 1×1 lossless WebP, followed by padding past the size of an error placeholder.
QByteArray webpPicture()
{
    // The zero padding only lifts the size past kMinImageBytes; isPicture must still accept the
    // bytes with the padding attached.
    return QByteArray::fromBase64("UklGRhoAAABXRUJQVlA4TA0AAAAvAAAAEAcQERGIiP4HAA==") + QByteArray(120, '\0');
}

// Answers that are not pictures. They are used with their true content type, with an image content
// type, and placed behind a picture signature.
const QByteArray kJsonAnswer
    = R"({"status":"ok","router":{"model":"HomeBox 3","admin":"admin","wifi":{"ssid":"Home","key":"correct horse battery"}}})";
const QByteArray kHtmlAnswer
    = R"(<!doctype html><html><head><title>Router login</title></head><body><form><input name="password"></form></body></html>)";

} // namespace

class TestRedirectSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    // `copied` is the address the user copied (empty: the download's own address, `from`).
    void redirectRules_data()
    {
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("verdict");
        // Verdicts are kept as ints, and the result of judge is cast the same way, so both sides
        // compare as plain numbers.
        const int follow = int(redirects::Verdict::follow);
        const int refuse = int(redirects::Verdict::refuse);
        const int resolve = int(redirects::Verdict::resolve);
        const QString page = u"https://shop.example/a"_s;
        const auto row = [](const char* name, const QString& copied, const QString& from, const QString& to,
                             int verdict) { QTest::newRow(name) << copied << from << to << verdict; };
        // Same scheme and host follow whatever the path or port. Public address literals follow
        // without a lookup, and a host name needs a lookup (resolve) before any decision.
        row("same host, other path", {}, u"http://127.0.0.1:8765/shop/a"_s, u"http://127.0.0.1:8765/b"_s, follow);
        row("same host, other port", {}, u"http://127.0.0.1:8765/a"_s, u"http://127.0.0.1:9/a"_s, follow);
        row("public literal", {}, page, u"https://93.184.216.34/a"_s, follow);
        row("public IPv6 literal", {}, page, u"https://[2606:4700::1]/a"_s, follow);
        row("a name is looked up", {}, page, u"https://cdn.example/a"_s, resolve);
        row("router", {}, page, u"http://192.168.1.1/"_s, refuse);
        row("ten net", {}, page, u"http://10.1.2.3/"_s, refuse);
        row("172.16/12", {}, page, u"http://172.20.0.1/"_s, refuse);
        row("loopback", {}, page, u"http://127.0.0.1:8080/"_s, refuse);
        row("other loopback host", {}, u"http://127.0.0.1/a"_s, u"http://127.0.0.2/"_s, refuse);
        row("loopback as one number", {}, page, u"http://2130706433/"_s, refuse);
        row("loopback in hexadecimal", {}, page, u"http://0x7f.1/"_s, refuse);
        row("this network", {}, page, u"http://0.0.0.0:8080/"_s, refuse);
        row("link-local", {}, page, u"http://169.254.169.254/latest"_s, refuse);
        row("ipv6 loopback", {}, page, u"http://[::1]/"_s, refuse);
        row("ipv6 unspecified", {}, page, u"http://[::]/"_s, refuse);
        row("ipv6 link-local", {}, page, u"http://[fe80::1]/"_s, refuse);
        row("ipv6 unique local", {}, page, u"http://[fd00::1]/"_s, refuse);
        // IPv6 addresses that carry an IPv4 address are judged by it.
        row("mapped loopback", {}, page, u"http://[::ffff:127.0.0.1]/"_s, refuse);
        row("mapped private", {}, page, u"http://[::ffff:10.0.0.1]/"_s, refuse);
        row("mapped public", {}, page, u"https://[::ffff:93.184.216.34]/"_s, follow);
        row("translated loopback", {}, page, u"http://[::ffff:0:7f00:1]/"_s, refuse);
        row("compatible loopback", {}, page, u"http://[::127.0.0.1]/"_s, refuse);
        row("compatible private", {}, page, u"http://[::c0a8:101]/"_s, refuse);
        row("NAT64 private", {}, page, u"http://[64:ff9b::a00:1]/"_s, refuse);
        row("NAT64 loopback, dotted", {}, page, u"http://[64:ff9b::127.0.0.1]/"_s, refuse);
        row("NAT64 public", {}, page, u"https://[64:ff9b::5db8:d822]/"_s, follow);
        row("NAT64 local-use prefix", {}, page, u"https://[64:ff9b:1::5db8:d822]/"_s, refuse);
        row("6to4 router", {}, page, u"http://[2002:c0a8:101::1]/"_s, refuse);
        row("6to4 loopback", {}, page, u"http://[2002:7f00:1::1]/"_s, refuse);
        row("6to4 public", {}, page, u"https://[2002:5db8:d822::1]/"_s, follow);
        // Teredo: the client is the last 32 bits, inverted (0x80fffffe is 127.0.0.1).
        row("Teredo loopback client", {}, page, u"http://[2001:0:4136:e378:8000:63bf:80ff:fffe]/"_s, refuse);
        row("Teredo private client", {}, page, u"http://[2001:0:4136:e378:8000:63bf:f5ff:fffe]/"_s, refuse);
        row("Teredo public client", {}, page, u"https://[2001:0:4136:e378:8000:63bf:a247:27dd]/"_s, follow);
        row("localhost", {}, page, u"http://localhost:3000/"_s, refuse);
        row("localhost, fully qualified", {}, page, u"http://localhost.:3000/"_s, refuse);
        row("single label", {}, page, u"http://router/"_s, refuse);
        row("mdns name", {}, page, u"http://printer.local/"_s, refuse);
        // Same host, but going from https to http is refused.
        row("downgrade", {}, page, u"http://shop.example/a"_s, refuse);
        row("not the web", {}, page, u"file:///etc/passwd"_s, refuse);
        // A picture the page named: only the copied page's host is followed without a look.
        row("picture back to its own loopback host", page, u"http://127.0.0.2/p.png"_s, u"http://127.0.0.2/q.png"_s,
            refuse);
        row("picture back to its own name", page, u"https://cdn.example/p.png"_s, u"https://cdn.example/q.png"_s,
            resolve);
        row("picture to the copied host", u"http://127.0.0.1:8765/shop/a"_s, u"http://cdn.example/p.png"_s,
            u"http://127.0.0.1:8765/p.png"_s, follow);
        row("picture to another loopback host", u"http://127.0.0.1:8765/shop/a"_s, u"http://cdn.example/p.png"_s,
            u"http://127.0.0.2:8765/p.png"_s, refuse);
    }

    void redirectRules()
    {
        QFETCH(QString, copied);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, verdict);
        // Without a copied address, the two-argument judge must agree, and the three-argument form
        // gets from as the copied address. Rows that have a copied address check only the
        // three-argument form.
        if (copied.isEmpty()) {
            QCOMPARE(int(redirects::judge(QUrl(from), QUrl(to))), verdict);
        }
        QCOMPARE(int(redirects::judge(QUrl(copied.isEmpty() ? from : copied), QUrl(from), QUrl(to))), verdict);
    }

    // The IPv4 address that each IPv6 form carries (empty: none).
    void embeddedAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("ipv4");
        QTest::newRow("mapped") << u"::ffff:192.168.1.1"_s << u"192.168.1.1"_s;
        QTest::newRow("translated") << u"::ffff:0:10.0.0.1"_s << u"10.0.0.1"_s;
        QTest::newRow("compatible") << u"::127.0.0.1"_s << u"127.0.0.1"_s;
        QTest::newRow("NAT64") << u"64:ff9b::a00:1"_s << u"10.0.0.1"_s;
        QTest::newRow("6to4") << u"2002:c0a8:101::1"_s << u"192.168.1.1"_s;
        QTest::newRow("Teredo") << u"2001:0:4136:e378:8000:63bf:3fff:fdd2"_s << u"192.0.2.45"_s;
        QTest::newRow("plain IPv6") << u"2606:4700::1"_s << QString();
        // A plain IPv4 address carries nothing; only the IPv6 forms above do.
        QTest::newRow("IPv4 itself") << u"127.0.0.1"_s << QString();
    }

    void embeddedAddresses()
    {
        QFETCH(QString, address);
        QFETCH(QString, ipv4);
        const std::optional<quint32> carried = redirects::embeddedIPv4(QHostAddress(address));
        // The quint32 goes back through QHostAddress so it compares as dotted text; nullopt
        // compares as an empty string.
        QCOMPARE(carried ? QHostAddress(*carried).toString() : QString(), ipv4);
    }

    // A provider, or an Odoo server, that answers with a redirect to another origin: the other
    // origin sees nothing (no key, no prompt, no password) and the call fails.
    void credentialsNeverFollowARedirect_data()
    {
        QTest::addColumn<QString>("kind");
        // Each kind builds either an AI provider or the direct CRM service, pointed at the
        // redirecting server.
        for (const char* kind : {"claude", "openai", "gemini", "mistral", "ollama", "odoo"}) {
            QTest::newRow(kind) << QString::fromLatin1(kind);
        }
    }

    void credentialsNeverFollowARedirect()
    {
        QFETCH(QString, kind);
        // other is the redirect target, redirecting answers every request with 307 to other's
        // origin plus the same path, and shop serves the product page.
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
                // baseUrl is the redirecting server, so the provider's requests go there first.
                const auto provider
                    = AIAnalysisService::makeProvider(AIProviderConfig::fromJson(entry), network.get(), {});
                test::runTask(provider->analyze(shop.origin() + u"/stool"_s, AIFieldDefinition::defaultAIFields()));
            }
        } catch (...) {
            failed = true;
        }
        QVERIFY(failed);
        // Exactly one request reached the redirecting server and none reached other, so nothing
        // the call carried was passed on.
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
        // /away answers 302 to the inside server, /moved answers 301 with the relative Location
        // /stool, and every other path gets the page.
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
        // Each fetch gets a ten-second timeout and a 1 MiB body limit.
        const auto fetch = [&network](const QString& address) {
            return test::runTask(
                PageFetcher::fetch(&network, QNetworkRequest(QUrl(address)), std::chrono::seconds(10), 1024 * 1024));
        };
        const FetchedBody refused = fetch(shop.origin() + u"/away"_s);
        QVERIFY(!refused.ok());
        // QVERIFY2 prints the error text if it does not mention the refusal.
        QVERIFY2(refused.errorText.contains(u"refused"_s), qPrintable(refused.errorText));
        QVERIFY(inside.requests().isEmpty());

        // A relative Location stays on the shop host, so it is followed and returns the page
        // itself.
        const FetchedBody followed = fetch(shop.origin() + u"/moved"_s);
        QVERIFY(followed.ok());
        QCOMPARE(followed.body, kProductPage);

        // The rule-based reading (and so quiverly-extract) goes through the same download.
        UrlProductExtractor extractor(&network);
        QVERIFY(!test::runTask(extractor.extractFromUrl(shop.origin() + u"/away"_s)));
        QVERIFY(inside.requests().isEmpty());
    }

    // A picture download is kept only when its bytes are a picture, whatever its content type says.
    void picturesAreKeptOnlyWhenTheyArePictures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("kept");
        QTest::newRow("PNG") << sandbox::shopPngImage() << QByteArray("image/png") << true;
        QTest::newRow("JPEG") << jpegPicture() << QByteArray("image/jpeg") << true;
        QTest::newRow("GIF") << gifPicture() << QByteArray("image/gif") << true;
        QTest::newRow("WebP") << webpPicture() << QByteArray("image/webp") << true;
        QTest::newRow("JSON") << kJsonAnswer << QByteArray("application/json") << false;
        QTest::newRow("JSON said to be a PNG") << kJsonAnswer << QByteArray("image/png") << false;
        QTest::newRow("HTML") << kHtmlAnswer << QByteArray("text/html") << false;
        QTest::newRow("HTML said to be a JPEG") << kHtmlAnswer << QByteArray("image/jpeg") << false;
        QTest::newRow("PNG signature, then JSON")
            << QByteArray("\x89PNG\r\n\x1a\n", 8) + kJsonAnswer << QByteArray("image/png") << false;
        QTest::newRow("JPEG signature, then HTML")
            << QByteArray("\xff\xd8\xff\xe0", 4) + kHtmlAnswer << QByteArray("image/jpeg") << false;
    }

    void picturesAreKeptOnlyWhenTheyArePictures()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, kept);
        // The body is checked to be above the placeholder size first, so a false result is caused
        // by the content and not by the size.
        QVERIFY(body.size() > ImageDownload::kMinImageBytes);
        QCOMPARE(ImageDownload::isPicture(body), kept);
        // Captures by reference are fine here: body and contentType are declared before shop, so
        // they are destroyed after it.
        RawHttpServer shop([&body, &contentType](const test::RawRequest&) {
            return RawHttpServer::Answer{200, "Content-Type: " + contentType + "\r\n", body};
        });
        QNetworkAccessManager network;
        // The picture and the copied page are on the same shop host, so the redirect rules allow
        // the download; only the bytes decide the result.
        const auto base64 = test::runTask(
            ImageDownload::_convertImageToBase64(&network, shop.origin() + u"/picture"_s, shop.origin() + u"/stool"_s));
        // Exactly one request is made even when the bytes are rejected, so the decision comes
        // after the download.
        QCOMPARE(shop.requests().size(), 1);
        QCOMPARE(base64.has_value(), kept);
        if (kept) {
            // A kept picture comes back as the base64 of exactly the bytes served.
            QCOMPARE(*base64, QString::fromLatin1(body.toBase64()));
        }
    }

    // A picture that the page names at another host of the user's network (here the og:image, at
    // another loopback host) is never asked, not even once; the page's own pictures are. Other
    // spellings of that host are refused before anything is sent as well.
    void pagePicturesStayOutOfTheUsersNetwork()
    {
        // inside serves a real PNG, so any request to it would succeed; its request list staying
        // empty proves it was never asked.
        RawHttpServer inside(
            [](const test::RawRequest&) {
                return RawHttpServer::Answer{200, "Content-Type: image/png\r\n", sandbox::shopPngImage()};
            },
            QHostAddress(u"127.0.0.2"_s));
        if (!inside.isListening()) {
            QSKIP("127.0.0.2 cannot be bound here");
        }
        // inside's port is reused below to build other spellings of the same host.
        const QString port = QString::number(QUrl(inside.origin()).port());
        // INSIDE stands for the other host's origin.
        const QByteArray page = QByteArray(R"(<html><head><title>Oak Stool</title>
<meta property="og:image" content="INSIDE/router.png">
<script type="application/ld+json">{"@type":"Product","name":"Oak Stool","image":["/own.png"],
"offers":{"@type":"Offer","price":"129.00","priceCurrency":"EUR"}}</script></head>
<body><h1>Oak Stool</h1></body></html>)")
                                    .replace("INSIDE", inside.origin().toUtf8());
        RawHttpServer shop([&page](const test::RawRequest& request) {
            if (request.path == "/own.png") {
                return RawHttpServer::Answer{200, "Content-Type: image/png\r\n", sandbox::shopPngImage()};
            }
            return RawHttpServer::Answer{200, "Content-Type: text/html\r\n", page};
        });
        QNetworkAccessManager network;
        UrlProductExtractor extractor(&network);
        // The extractor still lists the inside picture among the image URLs; the refusal happens
        // when the picture is downloaded.
        const auto product = test::runTask(extractor.extractFromUrl(shop.origin() + u"/stool"_s));
        QVERIFY(product);
        QCOMPARE(product->url, shop.origin() + u"/stool"_s);
        const QString insidePicture = inside.origin() + u"/router.png"_s;
        QVERIFY2(product->imageUrls.contains(insidePicture), qPrintable(product->imageUrls.join(u' ')));
        QVERIFY2(product->imageUrls.contains(shop.origin() + u"/own.png"_s), qPrintable(product->imageUrls.join(u' ')));

        // As the product form downloads them: with the page's address as the copied one.
        for (const QString& address : product->imageUrls) {
            // *product->url is passed as the copied address, as the product form would pass it.
            const auto base64 = test::runTask(ImageDownload::_convertImageToBase64(&network, address, *product->url));
            QCOMPARE(base64.has_value(), address != insidePicture);
        }
        // Trailing dot, IPv4-mapped, IPv4-compatible and localhost spellings, each with inside's
        // port. Each must be refused without any request being sent.
        for (const QString& address : {u"http://127.0.0.2."_s, u"http://[::ffff:127.0.0.2]"_s,
                 u"http://[::127.0.0.2]"_s, u"http://localhost"_s}) {
            const QString picture = address + u':' + port + u"/router.png"_s;
            QVERIFY2(!test::runTask(ImageDownload::_convertImageToBase64(&network, picture, *product->url)),
                qPrintable(picture));
        }
        // Without a copied address (a product read from copied text), only public addresses.
        QVERIFY(!test::runTask(ImageDownload::_convertImageToBase64(&network, shop.origin() + u"/own.png"_s, {})));
        QVERIFY(inside.requests().isEmpty());
        // /own.png was requested only once, inside the loop; the refused calls after it sent
        // nothing to the shop.
        QCOMPARE(std::count_if(shop.requests().cbegin(), shop.requests().cend(),
                     [](const test::RawRequest& request) { return request.path == "/own.png"; }),
            1);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestRedirectSafety)
#include "tst_redirect_safety.moc"
