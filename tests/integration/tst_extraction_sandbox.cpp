/*
 * Exercises the URL product extractor, the image download helper and the ProductExtractorService
 * orchestration against pages served by the in-process sandbox shop. Direct extractor and download
 * tests use one shared QNetworkAccessManager and sandbox addresses. The orchestrator tests build
 * their own SandboxRoutedNetwork, so that retailer hostnames still land on the sandbox. They also
 * use a FakeWebView that records each request and returns a canned product. Each test builds a
 * fresh extractor or service, so limits and web view settings set in one test do not carry over.
 */
#include "extraction/product_extractor_service.h"
#include "extraction/url_product_extractor.h"
#include "product/image_download.h"
#include "sandbox_server.h"
#include "shop_routes.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace quiverly;

namespace
{

// Sends every request to the sandbox whatever its host, so that retailer addresses (which decide
// the site selectors and the web view step) reach the demo pages.
class SandboxRoutedNetwork : public QNetworkAccessManager
{
public:
    explicit SandboxRoutedNetwork(quint16 port)
        : m_port(port)
    {
    }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        QNetworkRequest routed(request);
        QUrl url = request.url();
        url.setScheme(QStringLiteral("http"));
        url.setHost(QStringLiteral("127.0.0.1"));
        url.setPort(m_port);
        routed.setUrl(url);
        return QNetworkAccessManager::createRequest(op, routed, data);
    }

private:
    quint16 m_port;
};

// Stands in for the web view. extractRendered calls are recorded with a "rendered " prefix, so
// tests can tell which entry point the service used. Both entry points return the same result, and
// dispose() is only counted.
class FakeWebView final : public WebViewProductExtractor
{
public:
    QCoro::Task<std::optional<ExtractedProduct>> extractFromUrl(QString url) override
    {
        calls.append(url);
        co_return result;
    }
    QCoro::Task<std::optional<ExtractedProduct>> extractRendered(QString url) override
    {
        calls.append(QStringLiteral("rendered ") + url);
        co_return result;
    }
    void dispose() override { ++disposals; }

    // Left as nullopt, the fake reports that it found nothing.
    std::optional<ExtractedProduct> result;
    QStringList calls;
    int disposals = 0;
};

} // namespace

class TestExtractionSandbox : public QObject
{
    Q_OBJECT

private:
    sandbox::SandboxServer m_server;
    std::unique_ptr<QNetworkAccessManager> m_network;

    // For example, shop("tiny.png") gives baseUrl() followed by "/shop/tiny.png".
    QString shop(const char* path) const { return m_server.baseUrl() + QStringLiteral("/shop/") + QLatin1String(path); }

    // A new extractor per call keeps a shortened page limit from one test out of the next. The
    // default limit is UrlProductExtractor::kPageTimeout.
    std::optional<ExtractedProduct> extract(
        const QString& url, std::chrono::milliseconds limit = UrlProductExtractor::kPageTimeout)
    {
        UrlProductExtractor extractor(m_network.get());
        extractor.setPageTimeout(limit);
        return test::runTask(extractor.extractFromUrl(url), 30'000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.start(0), qPrintable(m_server.errorString()));
        // Shared by the direct extractor and image download tests; the orchestrator tests route
        // through their own SandboxRoutedNetwork.
        m_network = std::make_unique<QNetworkAccessManager>();
    }

    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void jsonLdGraphPageServedWithoutCharset()
    {
        const auto product = extract(shop("graph-product"));
        QVERIFY(product);
        // UTF-8 served without a charset: decided from the bytes, not read as Latin-1.
        QCOMPARE(product->name, QStringLiteral("Fauteuil Écume en velours côtelé"));
        QCOMPARE(product->brand, QStringLiteral("Atelier Léon"));
        QCOMPARE(product->price, QStringLiteral("449.00"));
        QCOMPARE(product->currency, QStringLiteral("EUR"));
        QCOMPARE(product->sku, QStringLiteral("ECU-042"));
        // Image addresses come back absolute under /shop/, in the order the page gives them.
        QCOMPARE(product->imageUrls, (QStringList{shop("images/ecume-800x800.jpg"), shop("images/ecume-side.jpg")}));
        QCOMPARE(product->specifications->size(), 2);
        QCOMPARE(product->url, shop("graph-product"));
        // The JSON-LD fields are kept in rawData, unlike the microdata page, whose rawData stays
        // empty.
        QCOMPARE(product->rawData.value(QStringLiteral("sku")).toString(), QStringLiteral("ECU-042"));
    }

    // Every picture the demo pages name can be downloaded and read, as the demo's form fill does.
    void demoPagesServeTheirPictures()
    {
        // For each demo page, every named picture is downloaded, decoded back from base64 and
        // parsed by QImage, so a non-image body fails here.
        for (const char* path : {"graph-product", "microdata-product", "woo-product"}) {
            const auto product = extract(shop(path));
            QVERIFY(product);
            QVERIFY(!product->imageUrls.isEmpty());
            for (const QString& url : product->imageUrls) {
                const std::optional<QString> base64
                    = test::runTask(ImageDownload::_convertImageToBase64(m_network.get(), url, *product->url), 30'000);
                QVERIFY2(base64, qPrintable(url));
                QVERIFY2(!QImage::fromData(QByteArray::fromBase64(base64->toLatin1())).isNull(), qPrintable(url));
            }
        }
    }

    void microdataPage()
    {
        const auto product = extract(shop("microdata-product"));
        QVERIFY(product);
        QCOMPARE(product->name, QStringLiteral("Brass Desk Lamp Orbit"));
        // The microdata "content" attribute, the machine-readable form of the shown "€89.90".
        QCOMPARE(product->price, QStringLiteral("89.90"));
        QCOMPARE(product->cleanPrice(), QStringLiteral("89.90"));
        QCOMPARE(product->currency, QStringLiteral("EUR"));
        QCOMPARE(product->brand, QStringLiteral("Lumen & Co"));
        QCOMPARE(product->imageUrls, QStringList{shop("images/orbit.jpg")});
        QVERIFY(product->rawData.isEmpty());
    }

    void cssOnlyPageWithSpecifications()
    {
        const auto product = extract(shop("woo-product"));
        QVERIFY(product);
        QCOMPARE(product->name, QStringLiteral("Solid Oak Stool"));
        // The price is kept as the page shows it. cleanPrice() turns "1.299,00" into "1299",
        // reading the dot as a thousands separator and the comma as the decimal mark.
        QCOMPARE(product->price, QStringLiteral("1.299,00"));
        QCOMPARE(product->cleanPrice(), QStringLiteral("1299"));
        QCOMPARE(product->sku, QStringLiteral("OAK-ST-3"));
        QCOMPARE(product->brand, QStringLiteral("Nordwood"));
        QCOMPARE(product->category, QStringLiteral("Stools"));
        QCOMPARE(
            product->imageUrls, (QStringList{shop("images/stool-1024x1024.jpg"), shop("images/stool-detail.jpg")}));
        QCOMPARE(product->specifications,
            (Specifications{
                {QStringLiteral("Height"), QStringLiteral("45 cm")}, {QStringLiteral("Wood"), QStringLiteral("Oak")}}));
    }

    void legacyCharsetPages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        // The Latin-1 row has no declared charset, like the graph page, yet it must not be read as
        // UTF-8. The second row declares windows-1251.
        QTest::newRow("latin-1 without charset")
            << QStringLiteral("latin1-product") << QStringLiteral("Cafetière à piston Crème brûlée");
        QTest::newRow("windows-1251 declared")
            << QStringLiteral("cyrillic-product") << QStringLiteral("Чайник чугунный «Тула»");
    }

    void legacyCharsetPages()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        const auto product = extract(m_server.baseUrl() + QStringLiteral("/shop/") + path);
        QVERIFY(product);
        QCOMPARE(product->name, name);
    }

    void imageAddressGivesADataImage()
    {
        // An address that serves an image yields a product with that picture as a data: URL and no
        // name. tiny.png yields no product at all.
        const auto product = extract(shop("image.png"));
        QVERIFY(product);
        QCOMPARE(product->imageUrls,
            QStringList{
                QStringLiteral("data:image/png;base64,") + QString::fromLatin1(sandbox::shopPngImage().toBase64())});
        QVERIFY(!product->name);
        QCOMPARE(product->url, shop("image.png"));
        QVERIFY(!extract(shop("tiny.png")));
    }

    void failedDownloadsGiveNothing_data()
    {
        QTest::addColumn<QString>("path");
        // A body that never ends and a body over the size cap both give nullopt, never a partial
        // product.
        QTest::newRow("endless body") << QStringLiteral("endless");
        QTest::newRow("body over the cap") << QStringLiteral("huge");
    }

    void failedDownloadsGiveNothing()
    {
        QFETCH(QString, path);
        QVERIFY(!extract(m_server.baseUrl() + QStringLiteral("/shop/") + path));
    }

    // A missing product is named, and fills nothing.
    void missingProductIsNamed()
    {
        const auto product = extract(m_server.baseUrl() + QStringLiteral("/shop/no-such-product"));
        // A missing page still returns a product, with blocked set to notFound and no data, so
        // callers can report the reason instead of an empty result.
        QVERIFY(product && product->blocked);
        QCOMPARE(product->blocked->kind, BlockKind::notFound);
        QVERIFY(!product->hasData());
    }

    void slowPageHitsTheLimit()
    {
        QElapsedTimer clock;
        clock.start();
        // A 300 ms limit against a 20 s delayed answer must fail in under 10 s, which shows the
        // request was aborted rather than waited out.
        QVERIFY(!extract(shop("slow?ms=20000"), std::chrono::milliseconds(300)));
        QVERIFY2(clock.elapsed() < 10'000, "the page limit aborts the request");
        // Within the limit the same delayed answer is read.
        QVERIFY(extract(shop("slow?ms=50"), std::chrono::milliseconds(5'000)));
    }

    void orchestratorReportsProgressAndKeepsThePlainResult()
    {
        auto webView = std::make_shared<FakeWebView>();
        // The fake would give a different name, so the plain page's name proves the web view was
        // not consulted.
        webView->result = ExtractedProduct{};
        webView->result->name = QStringLiteral("From web view");
        SandboxRoutedNetwork network(m_server.port());
        ProductExtractorService service(std::make_shared<UrlProductExtractor>(&network), webView);
        QList<QPair<double, QString>> progress;
        const auto record = [&progress](double fraction, const QString& message) {
            progress.append({fraction, message});
        };

        // A retailer that needs JavaScript, but whose plain page already names the product.
        const auto plain
            = test::runTask(service.extractFromUrl(QStringLiteral("https://www.amazon.it/shop/graph-product"), record));
        QVERIFY(plain);
        QCOMPARE(plain->name, QStringLiteral("Fauteuil Écume en velours côtelé"));
        QVERIFY(webView->calls.isEmpty());
        // The exact progress sequence: 0.0, then 0.3, then 1.0, with no web view step between.
        QCOMPARE(progress,
            (QList<QPair<double, QString>>{{0.0, QStringLiteral("Starting extraction...")},
                {0.3, QStringLiteral("Fetching product page...")}, {1.0, QStringLiteral("Done")}}));
        // Disposing the service reaches the web view exactly once.
        service.dispose();
        QCOMPARE(webView->disposals, 1);
    }

    void orchestratorAsksTheWebViewForScriptPages()
    {
        auto webView = std::make_shared<FakeWebView>();
        webView->result = ExtractedProduct{};
        webView->result->name = QStringLiteral("Rendered Walnut Shelf");
        webView->result->price = QStringLiteral("129.00");
        SandboxRoutedNetwork network(m_server.port());
        ProductExtractorService service(std::make_shared<UrlProductExtractor>(&network), webView);
        const QString url = QStringLiteral("https://www.zara.com/shop/js-product");
        const auto product = test::runTask(service.extractFromUrl(url));
        // The flagged retailer goes through extractFromUrl, with no "rendered " prefix and exactly
        // one call.
        QCOMPARE(webView->calls, QStringList{url});
        QVERIFY(product);
        QCOMPARE(product->name, QStringLiteral("Rendered Walnut Shelf"));
        QCOMPARE(product->price, QStringLiteral("129.00"));

        // Without a web view the step keeps the plain result.
        service.setWebViewExtractor(nullptr);
        const auto plain = test::runTask(service.extractFromUrl(url));
        QVERIFY(!plain || (!plain->name && !plain->price));
    }

    // Any shop's page without a product name in its HTML is read through the web view; the flagged
    // retailers keep their own path; a page the shop says is missing is not read at all.
    void anySiteWebViewFallback_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("renderedHasPrice");
        QTest::addColumn<QString>("call"); // empty: the web view is not asked
        QTest::addColumn<QString>("name");
        QTest::newRow("plain page names the product") << QStringLiteral("https://shop.example/shop/woo-product") << true
                                                      << QString() << QStringLiteral("Solid Oak Stool");
        QTest::newRow("script-built page of any shop")
            << QStringLiteral("https://shop.example/shop/js-product") << true
            << QStringLiteral("rendered https://shop.example/shop/js-product")
            << QStringLiteral("Rendered Walnut Shelf");
        // The missing page's row leaves the fake's price empty, and the web view must not be asked
        // at all.
        QTest::newRow("a missing page is not rendered")
            << QStringLiteral("https://shop.example/shop/missing") << false << QString() << QString();
        QTest::newRow("flagged retailer keeps its path")
            << QStringLiteral("https://www.zara.com/shop/js-product") << true
            << QStringLiteral("https://www.zara.com/shop/js-product") << QStringLiteral("Rendered Walnut Shelf");
    }

    void anySiteWebViewFallback()
    {
        QFETCH(QString, url);
        QFETCH(bool, renderedHasPrice);
        QFETCH(QString, call);
        QFETCH(QString, name);
        auto webView = std::make_shared<FakeWebView>();
        webView->result = ExtractedProduct{};
        webView->result->name = QStringLiteral("Rendered Walnut Shelf");
        // Without this the canned product has a name but no price.
        if (renderedHasPrice) {
            webView->result->price = QStringLiteral("129.00");
        }
        SandboxRoutedNetwork network(m_server.port());
        ProductExtractorService service(std::make_shared<UrlProductExtractor>(&network), webView);
        const auto product = test::runTask(service.extractFromUrl(url));
        QCOMPARE(webView->calls, call.isEmpty() ? QStringList() : QStringList{call});
        // An absent product or name compares as an empty string, matching the missing page's row.
        QCOMPARE(product ? product->name.value_or(QString()) : QString(), name);
        if (product && !call.isEmpty()) {
            // The fields the web view read are marked as read from the page after its scripts ran.
            QCOMPARE(product->fieldSources.value(QStringLiteral("name")), FieldSource::renderedPage);
        }
    }

    void imageDownloads_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("converts");
        // 300 bytes of 'x' encode to 400 base64 characters, and the conversion is expected to
        // return exactly that payload.
        const QString payload = QString::fromLatin1(QByteArray(300, 'x').toBase64());
        QTest::newRow("data address") << QStringLiteral("data:image/png;base64,") + payload << true;
        QTest::newRow("data without payload") << QStringLiteral("data:image/png;base64,") << false;
        QTest::newRow("data not base64") << QStringLiteral("data:image/png;base64,@@@") << false;
        // SHOP is a placeholder that imageDownloads() replaces with the sandbox's /shop address.
        QTest::newRow("image") << QStringLiteral("SHOP/image.png") << true;
        QTest::newRow("too small") << QStringLiteral("SHOP/tiny.png") << false;
        QTest::newRow("404") << QStringLiteral("SHOP/missing.png") << false;
        QTest::newRow("endless") << QStringLiteral("SHOP/endless") << false;
        // Only data: and the sandbox's http addresses convert; an ftp address gives nullopt.
        QTest::newRow("other scheme") << QStringLiteral("ftp://example.com/a.png") << false;
    }

    void imageDownloads()
    {
        QFETCH(QString, address);
        QFETCH(bool, converts);
        address.replace(QStringLiteral("SHOP"), m_server.baseUrl() + QStringLiteral("/shop"));
        const auto base64 = test::runTask(ImageDownload::_convertImageToBase64(
            m_network.get(), address, m_server.baseUrl() + QStringLiteral("/shop/")));
        QCOMPARE(base64.has_value(), converts);
        // The image row must return the sandbox's own PNG bytes, and a data row returns the text
        // after the first comma.
        if (address.endsWith(QLatin1String("image.png"))) {
            QCOMPARE(*base64, QString::fromLatin1(sandbox::shopPngImage().toBase64()));
        } else if (converts) {
            QCOMPARE(*base64, address.section(u',', 1));
        }
    }
};

QUIVERLY_TEST_CORE_MAIN(TestExtractionSandbox)
#include "tst_extraction_sandbox.moc"
