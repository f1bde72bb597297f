// Product extraction through the clipboard view model: its running state and what it passes on.
#include "ai/ai_analysis_service.h"
#include "ai/ai_config.h"
#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_service.h"
#include "clipboard/clipboard_view_model.h"
#include "extraction/product_extractor_service.h"
#include "extraction/url_product_extractor.h"
#include "fake_system_clipboard.h"
#include "raw_http_server.h"
#include "sandbox_server.h"
#include "test_support.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QSignalSpy>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

// Every request goes to a closed local port: the plain page fetch fails at once.
class RefusingNetwork final : public QNetworkAccessManager
{
protected:
    // Copies the request, then sends it to the one fixed local address, whatever URL the caller
    // asked for.
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        QNetworkRequest routed(request);
        routed.setUrl(QUrl(u"http://127.0.0.1:9/"_s));
        return QNetworkAccessManager::createRequest(op, routed, data);
    }
};

// Stands in for the headless browser, which retailers that need scripts go through.
class ScriptedWebView final : public WebViewProductExtractor
{
public:
    // Ignores the URL and counts each call. It throws when fail is set and otherwise hands back
    // whatever result holds, so an empty result stands for "nothing found".
    QCoro::Task<std::optional<ExtractedProduct>> extractFromUrl(QString /*url*/) override
    {
        ++calls;
        if (fail) {
            throw AppException(u"renderer gone"_s);
        }
        co_return result;
    }
    // Counts the rendered path on its own, then goes through extractFromUrl, so one rendered
    // extraction raises both renderedCalls and calls.
    QCoro::Task<std::optional<ExtractedProduct>> extractRendered(QString url) override
    {
        ++renderedCalls;
        co_return co_await extractFromUrl(std::move(url));
    }
    // Counts disposals so a test can check that tearing down the view model releases the web view
    // exactly once.
    void dispose() override { ++disposals; }

    std::optional<ExtractedProduct> result;
    bool fail = false;
    int renderedCalls = 0;
    int calls = 0;
    int disposals = 0;
};

// A retailer marked as needing JavaScript, so the web view step runs.
const QString kScriptShop = u"https://www.zara.com/item/42"_s;

// Members are built in declaration order and destroyed in reverse. The view model's extractor
// keeps a pointer to network, so the view model must be declared after network, which keeps
// network alive until the view model is gone.
struct Rig {
    std::shared_ptr<test::FakeSystemClipboard> clipboard = std::make_shared<test::FakeSystemClipboard>();
    std::shared_ptr<ClipboardService> service = std::make_shared<ClipboardService>(clipboard);
    RefusingNetwork network;
    std::shared_ptr<ScriptedWebView> webView = std::make_shared<ScriptedWebView>();
    // No AI access is given here, and the first test relies on this when it expects the rule-based
    // method.
    std::unique_ptr<ClipboardViewModel> viewModel = std::make_unique<ClipboardViewModel>(
        std::make_shared<ClipboardManager>(), service, nullptr, AIServiceAccess::none());

    Rig()
    {
        // Looks up the service's timer by its object name and stops it, so the fake clipboard is
        // read only when a test asks. The timer must exist under that name for this call to work.
        service->findChild<QTimer*>(u"clipboardPollingTimer"_s)->stop();
        viewModel->setProductExtractor(
            std::make_shared<ProductExtractorService>(std::make_shared<UrlProductExtractor>(&network), webView));
    }
};

} // namespace

class TestClipboardExtraction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Any Qt warning printed during a test turns that test into a failure.
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    // Resets shared services after each test so no state carries over into the next one.
    void cleanup() { test::resetServices(); }

    void runningStateAndResult()
    {
        Rig rig;
        rig.webView->result = ExtractedProduct{};
        rig.webView->result->name = u"Linen shirt"_s;
        rig.webView->result->price = u"39,90 €"_s;

        // Takes a snapshot of the running flag and the item index at each changed signal, so the
        // test can check the order of states and not only the final state.
        QList<QPair<bool, std::optional<qsizetype>>> seen;
        connect(rig.viewModel.get(), &ClipboardViewModel::changed, this, [&seen, &rig] {
            seen.append({rig.viewModel->isExtracting(), rig.viewModel->extractingItemIndex()});
        });
        // The item index 3 passed here must come back from extractingItemIndex while the
        // extraction runs.
        const auto product = test::runTask(rig.viewModel->extractProductFromUrl(kScriptShop, 3));
        QVERIFY(product);
        QCOMPARE(product->name, u"Linen shirt"_s);
        QCOMPARE(rig.webView->calls, 1);

        // Running from the first notification to the last, which ends it.
        QVERIFY(seen.size() >= 3);
        // The first notification already shows the extraction running for item 3.
        QCOMPARE(seen.first(), (QPair<bool, std::optional<qsizetype>>{true, 3}));
        QCOMPARE(seen.last(), (QPair<bool, std::optional<qsizetype>>{false, std::nullopt}));
        QCOMPARE(rig.viewModel->lastExtractionMethod(), ExtractionMethod::ruleBased);
        QVERIFY(!rig.viewModel->lastAiProvider());
        QVERIFY(!rig.viewModel->lastFallbackReason());

        // Nothing found is absent, not a failure.
        rig.webView->result.reset();
        // An empty web view result gives an empty optional, with no exception, and the running
        // state still ends.
        QVERIFY(!test::runTask(rig.viewModel->extractProductFromUrl(kScriptShop, -1)));
        QVERIFY(!rig.viewModel->isExtracting());
    }

    void failureIsPassedOnAfterTheStateIsReset()
    {
        Rig rig;
        rig.webView->fail = true;
        // The web view's exception is passed through the view model unchanged to whoever awaits
        // the task.
        QVERIFY_THROWS_EXCEPTION(AppException, test::runTask(rig.viewModel->extractProductFromUrl(kScriptShop, 2)));
        // Both the flag and the index are cleared even though the extraction failed.
        QVERIFY(!rig.viewModel->isExtracting());
        QVERIFY(!rig.viewModel->extractingItemIndex());
    }

    void viewModelGoneDuringTheWait()
    {
        Rig rig;
        rig.webView->result = ExtractedProduct{};
        rig.webView->result->sku = u"SKU-1"_s;
        // The task is created before the view model is reset and is awaited only afterwards.
        auto task = rig.viewModel->extractProductFromUrl(kScriptShop, 0);
        rig.viewModel.reset(); // disposing releases the web view
        QCOMPARE(rig.webView->disposals, 1);
        // The task outlives its view model. Awaiting it still yields the web view's product.
        const auto product = test::runTask(std::move(task));
        QVERIFY(product);
        QCOMPARE(product->sku, u"SKU-1"_s);
    }

    // The AI answers without a name (the page states only its price): the rules and the web view
    // read the page and fill the name; the AI's values stay.
    void aiAnswerWithoutANameGoesOnToTheWebView()
    {
        // The AI provider's base URL below is read from this server after it starts, so the
        // provider points at wherever the server listens.
        sandbox::SandboxServer sandboxServer;
        QVERIFY(sandboxServer.start(0));
        // Every request gets a page whose JSON-LD offer has a price of 12.00 EUR and no name.
        test::RawHttpServer shop([](const test::RawRequest&) {
            return test::RawHttpServer::Answer{200, "Content-Type: text/html\r\n",
                R"(<html><head><script type="application/ld+json">{"@type":"Product",
                "offers":{"@type":"Offer","price":"12.00","priceCurrency":"EUR"}}</script></head><body></body></html>)"};
        });
        QNetworkAccessManager network;
        // Sets up a single enabled provider that is served by the sandbox.
        const AIConfig config = AIConfig::fromJson(QJsonObject{{u"enabled"_s, true},
            {u"providers"_s,
                QJsonArray{QJsonObject{{u"id"_s, u"ai_claude"_s}, {u"provider"_s, u"claude"_s},
                    {u"name"_s, u"Claude (sandbox)"_s}, {u"apiKey"_s, u"demo-key"_s},
                    {u"baseUrl"_s, QString(sandboxServer.baseUrl() + u"/ai/claude"_s)},
                    {u"model"_s, u"claude-sonnet-4-20250514"_s}, {u"enabled"_s, true}, {u"priority"_s, 0}}}}});
        const auto service
            = std::make_shared<AIAnalysisService>(config, std::make_shared<UrlProductExtractor>(&network), &network);
        // The first callable yields no value. The second hands out the AI service built above.
        const AIServiceAccess ai{
            []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, [service] { return service; }};

        // The rig supplies the clipboard service, the refusing network and the scripted web view.
        // Its own view model is not used in this test.
        Rig rig;
        auto viewModel
            = std::make_unique<ClipboardViewModel>(std::make_shared<ClipboardManager>(), rig.service, nullptr, ai);
        // This extractor's plain page fetch goes through the rig's refusing network.
        viewModel->setProductExtractor(std::make_shared<ProductExtractorService>(
            std::make_shared<UrlProductExtractor>(&rig.network), rig.webView));
        // The rendered page gives a name and a price of 15.00. Only the name should survive into
        // the product, while the price should stay the AI's 12.
        rig.webView->result = ExtractedProduct{};
        rig.webView->result->name = u"Rendered Walnut Shelf"_s;
        rig.webView->result->price = u"15.00"_s;

        // Allows runTask 30 000 ms, since this path makes round trips to the local sandbox and
        // shop servers.
        const auto product = test::runTask(viewModel->extractProductFromUrl(shop.origin() + u"/shelf"_s, 0), 30'000);
        QVERIFY(product);
        QCOMPARE(product->name, std::optional<QString>(u"Rendered Walnut Shelf"_s));
        QCOMPARE(rig.webView->renderedCalls, 1);
        // The method is reported as AI even though the name came from the web view.
        QCOMPARE(viewModel->lastExtractionMethod(), ExtractionMethod::ai);
        // The price the AI read (from the page's own data) stays over the rendered page's.
        QVERIFY2(product->price && product->price->startsWith(u"12"_s), qPrintable(product->price.value_or(u"-"_s)));
    }

    // Adding an item emits changed once. Two identical texts give two entries and two
    // notifications.
    void extractedItemsAreAddedAndNotified()
    {
        Rig rig;
        QSignalSpy changed(rig.viewModel.get(), &ClipboardViewModel::changed);
        rig.viewModel->_addClipboardItem(ClipboardItem::makeText(u"Oak"_s));
        rig.viewModel->_addClipboardItem(ClipboardItem::makeText(u"Oak"_s)); // no de-duplication
        QCOMPARE(changed.size(), 2);
        QCOMPARE(rig.viewModel->clipboardItems().size(), 2);
    }
};

QUIVERLY_TEST_MAIN(TestClipboardExtraction)
#include "tst_clipboard_extraction.moc"
