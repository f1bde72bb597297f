// Renders the main screens and the shell's dialogs in a light and the dark theme, in English and
// French, to PNG files under the build directory (screenshots/) for people to look at. Add a
// screen by adding a row to scenes().
#include "gui/app/main_window.h"
#include "gui/app/navigator.h"
#include "gui/app/quiverly_app.h"
#include "gui/common/loading_dialog.h"
#include "gui/common/notice.h"
#include "gui/common/popup_dialog.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_provider.h"
#include "theme/theme_provider.h"
#include "gui/auth/consent_dialog.h"
#include "gui/auth/login_page.h"
#include "gui/auth/two_factor_page.h"
#include "sign_in_harness.h"
#include "widgets_test_support.h"

#include <QDir>
#include <QLabel>
#include <QSettings>
#include <QSet>
#include <QTemporaryDir>

#include <functional>

using namespace quiverly;

Q_DECLARE_METATYPE(quiverly::AppThemeType)

namespace {

struct Scene {
    QString name;
    // Brings the window into the state to photograph; the window is shown, its navigator empty.
    std::function<void(MainWindow&)> setUp;
};

QWidget* showRoute(MainWindow& window, const QString& route)
{
    window.navigator()->resetToRoute(route);
    return window.navigator()->currentScreen();
}

// The sign-in screens talk to an in-process sandbox so that they show its provider buttons.
void useSandboxServices()
{
    static test::BackofficeFixture fixture;
    static auto browser = std::make_shared<test::ScriptedBrowser>(fixture.nam);
    if (!ServiceLocator::instance().isRegistered<AuthViewModel>()) {
        test::SignInHarness::registerServices(fixture, browser);
    }
}

LoginPage* showSignIn(MainWindow& window, bool registration)
{
    useSandboxServices();
    auto* page = qobject_cast<LoginPage*>(showRoute(window, QStringLiteral("/login")));
    static_cast<void>(QTest::qWaitFor([page] { return page->providersLoaded(); }));
    if (registration) {
        page->findChild<QPushButton*>(QStringLiteral("modeSwitchButton"))->click();
    }
    return page;
}

const QList<Scene>& scenes()
{
    static const QList<Scene> list = {
        {QStringLiteral("startup"), [](MainWindow& w) { showRoute(w, QStringLiteral("/")); }},
        {QStringLiteral("sign_in"), [](MainWindow& w) { showSignIn(w, false); }},
        {QStringLiteral("register"), [](MainWindow& w) { showSignIn(w, true); }},
        {QStringLiteral("two_factor"),
         [](MainWindow& w) {
             showSignIn(w, false);
             w.navigator()->push(new TwoFactorPage(QStringLiteral("token"), QStringLiteral("email")));
         }},
        {QStringLiteral("consent"),
         [](MainWindow& w) { (new ConsentDialog(showSignIn(w, false), false, true, false))->open(); }},
        {QStringLiteral("popup_success"),
         [](MainWindow& w) {
             const AppLocalizations l10n = AppLocalizations::of();
             showPopup(showRoute(w, QStringLiteral("/login")), l10n.success(), l10n.ticketCreated(),
                       QStringLiteral("check_circle"), OutcomeColors::success);
         }},
        {QStringLiteral("popup_error"),
         [](MainWindow& w) {
             const AppLocalizations l10n = AppLocalizations::of();
             showPopup(showRoute(w, QStringLiteral("/login")), l10n.error(),
                       l10n.extractionFailed(QStringLiteral("HTTP 503")), QStringLiteral("error"), OutcomeColors::error);
         }},
        {QStringLiteral("loading"),
         [](MainWindow& w) { showLoadingDialog(showRoute(w, QStringLiteral("/login"))); }},
        {QStringLiteral("notice"),
         [](MainWindow& w) {
             const AppLocalizations l10n = AppLocalizations::of();
             Notice::showWarning(showRoute(w, QStringLiteral("/login")),
                                 l10n.productDataFoundAIFallback(QStringLiteral("timeout")));
         }},
    };
    return list;
}

int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            colours.insert(image.pixel(x, y));
        }
    }
    return static_cast<int>(colours.size());
}

} // namespace

class TestScreenshots : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    void cleanup() { test::resetServices(); }

    void render_data()
    {
        QTest::addColumn<int>("scene");
        QTest::addColumn<AppThemeType>("theme");
        QTest::addColumn<QString>("language");
        for (int i = 0; i < scenes().size(); ++i) {
            for (AppThemeType theme : {AppThemeType::mocha, AppThemeType::midnight}) {
                for (const char* language : {"en", "fr"}) {
                    const QString name = QStringLiteral("%1_%2_%3")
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
        locale.setLocale(language);
        themes.setTheme(theme);
        QuiverlyApp root(locale, themes);
        MainWindow& window = *root.mainWindow();
        window.resize(MainWindow::kDefaultSize);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        scenes().at(scene).setUp(window);
        // Let layouts, the language change and the first frames settle.
        QTRY_VERIFY(window.navigator()->currentScreen()->isVisible());
        QCoreApplication::processEvents();

        const QImage image = window.grab().toImage();
        QVERIFY(distinctColours(image) > 8);
        const QString dir = QStringLiteral(QUIVERLY_SCREENSHOT_DIR);
        QVERIFY(QDir().mkpath(dir));
        const QString path = QStringLiteral("%1/%2_%3_%4.png")
                                 .arg(dir, scenes().at(scene).name, appThemeTypeName(theme), language);
        QVERIFY(image.save(path));
        QVERIFY(QFileInfo(path).size() > 0);
        settings.clear();
    }
};

QUIVERLY_TEST_WIDGETS_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
