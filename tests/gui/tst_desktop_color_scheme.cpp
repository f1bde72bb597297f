// The desktop's light or dark preference through the XDG desktop portal, with a fake portal on the
// test's own session bus: read at start (portals with ReadOne, and older ones with Read only, whose
// answer is wrapped twice), followed live, and followed by the theme only while the user chose
// "System".
#include "gui/app/desktop_color_scheme.h"
#include "test_support.h"
#include "theme/theme_provider.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusVariant>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

// Name of the second bus connection that owns the fake portal's service and object; cleanup drops
// the connection by this name, so that the next init's connectToBus makes a fresh one rather than
// getting the old one back.
const QString kPortalConnection = u"fake-portal"_s;

} // namespace

// The portal's Settings interface as desktops publish it, holding one value.
class FakePortal final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    // The value both read methods and the signal report. The rows map 1 to dark, 2 to light and 0
    // to no preference.
    uint scheme = 0;
    // When false, ReadOne answers with an UnknownMethod error, so the client has to fall back to
    // Read.
    bool hasReadOne = true;

    // Stores the value before emitting, so a Read or ReadOne made after the signal returns the
    // same value the signal carried.
    void change(uint value)
    {
        scheme = value;
        Q_EMIT SettingChanged(u"org.freedesktop.appearance"_s, u"color-scheme"_s, QDBusVariant(value));
    }

public Q_SLOTS:
    QDBusVariant ReadOne(const QString& group, const QString& key)
    {
        if (!hasReadOne) {
            // sendErrorReply from QDBusContext makes the caller receive this error, and the empty
            // value returned below is not what it sees.
            sendErrorReply(QDBusError::UnknownMethod, u"No such method 'ReadOne'"_s);
            return {};
        }
        // known has already sent the NotFound error when this fails.
        if (!known(group, key)) {
            return {};
        }
        return QDBusVariant(scheme);
    }
    // The older form: the value inside a second variant.
    QDBusVariant Read(const QString& group, const QString& key)
    {
        if (!known(group, key)) {
            return {};
        }
        // The value is wrapped in a second variant, which the client must unwrap twice.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

Q_SIGNALS:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    // Any group and key other than appearance and color-scheme gets the portal's NotFound error
    // and false.
    bool known(const QString& group, const QString& key)
    {
        if (group == u"org.freedesktop.appearance" && key == u"color-scheme") {
            return true;
        }
        sendErrorReply(u"org.freedesktop.portal.Error.NotFound"_s, u"Requested setting not found"_s);
        return false;
    }
};

class TestDesktopColorScheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QUIVERLY_FAIL_ON_WARNINGS();
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the test runs in a D-Bus session of its own");
        // Connects to the test's session bus under its own name, so the portal's service is owned
        // by a connection other than the default one the code under test uses.
        m_portalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, kPortalConnection));
        m_portal = std::make_unique<FakePortal>();
        // The object is registered before the service name, so it can answer from the moment the
        // name appears on the bus.
        QVERIFY(m_portalBus->registerObject(DesktopColorScheme::kPath.toString(), m_portal.get(),
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(m_portalBus->registerService(DesktopColorScheme::kService.toString()));
    }

    void cleanup()
    {
        // Undoes init in reverse order: the name first, then the object, before the portal is
        // deleted.
        m_portalBus->unregisterService(DesktopColorScheme::kService.toString());
        m_portalBus->unregisterObject(DesktopColorScheme::kPath.toString());
        m_portal.reset();
        m_portalBus.reset();
        QDBusConnection::disconnectFromBus(kPortalConnection);
    }

    void readsThePreference_data()
    {
        QTest::addColumn<bool>("hasReadOne");
        QTest::addColumn<uint>("scheme");
        // Empty for scheme 0, where the desktop states no preference.
        QTest::addColumn<std::optional<bool>>("prefersDark");
        QTest::newRow("dark") << true << 1U << std::optional<bool>(true);
        QTest::newRow("light") << true << 2U << std::optional<bool>(false);
        QTest::newRow("no preference") << true << 0U << std::optional<bool>();
        QTest::newRow("older portal, dark") << false << 1U << std::optional<bool>(true);
        QTest::newRow("older portal, light") << false << 2U << std::optional<bool>(false);
    }

    void readsThePreference()
    {
        QFETCH(bool, hasReadOne);
        QFETCH(uint, scheme);
        QFETCH(std::optional<bool>, prefersDark);
        m_portal->hasReadOne = hasReadOne;
        m_portal->scheme = scheme;
        DesktopColorScheme desktop;
        QSignalSpy changed(&desktop, &DesktopColorScheme::changed);
        desktop.start();
        // The answer arrives asynchronously after start, so the test waits for changed, which is
        // also emitted when there is no preference.
        QVERIFY(changed.wait());
        QCOMPARE(desktop.prefersDark(), prefersDark);
    }

    // "System" follows the desktop live; a theme the user picked does not move with it.
    void theSystemThemeFollowsTheDesktop()
    {
        QTemporaryDir dir;
        // The settings live in a temporary folder, so the user's own preferences are not touched.
        QSettings settings(dir.filePath(u"prefs.ini"_s), QSettings::IniFormat);
        settings.setValue(u"app_theme"_s, u"system"_s);
        ThemeProvider theme(&settings);
        QVERIFY(theme.followsSystem());
        m_portal->scheme = 1;
        DesktopColorScheme desktop;
        // The test wires the desktop to the theme; the theme decides whether to use the value.
        connect(&desktop, &DesktopColorScheme::changed, &theme,
            [&theme, &desktop] { theme.setSystemPrefersDark(desktop.prefersDark()); });
        desktop.start();
        // QTRY because the first read is asynchronous; scheme 1 (dark) gives midnight.
        QTRY_COMPARE(theme.themeType(), AppThemeType::midnight);

        m_portal->change(2); // the desktop switches to light
        QTRY_COMPARE(theme.themeType(), AppThemeType::mocha);
        m_portal->change(1);
        QTRY_COMPARE(theme.themeType(), AppThemeType::midnight);

        theme.setTheme(AppThemeType::ocean); // the user's own choice
        QVERIFY(!theme.followsSystem());
        QCOMPARE(settings.value(u"app_theme"_s).toString(), u"ocean"_s);
        // The spy is made after setTheme, so it counts only the change below.
        QSignalSpy desktopChanged(&desktop, &DesktopColorScheme::changed);
        m_portal->change(2);
        // Waiting for the desktop's signal makes sure the lambda has already passed light to the
        // theme, so the comparison shows the theme ignored it.
        QVERIFY(desktopChanged.wait());
        QCOMPARE(theme.themeType(), AppThemeType::ocean);

        theme.followSystem();
        // followSystem applies the last preference it was given (light, from the change above) at
        // once, without a new signal, and stores "system" again.
        QCOMPARE(theme.themeType(), AppThemeType::mocha);
        QCOMPARE(settings.value(u"app_theme"_s).toString(), u"system"_s);
    }

private:
    std::unique_ptr<QDBusConnection> m_portalBus;
    std::unique_ptr<FakePortal> m_portal;
};

QUIVERLY_TEST_CORE_MAIN(TestDesktopColorScheme)
#include "tst_desktop_color_scheme.moc"
