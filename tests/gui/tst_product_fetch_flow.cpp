// The product page's extraction flow against the demo retailer pages of the in-process sandbox.
#include "ai/ai_service_registration.h"
#include "backend/backend_api_client.h"
#include "backoffice_api.h"
#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_service.h"
#include "clipboard/clipboard_view_model.h"
#include "common/ordered_json.h"
#include "credentials/secure_storage_service.h"
#include "extraction/product_extractor_service.h"
#include "extraction/url_product_extractor.h"
#include "fake_product_repository.h"
#include "fake_system_clipboard.h"
#include "gui/common/notice.h"
#include "gui/product/fetch_all_flow.h"
#include "gui/product/product_fetch_flow.h"
#include "l10n/app_localizations.h"
#include "product/image_download.h"
#include "product/product_view_model.h"
#include "raw_http_server.h"
#include "sandbox_server.h"
#include "shop_routes.h"
#include "storage/memory_keychain.h"
#include "theme/app_theme.h"
#include "webview/web_engine_product_extractor.h"
#include "widgets_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <algorithm>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

// Default field schema for every Rig unless a test passes its own. It declares name (required),
// sku, description, category, brand as many2one, list_price and image_1920 as binary. The tests
// expect brand to stay empty and image_1920 to get the picture's base64 text.
const char* const kOdooSchema = "[{\"name\":\"name\",\"type\":\"char\",\"required\":true},"
                                "{\"name\":\"sku\",\"type\":\"char\"},"
                                "{\"name\":\"description\",\"type\":\"text\"},"
                                "{\"name\":\"category\",\"type\":\"char\"},"
                                "{\"name\":\"brand\",\"type\":\"many2one\"},"
                                "{\"name\":\"list_price\",\"type\":\"float\"},"
                                "{\"name\":\"image_1920\",\"type\":\"binary\"}]";

// Sends every request to the sandbox whatever its host, so that retailer addresses (which decide
// the web view step) reach the demo pages.
class SandboxRoutedNetwork final : public QNetworkAccessManager
{
public:
    // The port is the only routing state; it is set once and applied to every request the manager
    // creates.
    explicit SandboxRoutedNetwork(quint16 port)
        : m_port(port)
    {
    }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        QNetworkRequest routed(request);
        QUrl url = request.url();
        // The https addresses the tests use are sent as plain http, since the local test servers
        // are reached directly on their port.
        url.setScheme(u"http"_s);
        url.setHost(u"127.0.0.1"_s);
        url.setPort(m_port);
        routed.setUrl(url);
        return QNetworkAccessManager::createRequest(op, routed, data);
    }

private:
    quint16 m_port;
};

// A web view that breaks: the only way a failure reaches the page through the rule-based pass.
class BrokenWebView final : public WebViewProductExtractor
{
public:
    // The throw happens inside the coroutine, so the caller sees the AppException only when it
    // awaits the task. The unreachable co_return is what makes this function a coroutine at all.
    // failureShowsTheRedNotice expects the message to reach the notice as "Exception: web view
    // crashed".
    QCoro::Task<std::optional<ExtractedProduct>> extractFromUrl(QString /*url*/) override
    {
        throw AppException(u"web view crashed"_s);
        co_return std::nullopt;
    }
};

// Builds the whole product page stack for one test and owns it. Members initialise in declaration
// order, so clipboardService, keychain, storage and client exist before the constructor hands them
// to clipboardViewModel and productViewModel. Destruction runs in reverse, so window, and with it
// page and flow, goes before the view models the flow refers to.
struct Rig {
    // Shared with clipboardService, which reads the system clipboard through it.
    std::shared_ptr<test::FakeSystemClipboard> clipboard = std::make_shared<test::FakeSystemClipboard>();
    std::shared_ptr<ClipboardService> clipboardService = std::make_shared<ClipboardService>(clipboard);
    // Set in the constructor rather than here, because it needs the AI access passed to Rig.
    std::shared_ptr<ClipboardViewModel> clipboardViewModel;
    // One in-memory store backs both the secure storage and the backend client's keychain, so both
    // see the same entries.
    std::shared_ptr<MemoryKeychain::Store> keychain = std::make_shared<MemoryKeychain::Store>();
    std::shared_ptr<SecureStorageService> storage = std::make_shared<SecureStorageService>(
        std::make_shared<SecureStorage>(std::make_unique<MemoryKeychain>(keychain)));
    // Never reached: nothing is saved here.
    std::shared_ptr<BackendApiClient> client = std::make_shared<BackendApiClient>(
        u"http://127.0.0.1:9"_s, std::make_shared<QNetworkAccessManager>(), std::make_unique<MemoryKeychain>(keychain));
    // The model the form is built on; value() reads its current product.
    ProductViewModel productViewModel;
    // Given to the rule-based extractor as a raw pointer and to the flow as a shared pointer, so
    // it must outlive both; Rig keeps it for its whole life.
    std::shared_ptr<SandboxRoutedNetwork> network;
    // Top-level window on the stack; page and the flow are its descendants and are destroyed with
    // it.
    QWidget window;
    // Not owned here: the window owns it, and pageClosedMidwayGetsNoNotice deletes it directly.
    QWidget* page;
    // Not owned here: it is parented to page, so deleting page also deletes the flow.
    ProductFetchFlow* flow;

    // Each test chooses the server port that page fetches are routed to. It can also choose AI
    // access, which defaults to none and gives rule-based notices, and the schema, which defaults
    // to kOdooSchema.
    explicit Rig(quint16 port, AIServiceAccess ai = AIServiceAccess::none(), const char* schema = kOdooSchema)
        : clipboardViewModel(std::make_shared<ClipboardViewModel>(
            std::make_shared<ClipboardManager>(), clipboardService, nullptr, std::move(ai)))
        , productViewModel(client, clipboardViewModel,
              FieldSchema::fromBackendFields(QJsonDocument::fromJson(QByteArray(schema)).array()),
              std::make_shared<test::FakeProductRepository>(), storage)
        , network(std::make_shared<SandboxRoutedNetwork>(port))
    {
        // Stops the service's polling timer, found by object name, so the board changes only
        // through fetches and not through polls of the fake clipboard. If no timer had that name,
        // findChild would return null and this line would crash.
        clipboardService->findChild<QTimer*>(u"clipboardPollingTimer"_s)->stop();
        // Replaces the view model's extractor with a rule-based one whose requests use the routed
        // network, so every page comes from the local test server.
        clipboardViewModel->setProductExtractor(
            std::make_shared<ProductExtractorService>(std::make_shared<UrlProductExtractor>(network.get())));
        // SetNoConstraint keeps the layout from imposing the page's size limits on the window, so
        // the resize below stays as given.
        auto* layout = new QVBoxLayout(&window);
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        page = new QWidget(&window);
        layout->addWidget(page);
        window.resize(1000, 700);
        window.show();
        // Created last, after the extractor swap and after the window is shown, and parented to
        // page.
        flow = new ProductFetchFlow(page, productViewModel, *clipboardViewModel, network);
    }

    // Runs the flow and checks the progress dialog that stands over it meanwhile.
    void fetch(const QString& url)
    {
        // The spy exists before fetch is called so it can record the finished emission.
        QSignalSpy finished(flow, &ProductFetchFlow::finished);
        flow->fetch(url);
        // The dialog is looked up right after fetch returns, so the flow must open it before its
        // first await.
        auto* dialog = window.findChild<QWidget*>(u"extractionProgressDialog"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>(u"extractionProgressText"_s)->text(), u"Extracting product data..."_s);
        // Up to 15 seconds. wait() only succeeds on an emission that happens while it waits, so a
        // flow that emitted finished synchronously inside fetch would fail here.
        QVERIFY(finished.wait(15'000));
        // QTRY because the dialog may go away only after finished is emitted, for example through
        // deferred deletion.
        QTRY_VERIFY(!window.findChild<QWidget*>(u"extractionProgressDialog"_s));
    }

    // The position of the text item `text` on the board, -1 when it is not there.
    qsizetype indexOfText(const QString& text) const
    {
        // Returns the first match only; items without text, such as pictures, never compare equal
        // to a string.
        const auto& items = clipboardViewModel->clipboardItems();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items.at(i)->text() == text) {
                return i;
            }
        }
        return -1;
    }
    // Counts items whose type is image, whatever their content.
    qsizetype pictureCount() const
    {
        const auto& items = clipboardViewModel->clipboardItems();
        return std::count_if(items.cbegin(), items.cend(),
            [](const ClipboardItemPtr& item) { return item->type() == ClipboardItemType::image; });
    }

    QStringList clipboardTexts() const
    {
        QStringList texts;
        for (const auto& item : clipboardViewModel->clipboardItems()) {
            // Pictures have no text and are skipped, so positions in the returned list do not
            // match positions on the board.
            if (item->text()) {
                texts.append(*item->text());
            }
        }
        return texts;
    }
    // Empty both when the current product lacks the field and when valueText renders the stored
    // value as empty, so tests cannot tell these cases apart.
    QString value(const QString& field) const
    {
        const auto stored = productViewModel.currentProduct().values.value(field);
        return stored ? valueText(*stored) : QString();
    }
};

} // namespace

// One sandbox server is shared by all test functions; it is started once in initTestCase and
// serves the /shop/ demo pages.
class TestProductFetchFlow : public QObject
{
    Q_OBJECT

    sandbox::SandboxServer m_server;

    // The server's base URL followed by /shop/ and the path; for example, shop("image.png") ends
    // in /shop/image.png.
    QString shop(const char* path) const { return m_server.baseUrl() + u"/shop/"_s + QLatin1String(path); }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the server starts so the logins in aiConfigurationFromTheBackOffice stay
        // cheap.
        sandbox::Backoffice::setPasswordIterations(1000);
        // Port 0 lets the system pick a free port; tests read it back with m_server.port().
        QVERIFY(m_server.start(0));
        // Starts the browser engine, whose start-up complains once about the missing GPU, before
        // warnings fail tests (a refused address opens no page, but the engine starts).
        WebEngineProductExtractor engine(nullptr);
        // No product is expected from about:blank; the call only forces the engine to start.
        QVERIFY(!test::runTask(engine.extractRendered(u"about:blank"_s)));
    }
    // From here on, any warning fails the running test, which is why the engine is started before
    // this runs.
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    // Resets shared services between tests, such as the AI service that
    // aiConfigurationFromTheBackOffice registers.
    void cleanup() { test::resetServices(); }

    void shopPageFillsClipboardAndForm()
    {
        Rig rig(m_server.port());
        rig.fetch(shop("graph-product"));

        // One chip per entry of the JSON-LD product.
        const QStringList texts = rig.clipboardTexts();
        QVERIFY2(texts.contains(u"Fauteuil Écume en velours côtelé"_s), qPrintable(texts.join(u" | "_s)));
        QVERIFY(texts.contains(u"ECU-042"_s));
        QVERIFY(texts.contains(u"Salon > Fauteuils"_s));
        // In the page's order: type, name, SKU, description, brand (its first text), category.
        QCOMPARE(texts.mid(0, 6),
            (QStringList{u"Product"_s, u"Fauteuil Écume en velours côtelé"_s, u"ECU-042"_s,
                u"Un fauteuil profond, garni de mousse à mémoire de forme, pieds en "
                u"chêne massif."_s,
                u"Brand"_s, u"Salon > Fauteuils"_s}));
        // After finished, the view model must no longer report an extraction in progress.
        QVERIFY(!rig.clipboardViewModel->isExtracting());

        // The form gets the fields the schema has, by their names; many-to-one fields are left alone.
        QCOMPARE(rig.value(u"name"_s), u"Fauteuil Écume en velours côtelé"_s);
        QCOMPARE(rig.value(u"sku"_s), u"ECU-042"_s);
        QCOMPARE(rig.value(u"category"_s), u"Salon > Fauteuils"_s);
        QVERIFY(rig.value(u"description"_s).startsWith(u"Un fauteuil profond"_s));
        // brand is many2one in kOdooSchema, so the page's brand text reaches the board but not the
        // form.
        QVERIFY(rig.value(u"brand"_s).isEmpty());

        // The notice is looked up on the page the flow was created on; green means success.
        Notice* notice = Notice::current(rig.page);
        QVERIFY(notice);
        QCOMPARE(notice->text(), u"Product data extracted (rule-based)"_s);
        QCOMPARE(notice->background(), OutcomeColors::success);
    }

    void aiConfigurationFromTheBackOffice_data()
    {
        // Each row edits the first provider of the sandbox's demo AI configuration.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("firstKey");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("tokens"); // the AI's token figures follow the notice
        // Only this row expects token usage, so only it exercises the "fetch all" summing below.
        QTest::newRow("AI on") << true << u"demo-key"_s << u"Product data extracted (AI: Claude (sandbox))"_s << true
                               << true;
        // Switched off by the company: the plain rule-based notice, no warning.
        QTest::newRow("AI off") << false << u"demo-key"_s << u"Product data extracted (rule-based)"_s << true << false;
        // The first provider's key is set to no-json, and the sandbox provider then answers with
        // non-JSON. The flow falls back to rule-based data, shows the amber warning and records no
        // usage.
        QTest::newRow("AI answers nonsense")
            << true << u"no-json"_s
            << u"AI unavailable: Failed to parse AI response as JSON. Used rule-based extraction."_s << false << false;
    }

    // Changes the sandbox back office's AI configuration and puts the demo configuration back at
    // the end. The form and board must be filled the same way in every row, whatever the AI
    // outcome.
    void aiConfigurationFromTheBackOffice()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, firstKey);
        QFETCH(QString, notice);
        QFETCH(bool, success);
        QFETCH(bool, tokens);
        auto* backoffice = sandbox::Backoffice::of(m_server);
        QJsonObject config = sandbox::Backoffice::demoAIConfig();
        config.insert(u"enabled"_s, enabled);
        // QJsonArray and QJsonObject are values, so the edited provider is written back into the
        // array and the array back into the config.
        QJsonArray providers = config.value(u"providers"_s).toArray();
        QJsonObject first = providers.at(0).toObject();
        first.insert(u"apiKey"_s, firstKey);
        providers.replace(0, first);
        config.insert(u"providers"_s, providers);
        QVERIFY(backoffice->setAIConfig(config));

        // The client logs in with the first demo account before the AI service is registered
        // through it.
        const auto accounts = sandbox::Backoffice::demoAccounts();
        auto network = std::make_shared<QNetworkAccessManager>();
        AIServiceDependencies dependencies;
        dependencies.client = std::make_shared<BackendApiClient>(
            m_server.baseUrl(), network, std::make_unique<MemoryKeychain>(std::make_shared<MemoryKeychain::Store>()));
        dependencies.network = network;
        dependencies.ruleBased = std::make_shared<UrlProductExtractor>(network.get());
        test::runTask(dependencies.client->login(accounts.at(0).email, accounts.at(0).password, false));
        // Two callables: the first registers the AI service from a copy of dependencies, the
        // second returns the registered service.
        const AIServiceAccess ai{
            [dependencies] { return registerAIAnalysisService(dependencies); }, [] { return getAIAnalysisService(); }};

        Rig rig(m_server.port(), ai);
        rig.fetch(shop("graph-product"));
        Notice* shown = Notice::current(rig.page);
        QVERIFY(shown);
        const std::optional<AIUsage>& usage = rig.clipboardViewModel->lastAiUsage();
        // Usage is present exactly when the row expects token figures.
        QCOMPARE(bool(usage), tokens);
        if (usage) {
            // The figures the provider reported, in the notice as the language writes numbers.
            QVERIFY(usage->inputTokens > 0 && usage->outputTokens > 0);
            // The notice is the row's text, one space, then the localized token line.
            QCOMPARE(shown->text(),
                notice + u' ' + AppLocalizations::of().aiTokenUsage(usage->inputTokens, usage->outputTokens));
            // Pins the token line's ending as well, independently of the localization call above.
            QVERIFY(shown->text().endsWith(u" out)"_s));
        } else {
            QCOMPARE(shown->text(), notice);
        }
        // Success rows are green; the nonsense-answer row is amber.
        QCOMPARE(shown->background(), success ? OutcomeColors::success : OutcomeColors::warning);
        QCOMPARE(rig.value(u"name"_s), u"Fauteuil Écume en velours côtelé"_s);
        QCOMPARE(rig.value(u"sku"_s), u"ECU-042"_s);
        QVERIFY(rig.clipboardTexts().contains(u"ECU-042"_s));
        if (usage) {
            // "Fetch all" sums the tokens of its links (the same page twice: twice the figures).
            const AIUsage single = *usage;
            // Parented to the page and reusing rig.flow for each link.
            auto* all = new FetchAllFlow(rig.page, rig.productViewModel, *rig.clipboardViewModel, *rig.flow);
            QSignalSpy done(all, &FetchAllFlow::finished);
            // The same page twice, so the expected totals below are exactly double the
            // single-fetch figures.
            all->fetchAll({shop("graph-product"), shop("graph-product")});
            QVERIFY(done.wait(30'000));
            // Example: with 120 in and 30 out for one fetch, "fetch all" must report 240 and 60.
            QCOMPARE(all->usage(), (AIUsage{2 * single.inputTokens, 2 * single.outputTokens}));
            QVERIFY(Notice::current(rig.page));
            QCOMPARE(Notice::current(rig.page)->text(),
                u"Products fetched: 2 "_s
                    + AppLocalizations::of().aiTokenUsage(2 * single.inputTokens, 2 * single.outputTokens));
        }
        // Restores the demo configuration so later rows and tests start from it.
        QVERIFY(backoffice->setAIConfig(sandbox::Backoffice::demoAIConfig()));
    }

    void imageGoesToClipboardAndImageField()
    {
        Rig rig(m_server.port());
        // The fetch runs with connection info whose crmType is odoo set on the flow; with it, the
        // picture is expected in image_1920.
        rig.flow->setCrmConnectionInfo(QJsonObject{{u"crmType"_s, u"odoo"_s}});
        rig.fetch(shop("image.png"));
        // The expected value is the sandbox PNG as base64, compared both with the board's image
        // item and with the form field.
        const QString expected = QString::fromLatin1(sandbox::shopPngImage().toBase64());
        const auto& items = rig.clipboardViewModel->clipboardItems();
        QVERIFY(std::any_of(items.cbegin(), items.cend(), [&expected](const ClipboardItemPtr& item) {
            return item->type() == ClipboardItemType::image && item->base64Image() == expected;
        }));
        QCOMPARE(rig.value(u"image_1920"_s), expected);
        QCOMPARE(Notice::current(rig.page)->background(), OutcomeColors::success);
    }

    // A page that lists fifty pictures does not make one extraction download fifty.
    void picturesPerExtractionAreCapped()
    {
        QByteArray images;
        for (int i = 0; i < 50; ++i) {
            images += (i ? "," : "") + QByteArray("\"https://shop.example/p/") + QByteArray::number(i) + ".png\"";
        }
        const QByteArray page = R"(<html><head><script type="application/ld+json">{"@type":"Product",
            "name":"Fifty Pictures","offers":{"price":"10.00","priceCurrency":"EUR"},"image":[)"
            + images + "]}</script></head><body><h1>Fifty Pictures</h1></body></html>";
        const QByteArray png = sandbox::shopPngImage();
        // Any /p/ path answers with the PNG; every other path answers with the page.
        test::RawHttpServer shop([&page, &png](const test::RawRequest& request) {
            return request.path.startsWith("/p/")
                ? test::RawHttpServer::Answer{200, "Content-Type: image/png\r\n", png}
                : test::RawHttpServer::Answer{200, "Content-Type: text/html\r\n", page};
        });
        // The routed network sends shop.example to this server's port, so the page and its
        // pictures all come from it.
        Rig rig(quint16(QUrl(shop.origin()).port()));
        rig.fetch(u"https://shop.example/fifty"_s);
        qsizetype pictures = 0;
        // Every request whose path starts with /p/ counts as one picture download.
        for (const test::RawRequest& request : shop.requests()) {
            pictures += request.path.startsWith("/p/") ? 1 : 0;
        }
        QVERIFY2(pictures > 0, "no picture was downloaded");
        // At least one picture proves pictures are fetched at all; the upper bound is the
        // extraction cap.
        QVERIFY2(pictures <= ImageDownload::kMaxPicturesPerExtraction, qPrintable(QString::number(pictures)));
    }

    // What arrives after an awaited step goes into the product that asked for it, even when the
    // user moved to another product meanwhile, and nowhere when that product has gone.
    void resultsGoToTheProductThatAsked_data()
    {
        // 1-based count of picture requests, compared with the server's running counter.
        QTest::addColumn<int>("atPicture"); // the picture download during which the user acts
        QTest::addColumn<bool>("removed"); // the asking product is removed, not just left
        // One download: the form takes the picture the board downloaded (within the picture cap).
        QTest::newRow("moved on during the picture") << 1 << false;
        QTest::newRow("removed during the picture") << 1 << true;
    }

    void resultsGoToTheProductThatAsked()
    {
        QFETCH(int, atPicture);
        QFETCH(bool, removed);
        const QByteArray page = R"(<html><head><script type="application/ld+json">{"@type":"Product",
            "name":"Late Picture Lamp","sku":"LPL-1","offers":{"price":"10.00","priceCurrency":"EUR"},
            "image":["https://shop.example/p/lamp.png"]}</script></head><body><h1>Late Picture Lamp</h1></body></html>)";
        const QByteArray png = sandbox::shopPngImage();
        // Null until the Rig exists, so requests served before then change no product.
        Rig* current = nullptr;
        int pictures = 0;
        // Captures by reference; the server and every captured local live until the end of this
        // function.
        test::RawHttpServer shop([&](const test::RawRequest& request) {
            if (!request.path.startsWith("/p/")) {
                return test::RawHttpServer::Answer{200, "Content-Type: text/html\r\n", page};
            }
            // The user goes to a new product (and removes the first) while this picture downloads.
            if (++pictures == atPicture && current) {
                current->productViewModel.addProduct();
                if (removed) {
                    // Index 0 is the product that asked, because the fetch started while it was
                    // the only product.
                    current->productViewModel.removeProduct(0);
                }
            }
            return test::RawHttpServer::Answer{200, "Content-Type: image/png\r\n", png};
        });
        Rig rig(quint16(QUrl(shop.origin()).port()));
        current = &rig;
        rig.flow->setCrmConnectionInfo(QJsonObject{{u"crmType"_s, u"odoo"_s}});
        rig.fetch(u"https://shop.example/lamp"_s);
        // One picture in the page gives exactly one download, so the user's action happened during
        // it.
        QCOMPARE(pictures, 1);

        const QList<Product>& products = rig.productViewModel.products();
        const auto valueIn = [](const Product& product, const QString& field) {
            return valueText(product.values.value(field).value_or(QJsonValue()));
        };
        // The product the user is on now got nothing.
        QCOMPARE(products.size(), removed ? 1 : 2);
        // The new product, last in the list, stays the current one.
        QCOMPARE(rig.productViewModel.currentProductIndex(), products.size() - 1);
        QCOMPARE(valueIn(products.last(), u"name"_s), QString());
        QCOMPARE(valueIn(products.last(), u"image_1920"_s), QString());
        if (!removed) {
            QCOMPARE(valueIn(products.first(), u"name"_s), u"Late Picture Lamp"_s);
            QCOMPARE(valueIn(products.first(), u"sku"_s), u"LPL-1"_s);
            // The late picture lands in the product that asked for it, not in the current product.
            QCOMPARE(valueIn(products.first(), u"image_1920"_s), QString::fromLatin1(png.toBase64()));
        }
    }

    // Fetching the same page again adds no second copy of its chips and picture, nor downloads the
    // picture again; what the user removed from the board meanwhile comes back, once.
    void samePageFetchedAgainAddsNoCopy()
    {
        const QByteArray page = R"(<html><head><script type="application/ld+json">{"@type":"Product",
            "name":"Twice Stool","sku":"TWS-1","offers":{"price":"10.00","priceCurrency":"EUR"},
            "image":["/p/stool.png"]}</script></head><body><h1>Twice Stool</h1></body></html>)";
        const QByteArray png = sandbox::shopPngImage();
        int pictures = 0;
        test::RawHttpServer shop([&](const test::RawRequest& request) {
            if (!request.path.startsWith("/p/")) {
                return test::RawHttpServer::Answer{200, "Content-Type: text/html\r\n", page};
            }
            ++pictures;
            return test::RawHttpServer::Answer{200, "Content-Type: image/png\r\n", png};
        });
        Rig rig(quint16(QUrl(shop.origin()).port()));
        const QString url = u"https://shop.example/stool"_s;
        rig.fetch(url);
        // The board size after the first fetch is the baseline for every later check.
        const qsizetype onBoard = rig.clipboardViewModel->clipboardItems().size();
        QVERIFY(rig.indexOfText(u"TWS-1"_s) >= 0);
        QCOMPARE(rig.pictureCount(), 1);
        QCOMPARE(pictures, 1);

        rig.fetch(url);
        QCOMPARE(rig.clipboardViewModel->clipboardItems().size(), onBoard);
        QCOMPARE(rig.clipboardTexts().count(u"TWS-1"_s), 1);
        QCOMPARE(rig.pictureCount(), 1);
        // Still one download: the second fetch reuses what is already on the board instead of
        // downloading again.
        QCOMPARE(pictures, 1);

        // The user removes the reference and the picture: the next fetch brings each back once.
        rig.clipboardViewModel->removeClipboardItem(rig.indexOfText(u"TWS-1"_s));
        const auto& items = rig.clipboardViewModel->clipboardItems();
        const auto picture = std::find_if(items.cbegin(), items.cend(),
            [](const ClipboardItemPtr& item) { return item->type() == ClipboardItemType::image; });
        // The iterator's distance from the start is the picture's position on the board.
        rig.clipboardViewModel->removeClipboardItem(picture - items.cbegin());
        // Relies on items showing the board as it is after both removals: two fewer than the
        // baseline.
        QCOMPARE(items.size(), onBoard - 2);
        rig.fetch(url);
        QCOMPARE(rig.clipboardViewModel->clipboardItems().size(), onBoard);
        QCOMPARE(rig.clipboardTexts().count(u"TWS-1"_s), 1);
        QCOMPARE(rig.pictureCount(), 1);
        // Only the removed picture is downloaded again, which makes the second download.
        QCOMPARE(pictures, 2);
    }

    // The regular price and the availability go to the form's fields for them when the company's
    // schema has them, whether the page's structured data or its markup states them.
    void offerGoesToTheForm_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("availability");
        // The structured data gives 259.00 as the offer price and 329.00 as the strikethrough
        // price, and its availability stays as the page writes it, OutOfStock.
        QTest::newRow("structured data") << QByteArray(
            R"(<html><head><script type="application/ld+json">{"@type":"Product","name":"Sale Chair",
                "offers":{"price":"259.00","priceCurrency":"EUR","availability":"OutOfStock",
                "priceSpecification":{"priceType":"StrikethroughPrice","price":"329.00"}}}
                </script></head><body><h1>Sale Chair</h1></body></html>)")
                                         << u"OutOfStock"_s;
        // In the markup, the struck price in <del> (329,00) is the regular price and the <ins>
        // price (259,00) is the sale price. The in-stock paragraph is expected to become InStock.
        QTest::newRow("WooCommerce markup")
            << QByteArray(R"(<html><body><h1 class="product_title">Sale Chair</h1><p class="price"><del>
                <span class="woocommerce-Price-amount amount"><bdi>329,00&nbsp;&euro;</bdi></span></del>
                <ins><span class="woocommerce-Price-amount amount"><bdi>259,00&nbsp;&euro;</bdi></span></ins></p>
                <p class="stock in-stock">In stock</p></body></html>)")
            << u"InStock"_s;
    }
    void offerGoesToTheForm()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, availability);
        test::RawHttpServer shop([&page](const test::RawRequest&) {
            return test::RawHttpServer::Answer{200, "Content-Type: text/html\r\n", page};
        });
        // A narrower schema with fields for the current price, the compare-at price and
        // availability, and no image or brand.
        static const char* const schema = "[{\"name\":\"name\",\"type\":\"char\",\"required\":true},"
                                          "{\"name\":\"list_price\",\"type\":\"float\"},"
                                          "{\"name\":\"compare_list_price\",\"type\":\"float\"},"
                                          "{\"name\":\"availability\",\"type\":\"char\"}]";
        Rig rig(quint16(QUrl(shop.origin()).port()), AIServiceAccess::none(), schema);
        rig.flow->setCrmConnectionInfo(QJsonObject{{u"crmType"_s, u"odoo"_s}});
        rig.fetch(u"https://shop.example/chair"_s);
        QCOMPARE(rig.value(u"name"_s), u"Sale Chair"_s);
        // Compared as a number so that 329, 329.0 and 329.00 all pass, whether the page wrote a
        // decimal point or a decimal comma.
        QCOMPARE(rig.value(u"compare_list_price"_s).toDouble(), 329.0);
        QCOMPARE(rig.value(u"availability"_s), availability);
    }

    void withoutDataOnlyTheAmberNotice_data()
    {
        // Both rows fetch from the sandbox; neither page yields product data.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("text");
        // The shop's own word that the page is gone is told as such.
        QTest::newRow("missing page") << u"missing-product"_s
                                      << u"The shop says this page or product no longer exists: check the link, or "
                                         u"copy the product's texts and pictures from its current page."_s;
        // A path named like a PNG whose body is too small to count as a picture falls back to the
        // generic no-data message.
        QTest::newRow("too small to be an image")
            << u"tiny.png"_s
            << u"No product data found at this URL. Open the product's own page and copy its link, or copy its texts "
               u"and pictures to fill the form by hand."_s;
    }

    void withoutDataOnlyTheAmberNotice()
    {
        QFETCH(QString, path);
        QFETCH(QString, text);
        Rig rig(m_server.port());
        rig.fetch(m_server.baseUrl() + u"/shop/"_s + path);
        // Nothing from these pages reaches either the board or the form.
        QVERIFY(rig.clipboardViewModel->clipboardItems().isEmpty());
        QVERIFY(rig.value(u"name"_s).isEmpty());
        Notice* notice = Notice::current(rig.page);
        QVERIFY(notice);
        QCOMPARE(notice->text(), text);
        // The amber colour marks a warning, not an error.
        QCOMPARE(notice->background(), OutcomeColors::warning);
    }

    void failureShowsTheRedNotice()
    {
        Rig rig(m_server.port());
        // The second argument replaces the web view step with BrokenWebView, so that step always
        // throws.
        auto extractor = std::make_shared<ProductExtractorService>(
            std::make_shared<UrlProductExtractor>(rig.network.get()), std::make_shared<BrokenWebView>());
        rig.clipboardViewModel->setProductExtractor(extractor);
        // A retailer that needs its scripts run, and whose plain page has nothing.
        rig.fetch(u"https://www.zara.com/shop/js-product"_s);
        Notice* notice = Notice::current(rig.page);
        QVERIFY(notice);
        // The message is "Extraction failed: " followed by the exception's own text, and the
        // notice is red.
        QCOMPARE(notice->text(), u"Extraction failed: Exception: web view crashed"_s);
        QCOMPARE(notice->background(), OutcomeColors::error);
        // Even after a thrown failure, the view model no longer reports an extraction in progress.
        QVERIFY(!rig.clipboardViewModel->isExtracting());
    }

    void scriptBuiltPageFillsTheFormThroughTheWebView()
    {
        Rig rig(m_server.port());
        // The sandbox stands for a retailer whose pages need their scripts run.
        const SiteSelectorLookup lookup = [](const QString& url) -> std::optional<SiteSelectors> {
            if (QUrl(url).host() != u"127.0.0.1"_s) {
                return SiteSelectorRegistry::getSelectorsForUrl(url);
            }
            SiteSelectors site;
            site.requiresJavaScript = true;
            return site;
        };
        auto webView = std::make_shared<WebEngineProductExtractor>(nullptr, lookup);
        // The page fills its content late, so the web view waits 800 ms before reading the
        // rendered page.
        webView->setSettleDelay(std::chrono::milliseconds(800));
        // The same lookup goes to both the web view and the service, so they agree on which pages
        // need the web view.
        rig.clipboardViewModel->setProductExtractor(std::make_shared<ProductExtractorService>(
            std::make_shared<UrlProductExtractor>(rig.network.get()), webView, lookup));
        rig.fetch(shop("js-delayed-product"));

        QCOMPARE(rig.value(u"name"_s), u"Lampe Arc en laiton"_s);
        QCOMPARE(rig.value(u"list_price"_s), u"1299"_s); // the page's "EUR 1.299,00 TTC"
        QVERIFY(rig.clipboardTexts().contains(u"Lampe Arc en laiton"_s));
        // With no AI access, the notice names the rule-based pass, even though the data came
        // through the web view.
        QCOMPARE(Notice::current(rig.page)->text(), u"Product data extracted (rule-based)"_s);
        // QTRY because pages of the web view may close only after the flow finishes; none may stay
        // open.
        QTRY_COMPARE(WebEngineProductExtractor::livePageCount(), 0);
    }

    void pageClosedMidwayGetsNoNotice()
    {
        Rig rig(m_server.port());
        QSignalSpy finished(rig.flow, &ProductFetchFlow::finished);
        // Becomes null when the flow object is destroyed, which is how the deletion below is
        // observed.
        QPointer<ProductFetchFlow> flow = rig.flow;
        // The sandbox delays this answer by 300 ms, leaving time to delete the page while the
        // fetch waits.
        rig.flow->fetch(shop("slow?ms=300"));
        QVERIFY(rig.window.findChild<QWidget*>(u"extractionProgressDialog"_s));
        delete rig.page; // takes the flow with it
        QVERIFY(!flow);
        // The blocking progress dialog goes with its page instead of covering the next screen.
        QTRY_VERIFY(!rig.window.findChild<QWidget*>(u"extractionProgressDialog"_s));
        // The view model's extracting state still clears after the flow is gone.
        QTRY_VERIFY(!rig.clipboardViewModel->isExtracting());
        // No notice on the window, and no value in the form: the result of the dropped fetch goes
        // nowhere.
        QVERIFY(!Notice::current(&rig.window));
        QVERIFY(rig.value(u"name"_s).isEmpty());
    }

    void rawValuesBecomeTexts_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QByteArray("\"Oak\"") << u"Oak"_s;
        QTest::newRow("null") << QByteArray("null") << QString();
        QTest::newRow("whole number") << QByteArray("12") << u"12"_s;
        // Empty texts are skipped, so "@type" with "" gives way to "Atelier".
        QTest::newRow("map: first non-empty text")
            << QByteArray("{\"@type\":\"\",\"name\":\"Atelier\"}") << u"Atelier"_s;
        // Key order follows the source: price comes first, so "12" wins even though @type also
        // holds a text.
        QTest::newRow("map: first in page order") << QByteArray("{\"price\":\"12\",\"@type\":\"Offer\"}") << u"12"_s;
        QTest::newRow("real number") << QByteArray("12.5") << u"12.5"_s;
        // A 16-digit whole number keeps all its digits, with no rounding and no exponent form.
        QTest::newRow("long whole number") << QByteArray("4006381333931123") << u"4006381333931123"_s;
        // With no text value in the map, the first value is rendered as text: 3 becomes "3".
        QTest::newRow("map without texts") << QByteArray("{\"a\":3}") << u"3"_s;
        QTest::newRow("empty map") << QByteArray("{}") << QString();
        // null is dropped; the other elements go one per line, a map as {k: v} and a list as [1,
        // 2].
        QTest::newRow("list") << QByteArray("[\"a\",null,{\"k\":\"v\"},[1,2]]") << u"a\n{k: v}\n[1, 2]"_s;
        // The nested map keeps z before a; sorted keys would put a first.
        QTest::newRow("nested map in page order") << QByteArray("[{\"z\":1,\"a\":true}]") << u"{z: 1, a: true}"_s;
    }

    void rawValuesBecomeTexts()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expected);
        // Parsed with parseOrderedJson, which keeps the source's key order that the map rows
        // depend on, where QJsonObject would sort the keys.
        const auto value = parseOrderedJson(QString::fromUtf8(json));
        QVERIFY(value);
        QCOMPARE(ProductFetchFlow::rawValueText(*value), expected);
    }
};

// Generates main() for this widgets test class.
QUIVERLY_TEST_WIDGETS_MAIN(TestProductFetchFlow)
#include "tst_product_fetch_flow.moc"
