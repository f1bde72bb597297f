// Product extraction through the clipboard view model: its running state and what it passes on.
#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_service.h"
#include "clipboard/clipboard_view_model.h"
#include "extraction/product_extractor_service.h"
#include "extraction/url_product_extractor.h"
#include "fake_system_clipboard.h"
#include "test_support.h"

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
    QCoro::Task<std::optional<ExtractedProduct>> extractFromUrl(QString /*url*/) override
    {
        ++calls;
        if (fail) {
            throw AppException(u"renderer gone"_s);
        }
        co_return result;
    }
    void dispose() override { ++disposals; }

    std::optional<ExtractedProduct> result;
    bool fail = false;
    int calls = 0;
    int disposals = 0;
};

// A retailer marked as needing JavaScript, so the web view step runs.
const QString kScriptShop = u"https://www.zara.com/item/42"_s;

struct Rig {
    std::shared_ptr<test::FakeSystemClipboard> clipboard = std::make_shared<test::FakeSystemClipboard>();
    std::shared_ptr<ClipboardService> service = std::make_shared<ClipboardService>(clipboard);
    RefusingNetwork network;
    std::shared_ptr<ScriptedWebView> webView = std::make_shared<ScriptedWebView>();
    std::unique_ptr<ClipboardViewModel> viewModel = std::make_unique<ClipboardViewModel>(
        std::make_shared<ClipboardManager>(), service, nullptr, AIServiceAccess::none());

    Rig()
    {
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
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    void cleanup() { test::resetServices(); }

    void runningStateAndResult()
    {
        Rig rig;
        rig.webView->result = ExtractedProduct{};
        rig.webView->result->name = u"Linen shirt"_s;
        rig.webView->result->price = u"39,90 €"_s;

        QList<QPair<bool, std::optional<qsizetype>>> seen;
        connect(rig.viewModel.get(), &ClipboardViewModel::changed, this, [&seen, &rig] {
            seen.append({rig.viewModel->isExtracting(), rig.viewModel->extractingItemIndex()});
        });
        const auto product = test::runTask(rig.viewModel->extractProductFromUrl(kScriptShop, 3));
        QVERIFY(product);
        QCOMPARE(product->name, u"Linen shirt"_s);
        QCOMPARE(rig.webView->calls, 1);

        // Running from the first notification to the last, which ends it.
        QVERIFY(seen.size() >= 3);
        QCOMPARE(seen.first(), (QPair<bool, std::optional<qsizetype>>{true, 3}));
        QCOMPARE(seen.last(), (QPair<bool, std::optional<qsizetype>>{false, std::nullopt}));
        QCOMPARE(rig.viewModel->lastExtractionMethod(), ExtractionMethod::ruleBased);
        QVERIFY(!rig.viewModel->lastAiProvider());
        QVERIFY(!rig.viewModel->lastFallbackReason());

        // Nothing found is absent, not a failure.
        rig.webView->result.reset();
        QVERIFY(!test::runTask(rig.viewModel->extractProductFromUrl(kScriptShop, -1)));
        QVERIFY(!rig.viewModel->isExtracting());
    }

    void failureIsPassedOnAfterTheStateIsReset()
    {
        Rig rig;
        rig.webView->fail = true;
        QVERIFY_THROWS_EXCEPTION(AppException, test::runTask(rig.viewModel->extractProductFromUrl(kScriptShop, 2)));
        QVERIFY(!rig.viewModel->isExtracting());
        QVERIFY(!rig.viewModel->extractingItemIndex());
    }

    void viewModelGoneDuringTheWait()
    {
        Rig rig;
        rig.webView->result = ExtractedProduct{};
        rig.webView->result->sku = u"SKU-1"_s;
        auto task = rig.viewModel->extractProductFromUrl(kScriptShop, 0);
        rig.viewModel.reset(); // disposing releases the web view
        QCOMPARE(rig.webView->disposals, 1);
        const auto product = test::runTask(std::move(task));
        QVERIFY(product);
        QCOMPARE(product->sku, u"SKU-1"_s);
    }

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
