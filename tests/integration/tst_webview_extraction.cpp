// The headless browser extraction against the in-process sandbox's script-built pages.
#include "base/detached.h"
#include "extraction/product_extractor_service.h"
#include "extraction/url_product_extractor.h"
#include "sandbox_server.h"
#include "test_support.h"
#include "webview/untrusted_web_page.h"
#include "webview/web_engine_process.h"
#include "webview/web_engine_product_extractor.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QWebEngineProfile>

using namespace quiverly;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{

// Enough for the sandbox pages, which write their product within a few hundred milliseconds.
constexpr auto kTestSettle = 800ms;
// Coarse timers may fire a little early; a read at the deadline is still far from an early one.
constexpr int kTimerSlackMs = 200;

// Sandbox pages count as a retailer that needs its scripts run; `name` replaces the name selectors.
SiteSelectorLookup sandboxSite(bool needsScript, const QString& nameSelectors = {})
{
    return [needsScript, nameSelectors](const QString& url) -> std::optional<SiteSelectors> {
        if (QUrl(url).host() != u"127.0.0.1") {
            return SiteSelectorRegistry::getSelectorsForUrl(url);
        }
        SiteSelectors site;
        site.nameSelectors = nameSelectors;
        site.requiresJavaScript = needsScript;
        return site;
    };
}

// done separates "finished with no product" from "still running", which an empty optional alone
// cannot show.
struct Outcome {
    std::optional<ExtractedProduct> product;
    bool done = false;
};

// Takes the task by value and awaits it, so a detached start can report its result through the
// shared Outcome while the test goes on.
QCoro::Task<> collect(QCoro::Task<std::optional<ExtractedProduct>> task, std::shared_ptr<Outcome> outcome)
{
    outcome->product = co_await std::move(task);
    outcome->done = true;
}

// The second extraction starts in the same continuation that receives the first's result.
QCoro::Task<> oneAfterAnother(WebEngineProductExtractor& webView, QString firstUrl, QString secondUrl,
    std::shared_ptr<Outcome> first, std::shared_ptr<Outcome> second)
{
    first->product = co_await webView.extractFromUrl(firstUrl);
    first->done = true;
    // Requested before oneAfterAnother returns from the first result, so the first page may still
    // be waiting for deferred deletion.
    second->product = co_await webView.extractFromUrl(secondUrl);
    second->done = true;
}

// The tests read a QWebEngineProfile child as the sign that the extractor opened a browser page.
bool hasProfile(const QObject& extractor)
{
    return !extractor.findChildren<QWebEngineProfile*>().isEmpty();
}

} // namespace

// The sandbox server and network manager live for the whole object. Each test builds its own
// extractor.
class TestWebViewExtraction : public QObject
{
    Q_OBJECT

    sandbox::SandboxServer m_server;
    QNetworkAccessManager m_network;

    QString shop(const QString& path) const { return m_server.baseUrl() + u"/shop/"_s + path; }
    // Wraps a plain UrlProductExtractor with the sandbox lookup and the 800 ms settle delay.
    // Callers may override both limits afterwards.
    std::unique_ptr<WebEngineProductExtractor> extractor(bool needsScript = true, const QString& nameSelectors = {})
    {
        auto webView = std::make_unique<WebEngineProductExtractor>(
            std::make_shared<UrlProductExtractor>(&m_network), sandboxSite(needsScript, nameSelectors));
        webView->setSettleDelay(kTestSettle);
        return webView;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start(0));
        // The engine's start-up complains about the missing GPU once; start it before warnings fail tests.
        auto webView = extractor();
        // The first engine start gets 60 s, much more than the 20 s later reads are given.
        QVERIFY(test::runTask(webView->extractRendered(shop(u"js-product"_s)), 60'000));
    }
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    // Waits until no page is alive, so a page leaked by one test fails that test and not the next.
    void cleanup() { QTRY_COMPARE(WebEngineProductExtractor::livePageCount(), 0); }

    void scriptedPageReadInFull()
    {
        auto webView = extractor();
        const auto product = test::runTask(webView->extractFromUrl(shop(u"js-delayed-product"_s)), 20'000);
        QVERIFY(product);
        QCOMPARE(product->name, u"Lampe Arc en laiton"_s);
        QCOMPARE(product->price, u"1.299,00"_s);
        // Selectors find nothing for these: the JSON-LD the script wrote fills them.
        QCOMPARE(product->sku, u"ARC-12"_s);
        QCOMPARE(product->brand, u"Atelier Nord"_s);
        QCOMPARE(product->category, u"Luminaires"_s);
        QCOMPARE(product->description, u"Lampe sur pied en laiton brossé, abat-jour en lin."_s);
        QCOMPARE(product->specifications, (Specifications{{u"Hauteur"_s, u"180 cm"_s}, {u"Poids"_s, u"4.5"_s}}));
        // JSON-LD images first, then the gallery's, absolute; logos, icons and inline images left out.
        const QString images = m_server.baseUrl() + u"/shop/images/"_s;
        QCOMPARE(product->imageUrls,
            (QStringList{images + u"arc-main.jpg"_s, images + u"arc-side.jpg"_s, images + u"arc-detail.jpg"_s,
                images + u"arc-lazy.jpg"_s}));
        // No currency is expected from this page, and rawData is left empty by this extraction.
        QVERIFY(!product->currency);
        QVERIFY(product->rawData.isEmpty());
        QTRY_COMPARE(WebEngineProductExtractor::livePageCount(), 0);
    }

    // An empty name means no product is expected. The price is compared as the text the page
    // gives, for example "1299.00" from JSON-LD alone against "1.299,00" read by selector.
    void pagesEndAsTheyShould_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("nameSelectors");
        QTest::addColumn<QString>("name"); // empty: nothing found
        QTest::addColumn<QString>("price");

        QTest::newRow("only JSON-LD written")
            << u"js-delayed-product?variant=ld-only"_s << QString() << u"Lampe Arc en laiton"_s << u"1299.00"_s;
        QTest::newRow("JSON-LD price is a number")
            << u"js-delayed-product?variant=numeric-price"_s << QString() << QString() << QString();
        // The selector contains a quote and a backslash. A correct read shows they survived being
        // put into the page script.
        QTest::newRow("selector with quotes and a backslash")
            << u"js-delayed-product"_s << u"p[data-note='it\\'s'], h1"_s << u"Lamp's story"_s << u"1.299,00"_s;
        QTest::newRow("existing script-only page")
            << u"js-product"_s << QString() << u"Rendered Walnut Shelf"_s << u"129.00"_s;
        QTest::newRow("scripts throw before writing") << u"js-throws"_s << QString() << QString() << QString();
        // The page tries to navigate to a local file. The refusal leaves the page in place, so its
        // own product is still read.
        QTest::newRow("leaving for a local file is refused")
            << u"js-wander"_s << QString() << u"Wandering Stool"_s << u"79,00"_s;
        QTest::newRow("leaving for another web page")
            << u"js-wander?to=/shop/js-product"_s << QString() << u"Rendered Walnut Shelf"_s << u"129.00"_s;
        // A page the server does not have gives no product.
        QTest::newRow("no such page") << u"missing-product"_s << QString() << QString() << QString();
    }

    void pagesEndAsTheyShould()
    {
        QFETCH(QString, path);
        QFETCH(QString, nameSelectors);
        QFETCH(QString, name);
        QFETCH(QString, price);
        auto webView = extractor(true, nameSelectors);
        const auto product = test::runTask(webView->extractFromUrl(shop(path)), 20'000);
        if (name.isEmpty()) {
            // On an unexpected product, the product's text is printed in the failure message.
            QVERIFY2(!product, product ? qPrintable(product->toString()) : "");
        } else {
            QVERIFY(product);
            QCOMPARE(product->name, name);
            QCOMPARE(product->price, price);
        }
        QTRY_COMPARE(WebEngineProductExtractor::livePageCount(), 0);
    }

    void siteWithoutTheFlagNeverOpensAPage()
    {
        // Without the script flag, the plain pass reads the page, and no profile is ever created.
        auto webView = extractor(false);
        const auto product = test::runTask(webView->extractFromUrl(shop(u"graph-product"_s)));
        QVERIFY(product);
        QCOMPARE(product->name, u"Fauteuil Écume en velours côtelé"_s);
        QVERIFY(!hasProfile(*webView));
    }

    void neverEndingPageEndsAbsentAtTheLimit()
    {
        auto webView = extractor();
        // The 1500 ms limit, not the 20 s runTask cap, is what must end this read.
        webView->setTimeLimit(1500ms);
        // The product is on the page at once, but the page never finishes loading.
        const auto product = test::runTask(webView->extractFromUrl(shop(u"js-stalled"_s)), 20'000);
        QVERIFY(!product);
        QTRY_COMPARE(WebEngineProductExtractor::livePageCount(), 0);
    }

    void disposeMidwayEndsAbsentAndTheExtractorStaysUsable()
    {
        auto webView = extractor();
        auto outcome = std::make_shared<Outcome>();
        // Runs detached so dispose can be called while exactly one page is loading.
        startDetached(collect(webView->extractFromUrl(shop(u"js-stalled"_s)), outcome));
        QTRY_COMPARE(WebEngineProductExtractor::livePageCount(), 1);
        // Disposing ends the running call with no product and closes its page. The same extractor
        // must then serve a new call normally.
        webView->dispose();
        QTRY_VERIFY(outcome->done);
        QVERIFY(!outcome->product);
        QTRY_COMPARE(WebEngineProductExtractor::livePageCount(), 0);

        const auto product = test::runTask(webView->extractFromUrl(shop(u"js-product"_s)), 20'000);
        QVERIFY(product);
        QCOMPARE(product->name, u"Rendered Walnut Shelf"_s);
    }

    // Destroyed while one caller's page loads and two more wait for their turn: no page is left, and
    // every caller gets an absent result.
    void extractorDestroyedMidwayAnswersEveryCaller()
    {
        auto webView = extractor();
        auto running = std::make_shared<Outcome>();
        const QList<std::shared_ptr<Outcome>> waiting{std::make_shared<Outcome>(), std::make_shared<Outcome>()};
        // One call loads the never-ending page. The two queued calls wait behind it, so only one
        // page is alive before the reset.
        startDetached(collect(webView->extractRendered(shop(u"js-stalled"_s)), running));
        for (const std::shared_ptr<Outcome>& outcome : waiting) {
            startDetached(collect(webView->extractRendered(shop(u"js-product"_s)), outcome));
        }
        QTRY_COMPARE(WebEngineProductExtractor::livePageCount(), 1);
        webView.reset();
        // Checked at once, without QTRY: destroying the extractor closes its page synchronously.
        // The callers' results arrive later.
        QCOMPARE(WebEngineProductExtractor::livePageCount(), 0);
        QTRY_VERIFY(running->done);
        QVERIFY(!running->product);
        for (const std::shared_ptr<Outcome>& outcome : waiting) {
            QTRY_VERIFY(outcome->done);
            QVERIFY(!outcome->product);
        }
    }

    void secondCallWaitsForTheFirst_data()
    {
        QTest::addColumn<bool>("meanwhile");
        QTest::newRow("called while the first runs") << true;
        // From the first caller's continuation, before the first page's deferred deletion ran.
        QTest::newRow("called as the first ends") << false;
    }

    void secondCallWaitsForTheFirst()
    {
        QFETCH(bool, meanwhile);
        auto webView = extractor();
        // Resets the record of the most pages alive at once. It is checked to be 1 at the end,
        // proving the two calls never overlapped.
        UntrustedWebPage::_resetMostAlive();
        auto first = std::make_shared<Outcome>();
        auto second = std::make_shared<Outcome>();
        if (meanwhile) {
            startDetached(collect(webView->extractFromUrl(shop(u"js-delayed-product"_s)), first));
            startDetached(collect(webView->extractFromUrl(shop(u"js-product"_s)), second));
        } else {
            startDetached(
                oneAfterAnother(*webView, shop(u"js-delayed-product"_s), shop(u"js-product"_s), first, second));
        }
        // Waits only for the second call. By then the first must already be done, which shows the
        // calls were served in order.
        QTRY_VERIFY_WITH_TIMEOUT(second->done, 20'000);
        QVERIFY(first->done);
        QVERIFY(first->product);
        QCOMPARE(first->product->name, u"Lampe Arc en laiton"_s);
        QVERIFY(second->product);
        QCOMPARE(second->product->name, u"Rendered Walnut Shelf"_s);
        QCOMPARE(UntrustedWebPage::_mostAlive(), 1);
    }

    void orchestratorUsesThePageOnlyWhenThePlainPassFoundNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("needsScript");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("pageOpened");
        // A page is opened only when the plain pass found no name, whether or not the site carries
        // the script flag.
        QTest::newRow("flagged, plain page empty") << u"js-product"_s << true << u"Rendered Walnut Shelf"_s << true;
        QTest::newRow("flagged, plain page has the product")
            << u"graph-product"_s << true << u"Fauteuil Écume en velours côtelé"_s << false;
        QTest::newRow("not flagged, plain page empty: any shop's script-built page")
            << u"js-product"_s << false << u"Rendered Walnut Shelf"_s << true;
        QTest::newRow("not flagged, plain page has the product")
            << u"graph-product"_s << false << u"Fauteuil Écume en velours côtelé"_s << false;
    }

    void orchestratorUsesThePageOnlyWhenThePlainPassFoundNothing()
    {
        QFETCH(QString, path);
        QFETCH(bool, needsScript);
        QFETCH(QString, name);
        QFETCH(bool, pageOpened);
        auto plain = std::make_shared<UrlProductExtractor>(&m_network);
        std::shared_ptr<WebEngineProductExtractor> webView = extractor(needsScript);
        // The service gets the plain extractor, the web view one and the same lookup, and decides
        // between them per URL.
        ProductExtractorService service(plain, webView, sandboxSite(needsScript));
        const auto product = test::runTask(service.extractFromUrl(shop(path)), 20'000);
        // Compares an absent product or name as an empty string, matching the rows where no name
        // is expected.
        QCOMPARE(product && product->name ? *product->name : QString(), name);
        QCOMPARE(hasProfile(*webView), pageOpened);
        // Disposed here so no page outlives the service.
        service.dispose();
    }

    // The page is read once it shows its product and has been quiet, never later than the settle
    // delay after loading. With a settle delay far beyond the time limit, a page read at all was read
    // early; a page read with its product was not read before the product appeared.
    void adaptiveSettle_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("settleMs");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("atTheDeadline");
        // With a 60 s settle delay and a 15 s limit, any result at all was read early. The 50 ms
        // and 1500 ms pages show the read waits for the product but not for the settle delay.
        QTest::newRow("early page") << u"js-delayed-product?ms=50"_s << 60'000 << u"Lampe Arc en laiton"_s << false;
        QTest::newRow("late page") << u"js-delayed-product?ms=1500"_s << 60'000 << u"Lampe Arc en laiton"_s << false;
        // The restless page never goes quiet, so its read happens only when the 1500 ms settle
        // delay ends.
        QTest::newRow("never-quiet page") << u"js-restless-product"_s << 1'500 << u"Restless Rocking Chair"_s << true;
    }

    void adaptiveSettle()
    {
        QFETCH(QString, path);
        QFETCH(int, settleMs);
        QFETCH(QString, name);
        QFETCH(bool, atTheDeadline);
        auto webView = extractor();
        webView->setSettleDelay(std::chrono::milliseconds(settleMs));
        webView->setTimeLimit(15s);
        QElapsedTimer sinceLoad;
        // Timing starts at the pageLoaded signal, so the elapsed time runs from load to the
        // returned result.
        connect(webView.get(), &WebEngineProductExtractor::pageLoaded, this, [&sinceLoad] { sinceLoad.start(); });
        const auto product = test::runTask(webView->extractFromUrl(shop(path)), 20'000);
        QVERIFY2(product, "read before the time limit");
        QCOMPARE(product->name, name);
        QVERIFY(sinceLoad.isValid());
        if (atTheDeadline) {
            // A document that never falls quiet is read when the settle delay ends, not before.
            QVERIFY2(sinceLoad.elapsed() >= settleMs - kTimerSlackMs, qPrintable(QString::number(sinceLoad.elapsed())));
        }
        QTRY_COMPARE(WebEngineProductExtractor::livePageCount(), 0);
    }

    void scriptValuesBecomeProducts_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("images");
        // An invalid QVariant stands for a thrown script. Text that is not a JSON object, or that
        // holds a number price or an object name, gives no product. Nulls and non-text images are
        // dropped instead, and a single image string becomes a one-item list.
        QTest::newRow("script threw") << QVariant() << false << QString() << QStringList();
        QTest::newRow("not JSON") << QVariant(u"{oops"_s) << false << QString() << QStringList();
        QTest::newRow("a list") << QVariant(u"[1]"_s) << false << QString() << QStringList();
        QTest::newRow("number as price") << QVariant(u"{\"name\":\"A\",\"price\":12}"_s) << false << QString()
                                         << QStringList();
        QTest::newRow("record as name") << QVariant(u"{\"name\":{\"x\":1}}"_s) << false << QString() << QStringList();
        QTest::newRow("nulls are absent")
            << QVariant(u"{\"name\":\"A\",\"sku\":null,\"imageUrls\":null}"_s) << true << u"A"_s << QStringList();
        QTest::newRow("one image as text") << QVariant(u"{\"imageUrls\":\"https://x.test/a.jpg\"}"_s) << true
                                           << QString() << QStringList{u"https://x.test/a.jpg"_s};
        QTest::newRow("only text images kept") << QVariant(u"{\"imageUrls\":[\"https://x.test/a.jpg\",3,null]}"_s)
                                               << true << QString() << QStringList{u"https://x.test/a.jpg"_s};
        // A map value is accepted directly, without going through JSON text.
        QTest::newRow("object value") << QVariant(QVariantMap{{u"name"_s, u"B"_s}}) << true << u"B"_s << QStringList();
    }

    void scriptValuesBecomeProducts()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, present);
        QFETCH(QString, name);
        QFETCH(QStringList, images);
        // A static helper, so no page or engine is involved.
        const auto product = WebEngineProductExtractor::_productFromScriptValue(value);
        QCOMPARE(product.has_value(), present);
        if (product) {
            QCOMPARE(product->name.value_or(QString()), name);
            QCOMPARE(product->imageUrls, images);
        }
    }

    void specificationsKeepTheirOrderAsTexts()
    {
        // The keys keep their order Z, A, M rather than being sorted. The number 2 and true become
        // the texts "2" and "true".
        const auto product = WebEngineProductExtractor::_productFromScriptValue(
            QVariant(u"{\"specifications\":{\"Z\":\"1\",\"A\":2,\"M\":true}}"_s));
        QVERIFY(product);
        QCOMPARE(product->specifications, (Specifications{{u"Z"_s, u"1"_s}, {u"A"_s, u"2"_s}, {u"M"_s, u"true"_s}}));
    }

    void missingSelectorsUseTheDefaults()
    {
        SiteSelectors site;
        site.nameSelectors = u"h1.title"_s;
        // The script embeds a JSON selector map. The unset sku takes the default list, the set
        // name selector replaces the default, and a nullopt site uses the default name list.
        const QString script = WebEngineProductExtractor::_buildExtractionScript(site);
        QVERIFY(script.contains(u"\"sku\":\"[data-asin], .sku, [itemprop=\\\"sku\\\"]\""_s));
        QVERIFY(script.contains(u"\"name\":\"h1.title\""_s));
        QVERIFY(WebEngineProductExtractor::_buildExtractionScript(std::nullopt)
                    .contains(u"\"name\":\"#productTitle, h1.product-title, h1.product-name, h1\""_s));
    }

    void onlyWebAddressesInThePage_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("allowed");
        // Scheme case does not matter (HTTPS). about:blank is refused as the main page but allowed
        // in a frame. A file URL is refused in both.
        QTest::newRow("http") << u"http://shop.test/p"_s << true << true;
        QTest::newRow("https") << u"HTTPS://shop.test/p"_s << true << true;
        QTest::newRow("local file") << u"file:///etc/passwd"_s << true << false;
        QTest::newRow("script address") << u"javascript:alert(1)"_s << true << false;
        QTest::newRow("custom scheme") << u"quiverly://callback"_s << true << false;
        QTest::newRow("blank page") << u"about:blank"_s << true << false;
        QTest::newRow("blank frame") << u"about:blank"_s << false << true;
        QTest::newRow("local file in a frame") << u"file:///etc/passwd"_s << false << false;
    }

    void onlyWebAddressesInThePage()
    {
        QFETCH(QString, url);
        QFETCH(bool, mainFrame);
        QFETCH(bool, allowed);
        QCOMPARE(UntrustedWebPage::isAllowedNavigation(QUrl(url), mainFrame), allowed);
    }

    void chromiumFlagsAddedOnce_data()
    {
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<QByteArray>("expected");
        // withFlag trims the existing flags and appends the flag after a space: " --disable-gpu "
        // becomes "--disable-gpu --no-sandbox". A flag already present leaves the text unchanged.
        QTest::newRow("none") << QByteArray() << QByteArray("--no-sandbox");
        QTest::newRow("others") << QByteArray(" --disable-gpu ") << QByteArray("--disable-gpu --no-sandbox");
        QTest::newRow("already there") << QByteArray("--no-sandbox --disable-gpu")
                                       << QByteArray("--no-sandbox --disable-gpu");
    }

    void chromiumFlagsAddedOnce()
    {
        QFETCH(QByteArray, flags);
        QFETCH(QByteArray, expected);
        QCOMPARE(WebEngineProcess::withFlag(flags, "--no-sandbox"), expected);
    }
};

QUIVERLY_TEST_MAIN(TestWebViewExtraction)
#include "tst_webview_extraction.moc"
