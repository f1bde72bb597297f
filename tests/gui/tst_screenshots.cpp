// Renders the main screens and the shell's dialogs in a light and the dark theme, in English and
// French, to PNG files under the build directory (screenshots/) for people to look at. Add a
// screen by adding a row to scenes().
#include "base/detached.h"
#include "clipboard/fetch_all_run.h"
#include "gui/app/app_services.h"
#include "gui/app/main_window.h"
#include "gui/app/quiverly_app.h"
#include "gui/auth/consent_dialog.h"
#include "gui/auth/login_page.h"
#include "gui/auth/two_factor_page.h"
#include "gui/common/coach_mark_overlay.h"
#include "gui/common/loading_dialog.h"
#include "gui/common/navigator.h"
#include "gui/common/notice.h"
#include "gui/common/popup_dialog.h"
#include "gui/help/create_ticket_dialog.h"
#include "gui/help/faq_item_view.h"
#include "gui/help/faq_section.h"
#include "gui/help/feedback_dialog.h"
#include "gui/help/help_page.h"
#include "gui/help/ticket_detail_page.h"
#include "gui/help/tickets_page.h"
#include "gui/product/duplicate_dialog.h"
#include "gui/product/fetch_all_flow.h"
#include "gui/settings/settings_flow.h"
#include "gui/update/update_banner.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_provider.h"
#include "product_page_rig.h"
#include "sign_in_harness.h"
#include "theme/theme_provider.h"
#include "widgets_test_support.h"

#include <QDir>
#include <QLabel>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>

using namespace quiverly;

// Registers AppThemeType with the meta-type system so QTest::addColumn and QFETCH can carry it as
// test data.
Q_DECLARE_METATYPE(quiverly::AppThemeType)

namespace
{

// Waits for `condition`; a scene that never gets there fails the test (a screenshot of the wrong
// state is worse than none).
void waitFor(const std::function<bool()>& condition, const char* what)
{
    // QTest::qWaitFor keeps processing events until the condition holds or its default timeout
    // passes. qFail records the failure, but the caller still returns normally.
    if (!QTest::qWaitFor(condition)) {
        QTest::qFail(qPrintable(QStringLiteral("timed out waiting for: ") + QLatin1String(what)), __FILE__, __LINE__);
    }
}

struct Scene {
    // Becomes the first part of both the data row name and the PNG file name.
    QString name;
    // Brings the window into the state to photograph; the window is shown, its navigator empty.
    std::function<void(MainWindow&)> setUp;
};

// The sandbox and clipboard double behind the product page scene; dropped after each render.
struct ProductPageBackdrop {
    test::BackofficeFixture fixture;
    // Shared because test::registerPageServices takes the same clipboard the scene later writes
    // to.
    std::shared_ptr<test::FakeSystemClipboard> clipboard = std::make_shared<test::FakeSystemClipboard>();
};
std::unique_ptr<ProductPageBackdrop>& productPageBackdrop()
{
    // A function-local static, so the capture-less scene lambdas and cleanup() reach the same
    // backdrop. Each call to showProductPage replaces it, and cleanup resets it.
    static std::unique_ptr<ProductPageBackdrop> backdrop;
    return backdrop;
}

// The product page as a user finds it: with copied items and two products, or, when `firstUse`,
// with an empty copy board and one blank product.
ProductPage* showProductPage(MainWindow& window, const QString& announcedVersion = {}, bool firstUse = false)
{
    auto& backdrop = productPageBackdrop();
    backdrop = std::make_unique<ProductPageBackdrop>();
    // A fresh fixture per scene, signed in as user 0, so no products or clipboard items carry over
    // from an earlier row.
    backdrop->fixture.signIn(0);
    // Only update_banner passes a version; the empty default leaves the fixture's latest version
    // untouched.
    if (!announcedVersion.isEmpty()) {
        backdrop->fixture.backoffice->setLatestVersion(announcedVersion);
    }
    auto service = test::registerPageServices(backdrop->fixture, backdrop->clipboard);
    // Seven fields. uom_id gives its options as value/label objects, while type gives them as
    // [key, label] arrays. image_1920 has no order, and barcode is flagged optional.
    QJsonArray fields = QJsonArray{
        QJsonObject{{QStringLiteral("name"), QStringLiteral("name")},
            {QStringLiteral("label"), QStringLiteral("Product Name")}, {QStringLiteral("type"), QStringLiteral("char")},
            {QStringLiteral("required"), true}, {QStringLiteral("order"), 1}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("list_price")},
            {QStringLiteral("label"), QStringLiteral("Sales Price")}, {QStringLiteral("type"), QStringLiteral("float")},
            {QStringLiteral("required"), true}, {QStringLiteral("order"), 2}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("uom_id")},
            {QStringLiteral("label"), QStringLiteral("Unit of Measure")},
            {QStringLiteral("type"), QStringLiteral("many2one")}, {QStringLiteral("order"), 3},
            {QStringLiteral("options"),
                QJsonArray{
                    QJsonObject{{QStringLiteral("value"), 1}, {QStringLiteral("label"), QStringLiteral("Units")}}}}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("type")},
            {QStringLiteral("label"), QStringLiteral("Product Type")},
            {QStringLiteral("type"), QStringLiteral("selection")}, {QStringLiteral("order"), 4},
            {QStringLiteral("options"), QJsonArray{QJsonArray{QStringLiteral("consu"), QStringLiteral("Goods")}}}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("description_sale")},
            {QStringLiteral("label"), QStringLiteral("Sales Description")},
            {QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("order"), 5}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("image_1920")},
            {QStringLiteral("label"), QStringLiteral("Image")}, {QStringLiteral("type"), QStringLiteral("binary")}},
        QJsonObject{{QStringLiteral("name"), QStringLiteral("barcode")},
            {QStringLiteral("label"), QStringLiteral("Barcode")}, {QStringLiteral("type"), QStringLiteral("char")},
            {QStringLiteral("optional"), true}}};
    auto* page = new ProductPage(
        AppServices(ServiceLocator::instance()).productPage(), FieldSchema::fromBackendFields(fields));
    // The route stack is reset to /login, and the page is pushed on top as /home.
    window.navigator()->resetToRoute(QStringLiteral("/login"));
    window.navigator()->push(page, QStringLiteral("/home"));
    // Stops clipboard polling, so the clipboard column holds only the items checked in by hand
    // below. The timer is dereferenced unchecked, so it must exist under that object name.
    service->findChild<QTimer*>(QStringLiteral("clipboardPollingTimer"))->stop();
    ProductViewModel& viewModel = *page->viewModel();
    // test::runTask drives loadUserInfo to completion before the view model is filled.
    test::runTask(viewModel.loadUserInfo());
    // First use returns before any clipboard item or field value is set, leaving one blank
    // product.
    if (firstUse) {
        waitFor([page] { return page->isVisible(); }, "page->isVisible()");
        test::PageRig::waitForUpdateCheck();
        return page;
    }
    // Copied items for the clipboard column and the image strip once their widgets are placed.
    backdrop->clipboard->setText(QStringLiteral("Brass desk lamp"));
    // The clipboard is checked once after each change, so the check runs against the text and then
    // against the image.
    test::runTask(service->_checkClipboard());
    backdrop->clipboard->setImage(test::pngBytes(QColor(0xC0, 0x7A, 0x3A), 64));
    test::runTask(service->_checkClipboard());
    viewModel.updateField(0, QStringLiteral("name"), QStringLiteral("Brass desk lamp"));
    viewModel.updateField(0, QStringLiteral("list_price"), QStringLiteral("89.90"));
    viewModel.updateField(0, QStringLiteral("uom_id"), QStringLiteral("1"));
    // The image field gets the base64 of the same 64-pixel PNG that was put on the clipboard.
    viewModel.updateField(
        0, QStringLiteral("image_1920"), QString::fromLatin1(test::pngBytes(QColor(0xC0, 0x7A, 0x3A), 64).toBase64()));
    viewModel.addAttribute(0, QStringLiteral("Finish"), {QStringLiteral("Brass"), QStringLiteral("Black")});
    viewModel.addProduct();
    viewModel.updateField(1, QStringLiteral("name"), QStringLiteral("Walnut shelf"));
    // A second product is added, then index 0 is made current again so the filled-in first product
    // is shown.
    viewModel.setCurrentProductIndex(0);
    // The page's update check answers before the scene's sandbox goes.
    waitFor([page] { return page->isVisible(); }, "page->isVisible()");
    test::PageRig::waitForUpdateCheck();
    return page;
}

// The product page with the guided tour at step `index` (0 based).
void showTutorialStep(MainWindow& window, int index)
{
    ProductPage* page = showProductPage(window);
    waitFor([page] { return page->isVisible(); }, "page->isVisible()");
    // The tour opens at step 0, and each next() call advances one step: index 3 means three calls.
    page->_showTutorial();
    for (int i = 0; i < index; ++i) {
        page->tutorialOverlay()->next();
    }
}

// The signed-in demo administrator behind the help and support scenes; dropped after each render.
std::unique_ptr<test::BackofficeFixture>& supportBackdrop()
{
    // Same pattern as productPageBackdrop: replaced by each supportClient() call and reset in
    // cleanup().
    static std::unique_ptr<test::BackofficeFixture> backdrop;
    return backdrop;
}

std::shared_ptr<BackendApiClient> supportClient()
{
    auto& backdrop = supportBackdrop();
    backdrop = std::make_unique<test::BackofficeFixture>();
    backdrop->signIn(0);
    // The returned client belongs to the fixture held in supportBackdrop(), which is why
    // create_ticket and feedback reach it through supportBackdrop()->client.
    return backdrop->client;
}

HelpPage* showHelp(MainWindow& window)
{
    auto* page = new HelpPage(true, supportClient());
    window.navigator()->push(page);
    // Expands the first FAQ section and its first item; the help data must hold at least one
    // section with one item.
    FaqSection* first = page->faqSections().first();
    first->setExpanded(true);
    first->items().first()->setExpanded(true);
    return page;
}

TicketsPage* showTickets(MainWindow& window)
{
    auto* page = new TicketsPage(supportClient());
    window.navigator()->push(page);
    // Waits for loading to end so the ticket list, not a spinner, is photographed.
    waitFor([page] { return !page->isLoading(); }, "!page->isLoading()");
    return page;
}

void showTicketDetail(MainWindow& window)
{
    std::shared_ptr<BackendApiClient> client = supportClient();
    // Fetches the tickets in the waiting_customer state and opens the first; the sandbox must hold
    // at least one.
    const QList<SupportTicket> waiting = test::runTask(client->getTickets(QStringLiteral("waiting_customer")));
    auto* page = new TicketDetailPage(client, waiting.at(0).id);
    window.navigator()->push(page);
    waitFor([page] { return !page->isLoading(); }, "!page->isLoading()");
}

QWidget* showRoute(MainWindow& window, const QString& route)
{
    window.navigator()->resetToRoute(route);
    // Returns whatever screen the navigator built for the route, which callers cast or use as a
    // dialog parent.
    return window.navigator()->currentScreen();
}

// The sign-in screens talk to an in-process sandbox so that they show its provider buttons.
void useSandboxServices()
{
    // Function-local statics: one fixture and one scripted browser serve every sign-in scene for
    // the whole run, unlike the per-scene backdrops reset in cleanup().
    static test::BackofficeFixture fixture;
    static auto browser = std::make_shared<test::ScriptedBrowser>(fixture.nam);
    // Over the standard services the window registered when it was built.
    test::SignInHarness::registerServices(fixture, browser);
}

LoginPage* showSignIn(MainWindow& window, bool registration)
{
    useSandboxServices();
    // The cast result is used unchecked, so /login must produce a LoginPage.
    auto* page = qobject_cast<LoginPage*>(showRoute(window, QStringLiteral("/login")));
    waitFor([page] { return page->providersLoaded(); }, "page->providersLoaded()");
    if (registration) {
        // Clicking the mode switch turns the sign-in screen into the registration one.
        page->findChild<QPushButton*>(QStringLiteral("modeSwitchButton"))->click();
    }
    return page;
}

const QList<Scene>& scenes()
{
    // Built once. Each entry's setUp runs on a shown window whose navigator is empty.
    static const QList<Scene> list = {
        {QStringLiteral("startup"), [](MainWindow& w) { showRoute(w, QStringLiteral("/")); }},
        {QStringLiteral("sign_in"), [](MainWindow& w) { showSignIn(w, false); }},
        {QStringLiteral("register"), [](MainWindow& w) { showSignIn(w, true); }},
        {QStringLiteral("two_factor"),
            [](MainWindow& w) {
                showSignIn(w, false);
                // The two-factor page is pushed over the sign-in page the sandbox services just
                // loaded.
                w.navigator()->push(new TwoFactorPage(AppServices(ServiceLocator::instance()).signIn(),
                    QStringLiteral("token"), QStringLiteral("email")));
            }},
        {QStringLiteral("consent"),
            [](MainWindow& w) { (new ConsentDialog(showSignIn(w, false), false, true, false))->open(); }},
        {QStringLiteral("popup_success"),
            [](MainWindow& w) {
                const AppLocalizations l10n = AppLocalizations::of();
                // The popup is parented to the /login screen, so the sign-in page shows behind it.
                showPopup(showRoute(w, QStringLiteral("/login")), l10n.success(), l10n.ticketCreated(),
                    QStringLiteral("check_circle"), OutcomeColors::success);
            }},
        {QStringLiteral("popup_error"),
            [](MainWindow& w) {
                const AppLocalizations l10n = AppLocalizations::of();
                showPopup(showRoute(w, QStringLiteral("/login")), l10n.error(),
                    l10n.extractionFailed(QStringLiteral("HTTP 503")), QStringLiteral("error"), OutcomeColors::error);
            }},
        {QStringLiteral("product_page"), [](MainWindow& w) { showProductPage(w); }},
        {QStringLiteral("copy_board_empty"), [](MainWindow& w) { showProductPage(w, {}, true); }},
        {QStringLiteral("help"), [](MainWindow& w) { showHelp(w); }},
        {QStringLiteral("tickets"), [](MainWindow& w) { showTickets(w); }},
        {QStringLiteral("ticket_detail"), [](MainWindow& w) { showTicketDetail(w); }},
        {QStringLiteral("create_ticket"),
            [](MainWindow& w) {
                TicketsPage* page = showTickets(w);
                (new CreateTicketDialog(page, supportBackdrop()->client))->open();
            }},
        {QStringLiteral("feedback"),
            [](MainWindow& w) {
                HelpPage* page = showHelp(w);
                auto* dialog = new FeedbackDialog(page, supportBackdrop()->client);
                dialog->open();
                // A rating is set after opening, so the dialog is photographed with a filled-in
                // rating.
                dialog->setRating(4);
            }},
        {QStringLiteral("settings"),
            [](MainWindow& w) {
                ProductPage* page = showProductPage(w);
                waitFor([page] { return page->isVisible(); }, "page->isVisible()");
                // The settings dialog task goes to startDetached, whereas the other scenes use
                // test::runTask to finish a task before the shot.
                startDetached(page->settings()->_showSettingsDialog(page));
            }},
        {QStringLiteral("theme_picker"),
            [](MainWindow& w) {
                ProductPage* page = showProductPage(w);
                waitFor([page] { return page->isVisible(); }, "page->isVisible()");
                page->settings()->_showThemePicker(page);
            }},
        {QStringLiteral("update_banner"),
            [](MainWindow& w) {
                // Setting 9.9.9 as the latest version makes the page show its update banner, and
                // the scene waits for it.
                ProductPage* page = showProductPage(w, QStringLiteral("9.9.9"));
                waitFor([page] { return page->updateBanner()->isVisible(); }, "page->updateBanner()->isVisible()");
            }},
        {QStringLiteral("tutorial_welcome"), [](MainWindow& w) { showTutorialStep(w, 0); }},
        {QStringLiteral("tutorial_privacy_warning"), [](MainWindow& w) { showTutorialStep(w, 1); }},
        {QStringLiteral("tutorial_information"), [](MainWindow& w) { showTutorialStep(w, 3); }},
        {QStringLiteral("loading"), [](MainWindow& w) { showLoadingDialog(showRoute(w, QStringLiteral("/login"))); }},
        {QStringLiteral("duplicate"),
            [](MainWindow& w) {
                ProductPage* page = showProductPage(w);
                // The findings link to the live sandbox server; the second one has an empty code.
                const QString portal = productPageBackdrop()->fixture.server.baseUrl();
                const QList<DuplicateFinding> findings{
                    {QStringLiteral("Brass desk lamp"),
                        {QStringLiteral("Brass desk lamp"), QStringLiteral("DL-1"), portal + QStringLiteral("/p/1")}},
                    {QStringLiteral("Walnut shelf"),
                        {QStringLiteral("Walnut Shelf"), QString(), portal + QStringLiteral("/p/2")}}};
                (new DuplicateDialog(page, findings, nullptr))->open();
            }},
        {QStringLiteral("fetch_all"),
            [](MainWindow& w) {
                ProductPage* page = showProductPage(w);
                // The second page answers late: the dialog shows it being read.
                const QString shop = productPageBackdrop()->fixture.server.baseUrl() + QStringLiteral("/shop/");
                auto* flow = page->findChild<FetchAllFlow*>(QStringLiteral("fetchAllFlow"));
                // The middle link asks the sandbox to hold its answer for ms=20000. The wait stops
                // once the run's position reaches 2, and cleanup() closes the server to drop that
                // pending request.
                flow->fetchAll({shop + QStringLiteral("graph-product"), shop + QStringLiteral("slow?ms=20000"),
                    shop + QStringLiteral("microdata-product")});
                waitFor([flow] { return flow->currentRun() && flow->currentRun()->position() == 2; },
                    "the second link being read");
            }},
        {QStringLiteral("notice"),
            [](MainWindow& w) {
                const AppLocalizations l10n = AppLocalizations::of();
                Notice::showWarning(
                    showRoute(w, QStringLiteral("/login")), l10n.productDataFoundAIFallback(QStringLiteral("timeout")));
            }},
    };
    return list;
}

int distinctColours(const QImage& image)
{
    // Samples every 7th pixel in both directions. An 800×600 grab gives ceil(800/7) × ceil(600/7)
    // = 115 × 86 = 9890 samples.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            colours.insert(image.pixel(x, y));
        }
    }
    // render() requires more than 8 distinct colours, so a blank or near-uniform grab fails
    // instead of being saved.
    return static_cast<int>(colours.size());
}

} // namespace

class TestScreenshots : public QObject
{
    Q_OBJECT

private:
    // Holds the INI file that every row's QSettings writes; render() clears it at the end of each
    // row.
    QTemporaryDir m_dir;

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    void cleanup()
    {
        // A scene may leave a request its sandbox holds (the late page of fetch_all): the sandbox
        // drops it, so the work waiting for it ends before the services it runs in go.
        if (productPageBackdrop()) {
            // The server is closed before the services are reset and the backdrops dropped. The
            // pending request then ends while the services it runs in still exist.
            productPageBackdrop()->fixture.server.close();
        }
        test::resetServices();
        productPageBackdrop().reset();
        supportBackdrop().reset();
    }

    void render_data()
    {
        // Rows are scenes × 2 themes × 2 languages: 24 scenes give 96 rows. Each row name matches
        // its PNG file name.
        QTest::addColumn<int>("scene");
        QTest::addColumn<AppThemeType>("theme");
        QTest::addColumn<QString>("language");
        for (int i = 0; i < scenes().size(); ++i) {
            for (AppThemeType theme : {AppThemeType::mocha, AppThemeType::midnight}) {
                for (const char* language : {"en", "fr"}) {
                    const QString name
                        = QStringLiteral("%1_%2_%3")
                              .arg(scenes().at(i).name, appThemeTypeName(theme), QLatin1String(language));
                    QTest::newRow(qPrintable(name)) << i << theme << QString::fromLatin1(language);
                }
            }
        }
    }

    void render()
    {
        QFETCH(int, scene);
        QFETCH(AppThemeType, theme);
        QFETCH(QString, language);
        QSettings settings(m_dir.filePath(QStringLiteral("shot.ini")), QSettings::IniFormat);
        LocaleProvider locale(&settings);
        ThemeProvider themes(&settings);
        // The locale and theme are set on the providers before the app and its window are built
        // from them.
        locale.setLocale(language);
        themes.setTheme(theme);
        AppServices services(ServiceLocator::instance());
        QuiverlyApp root(services, locale, themes);
        MainWindow& window = *root.mainWindow();
        // A fixed default size keeps every screenshot the same dimensions.
        window.resize(MainWindow::kDefaultSize);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window is shown and exposed before the scene runs, as Scene::setUp expects.
        scenes().at(scene).setUp(window);
        // Let layouts, the language change and the first frames settle.
        QTRY_VERIFY(window.navigator()->currentScreen()->isVisible());
        // One more event pass after the current screen becomes visible, so the grab shows settled
        // layouts.
        QCoreApplication::processEvents();

        const QImage image = window.grab().toImage();
        QVERIFY(distinctColours(image) > 8);
        const QString dir = QStringLiteral(QUIVERLY_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(dir));
        const QString path
            = QStringLiteral("%1/%2_%3_%4.png").arg(dir, scenes().at(scene).name, appThemeTypeName(theme), language);
        QVERIFY(image.save(path));
        QVERIFY(QFileInfo(path).size() > 0);
        // Empties the INI file, so the next row's providers do not see this row's locale or theme.
        settings.clear();
    }
};

QUIVERLY_TEST_WIDGETS_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
