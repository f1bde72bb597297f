// The settings dialog, the theme picker and the data-preferences flow.
#include "backoffice_fixture.h"
#include "base/detached.h"
#include "base/service_locator.h"
#include "gui/app/app_services.h"
#include "gui/app/main_window.h"
#include "gui/app/quiverly_app.h"
#include "gui/auth/consent_dialog.h"
#include "gui/common/navigator.h"
#include "gui/common/notice.h"
#include "gui/common/style_sheet.h"
#include "gui/product/product_page_header.h"
#include "gui/settings/about_dialog.h"
#include "gui/settings/settings_dialog.h"
#include "gui/settings/settings_flow.h"
#include "gui/settings/theme_picker_dialog.h"
#include "gui/settings/theme_swatch.h"
#include "l10n/locale_provider.h"
#include "product_page_rig.h"
#include "session/session_service.h"
#include "telemetry/analytics_service.h"
#include "telemetry/error_reporting_service.h"
#include "theme/theme_provider.h"
#include "updates/auto_update_service.h"
#include "widgets_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

using namespace quiverly;
using namespace Qt::StringLiterals;

// Registers AppThemeType with Qt's meta-type system, which QTest::addColumn and QFETCH need to
// carry the enum as a data column.
Q_DECLARE_METATYPE(quiverly::AppThemeType)

namespace
{

// The main window with an empty screen, the theme and language of a private preference file, and
// the settings flow over a signed-in sandbox client.
struct Rig {
    // Members are built in declaration order: dir before settings so the preference file path
    // exists, and settings before the locale and theme providers that read it. The body signs in
    // the given account, gives the update service a version callback that returns runningVersion
    // (nullopt for an unreadable version), and hands the one sandbox client to analytics, error
    // reporting and the session, which the settings flow then shares with the theme provider.
    explicit Rig(std::optional<QString> runningVersion = u"1.4.2"_s, int account = 1)
        : settings(dir.filePath(u"prefs.ini"_s), QSettings::IniFormat)
        , locale(&settings)
        , theme(&settings)
        , services(ServiceLocator::instance())
        , root(services, locale, theme)
    {
        fixture.signIn(account);
        updates = std::make_shared<AutoUpdateService>([runningVersion] { return runningVersion; });
        updates->initialize();
        analytics = std::make_shared<AnalyticsService>(fixture.client);
        errorReporting = std::make_shared<ErrorReportingService>(fixture.client);
        session = std::make_shared<SessionService>(
            SessionServices{fixture.client, analytics, errorReporting, nullptr, nullptr, {}, {}});
        flow = std::make_unique<SettingsFlow>(SettingsFlow::Services{&theme, session, updates});
        window().resize(MainWindow::kDefaultSize);
        window().show();
        // An empty screen pushed onto the navigator gives each dialog a visible host widget to
        // open over.
        screen = new QWidget;
        window().navigator()->push(screen, u"/settings-test"_s);
    }

    MainWindow& window() { return *root.mainWindow(); }
    template <class T>
    T* find(const QString& name) const
    {
        // Returns null when no child has that object name; the tests wait for that null to know a
        // dialog has closed.
        return root.mainWindow()->findChild<T*>(name);
    }

    QTemporaryDir dir;
    QSettings settings;
    LocaleProvider locale;
    ThemeProvider theme;
    AppServices services;
    QuiverlyApp root;
    test::BackofficeFixture fixture;
    std::shared_ptr<AutoUpdateService> updates;
    std::shared_ptr<AnalyticsService> analytics;
    std::shared_ptr<ErrorReportingService> errorReporting;
    std::shared_ptr<SessionService> session;
    std::unique_ptr<SettingsFlow> flow;
    QWidget* screen = nullptr;
};

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt runs init before and cleanup after each test function, so service state set up by one
    // test is reset before the next.
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    void cleanup() { test::resetServices(); }

    void dialogNamesThemeAndVersion_data()
    {
        QTest::addColumn<AppThemeType>("type");
        QTest::addColumn<QString>("running"); // empty: not readable
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("themeName");
        QTest::addColumn<QString>("version");
        QTest::newRow("dark") << AppThemeType::midnight << u"1.4.2"_s << u"en"_s << u"Dark Mode"_s
                              << u"Version 1.4.2"_s;
        QTest::newRow("mocha, version unknown")
            << AppThemeType::mocha << QString() << u"en"_s << u"Mocha"_s << u"Version 0.0.0"_s;
        // Theme names follow the interface language like every other text.
        QTest::newRow("dark, French") << AppThemeType::midnight << u"1.4.2"_s << u"fr"_s << u"Mode sombre"_s
                                      << u"Version 1.4.2"_s;
    }

    void dialogNamesThemeAndVersion()
    {
        QFETCH(AppThemeType, type);
        QFETCH(QString, running);
        QFETCH(QString, language);
        QFETCH(QString, themeName);
        QFETCH(QString, version);
        // An empty column becomes nullopt, so the update service cannot read a version and the
        // dialog falls back to "Version 0.0.0", as the mocha row expects.
        Rig rig(running.isEmpty() ? std::nullopt : std::optional<QString>(running));
        rig.locale.setLocale(language);
        rig.theme.setTheme(type);
        // The flow runs detached rather than awaited, so the test can inspect and click the dialog
        // while the flow is still suspended on it.
        startDetached(rig.flow->_showSettingsDialog(rig.screen));
        auto* dialog = rig.find<SettingsDialog>(u"settingsDialog"_s);
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->width(), SettingsDialog::kWidth);
        QCOMPARE(rig.find<QLabel>(u"settingsThemeName"_s)->text(), themeName);
        QCOMPARE(rig.find<QLabel>(u"settingsVersion"_s)->text(), version);

        // "About" closes the settings and opens the about box with the same version.
        rig.find<QPushButton>(u"settingsAboutEntry"_s)->click();
        QTRY_VERIFY(rig.find<AboutDialog>(u"aboutDialog"_s));
        QTRY_VERIFY(!rig.find<SettingsDialog>(u"settingsDialog"_s));
        QCOMPARE(rig.find<QLabel>(u"aboutName"_s)->text(), u"Quiverly"_s);
        // mid(8) drops the eight characters of "Version ", so "Version 1.4.2" becomes "1.4.2": the
        // about box shows the bare number.
        QCOMPARE(rig.find<QLabel>(u"aboutVersion"_s)->text(), version.mid(8));
    }

    void userMenuOpensTheSettings()
    {
        // A product page over a one-field schema, used only for its header's user menu.
        test::PageRig rig(test::schemaFromJson(R"([{"name":"name","type":"char"}])"));
        const QList<QAction*> actions = rig.page->header()->userMenu()->actions();
        // The menu must hold exactly three actions in this order: settings, a separator, then
        // logout.
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions.at(0)->objectName(), u"settingsAction"_s);
        QCOMPARE(actions.at(0)->text(), u"Settings"_s);
        QVERIFY(actions.at(1)->isSeparator());
        QCOMPARE(actions.at(2)->objectName(), u"logoutAction"_s);
        actions.at(0)->trigger();
        QTRY_VERIFY(rig.window.findChild<SettingsDialog*>(u"settingsDialog"_s));
        rig.window.findChild<QPushButton*>(u"settingsCloseButton"_s)->click();
        QTRY_VERIFY(!rig.window.findChild<SettingsDialog*>(u"settingsDialog"_s));
    }

    void contrastColor_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QColor>("mark");
        // Every theme's seed colour expects a white mark; the two pale rows below expect black.
        for (const AppThemeTypeInfo& info : allAppThemeTypes()) {
            QTest::newRow(qPrintable(info.name)) << QColor::fromRgba(info.seed) << QColor(Qt::white);
        }
        QTest::newRow("light yellow") << QColor(0xFF, 0xF5, 0x9D) << QColor(Qt::black);
        QTest::newRow("white") << QColor(Qt::white) << QColor(Qt::black);
    }

    void contrastColor()
    {
        QFETCH(QColor, color);
        QFETCH(QColor, mark);
        QCOMPARE(ThemePickerDialog::_getContrastColor(color), mark);
    }

    void pickerRestylesTheLiveWindow()
    {
        Rig rig;
        rig.theme.setTheme(AppThemeType::mocha);
        startDetached(rig.flow->_showSettingsDialog(rig.screen));
        QTRY_VERIFY(rig.find<SettingsDialog>(u"settingsDialog"_s));
        rig.find<QPushButton>(u"settingsThemeEntry"_s)->click();
        QTRY_VERIFY(rig.find<ThemePickerDialog>(u"themePickerDialog"_s));
        auto* picker = rig.find<ThemePickerDialog>(u"themePickerDialog"_s);
        QTRY_VERIFY(picker->isVisible());
        QCOMPARE(picker->width(), ThemePickerDialog::kWidth);
        auto* mocha = rig.find<QPushButton>(u"themeRow_mocha"_s);
        auto* midnight = rig.find<QPushButton>(u"themeRow_midnight"_s);
        QVERIFY(mocha->property("selected").toBool());
        QVERIFY(mocha->findChild<ThemeSwatch*>()->isSelected());
        // Switching to English and then to French retranslates the rows of the open picker; QTRY
        // waits because the new text may not be applied at once.
        rig.locale.setLocale(u"en"_s);
        QTRY_COMPARE(mocha->accessibleName(), u"Mocha"_s);
        rig.locale.setLocale(u"fr"_s);
        QTRY_COMPARE(mocha->findChild<QLabel*>(u"themeName"_s)->text(), u"Moka"_s);
        QCOMPARE(mocha->findChild<QLabel*>(u"themeDescription"_s)->text(), u"Tons bruns chaleureux"_s);
        QCOMPARE(mocha->accessibleName(), u"Moka"_s);

        // A click applies the theme straight away: the provider, the application palette and style
        // sheet, and the stored "app_theme" value are all checked with plain QCOMPARE, without
        // waiting.
        midnight->click();
        QCOMPARE(rig.theme.themeType(), AppThemeType::midnight);
        const ThemeData& dark = AppTheme::getTheme(AppThemeType::midnight);
        // The whole application took the new look while the picker stays open on the new choice.
        QCOMPARE(QApplication::palette().color(QPalette::Window), StyleSheet::palette(dark).color(QPalette::Window));
        QCOMPARE(qApp->styleSheet(), StyleSheet::generate(dark));
        QVERIFY(picker->isVisible());
        QVERIFY(midnight->property("selected").toBool());
        QVERIFY(midnight->findChild<ThemeSwatch*>()->isSelected());
        QVERIFY(!mocha->findChild<ThemeSwatch*>()->isSelected());
        QCOMPARE(rig.settings.value(u"app_theme"_s).toString(), u"midnight"_s);

        // "System" follows the desktop (light while it says nothing) and is the one marked.
        auto* system = rig.find<QPushButton>(u"themeRow_system"_s);
        QCOMPARE(system->accessibleName(), u"Syst\u00e8me"_s);
        // With "System" chosen, the effective theme is mocha while the desktop states no dark
        // preference. Only the system row is marked, not the mocha row, even though mocha is in
        // use. Once the desktop prefers dark, the theme becomes midnight and the marker still
        // stays on the system row.
        system->click();
        QVERIFY(rig.theme.followsSystem());
        QCOMPARE(rig.theme.themeType(), AppThemeType::mocha);
        QVERIFY(system->property("selected").toBool());
        QVERIFY(!mocha->property("selected").toBool());
        QCOMPARE(rig.settings.value(u"app_theme"_s).toString(), u"system"_s);
        rig.theme.setSystemPrefersDark(true);
        QCOMPARE(rig.theme.themeType(), AppThemeType::midnight);
        QVERIFY(system->property("selected").toBool());
        QVERIFY(!midnight->property("selected").toBool());

        rig.find<QPushButton>(u"themePickerDoneButton"_s)->click();
        QTRY_VERIFY(!rig.find<ThemePickerDialog>(u"themePickerDialog"_s));
    }

    void consentChoiceIsStoredThenApplied()
    {
        // Account 1 starts with analytics consent off. The dialog's boxes are compared with the
        // server's stored state, read separately through the same client.
        Rig rig(u"1.4.2"_s, 1);
        QVERIFY(!rig.analytics->analyticsConsent());
        startDetached(rig.flow->_showConsentSettings(rig.screen));
        QTRY_VERIFY(rig.find<ConsentDialog>(u"consentDialog"_s));
        auto* analytics = rig.find<QCheckBox>(u"consentAnalyticsCheck"_s);
        auto* marketing = rig.find<QCheckBox>(u"consentMarketingCheck"_s);
        const ConsentState before = test::runTask(rig.fixture.client->getConsent());
        QCOMPARE(analytics->isChecked(), before.analytics);
        QCOMPARE(marketing->isChecked(), before.marketing);
        analytics->setChecked(true);
        marketing->setChecked(false);
        rig.find<QPushButton>(u"consentSaveButton"_s)->click();
        // Saving passes the new consent to both the analytics and the error-reporting service, and
        // the server then stores analytics on and marketing off.
        QTRY_VERIFY(rig.analytics->analyticsConsent());
        QVERIFY(rig.errorReporting->analyticsConsent());
        const ConsentState after = test::runTask(rig.fixture.client->getConsent());
        QVERIFY(after.analytics);
        QVERIFY(!after.marketing);
    }

    void unreachableServerOffersBothOffAndFailsSilently()
    {
        // Account 0 with a 503 fault injected on the consent endpoint, passing 2 as the count for
        // the read and the save.
        Rig rig(u"1.4.2"_s, 0);
        sandbox::Backoffice::Fault down;
        down.status = 503;
        // The read and the save both fail.
        rig.fixture.backoffice->injectFault(u"/api/auth/consent"_s, 2, down);
        startDetached(rig.flow->_showConsentSettings(rig.screen));
        QTRY_VERIFY(rig.find<ConsentDialog>(u"consentDialog"_s));
        auto* analytics = rig.find<QCheckBox>(u"consentAnalyticsCheck"_s);
        // When the read fails, the dialog still opens, with both boxes off.
        QVERIFY(!analytics->isChecked());
        QVERIFY(!rig.find<QCheckBox>(u"consentMarketingCheck"_s)->isChecked());
        analytics->setChecked(true);
        rig.find<QPushButton>(u"consentSaveButton"_s)->click();
        // Two requests in total: the failed read and the failed save. The dialog closes anyway.
        QTRY_COMPARE(rig.fixture.backoffice->requestCount(u"/api/auth/consent"_s), 2);
        QTRY_VERIFY(!rig.find<ConsentDialog>(u"consentDialog"_s));
        // A later round trip lets the failed save's answer arrive first; nothing changed and
        // nothing was said.
        test::runTask(rig.fixture.client->getConsent());
        QVERIFY(!rig.analytics->analyticsConsent());
        QVERIFY(!rig.errorReporting->analyticsConsent());
        // No notice was raised on the screen for either failure.
        QVERIFY(!Notice::current(rig.screen));
    }

    void cancellingSendsNothing()
    {
        Rig rig;
        startDetached(rig.flow->_showConsentSettings(rig.screen));
        QTRY_VERIFY(rig.find<ConsentDialog>(u"consentDialog"_s));
        // Opening the dialog makes exactly one consent request, the read.
        QCOMPARE(rig.fixture.backoffice->requestCount(u"/api/auth/consent"_s), 1);
        rig.find<QPushButton>(u"consentCloseButton"_s)->click();
        QTRY_VERIFY(!rig.find<ConsentDialog>(u"consentDialog"_s));
        // A later request shows that no save was slipped in before it.
        test::runTask(rig.fixture.client->getConsent());
        QCOMPARE(rig.fixture.backoffice->requestCount(u"/api/auth/consent"_s), 2);
        QVERIFY(!rig.analytics->analyticsConsent());
    }
};

QUIVERLY_TEST_WIDGETS_MAIN(TestSettings)
#include "tst_settings.moc"
