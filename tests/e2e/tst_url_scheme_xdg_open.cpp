// The installed desktop entry as the default handler of quiverly:// addresses: a sign-in callback
// opened with xdg-open reaches the application already running (X server and D-Bus session of the
// test's own), and the running window's X11 class is the one the entry announces.
#include "installed_tree.h"
#include "test_support.h"

#include <QRegularExpression>

using namespace quiverly;

namespace
{

constexpr int kWaitMs = 30'000;
// The running instance's log line for each address another process hands over.
const QString kHandedOver = QStringLiteral("Sign-in callback handed over by another instance");
// Nothing listens there: start-up fails fast and the application shows its sign-in screen.
const QString kUnreachableBackend = QStringLiteral("http://127.0.0.1:9");

} // namespace

class TestUrlSchemeXdgOpen : public QObject
{
    Q_OBJECT

private:
    test::InstalledTree m_tree;
    QProcessEnvironment m_env;
    QProcess m_app;
    QString m_appOutput;

    QString desktopId() const { return test::InstalledTree::appId() + QStringLiteral(".desktop"); }

    int handedOverCount() const { return int(m_appOutput.count(kHandedOver)); }

    // Every top-level window's X11 class, as xwininfo lists it ("instance" "Class").
    static QString windowTree()
    {
        QString output;
        test::runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, &output);
        return output;
    }

private Q_SLOTS:
    void initTestCase()
    {
        for (const char* tool : {"xdg-open", "xdg-mime"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                QSKIP(qPrintable(
                    QStringLiteral("%1 is not installed (xdg-utils, scripts/install-deps)").arg(QLatin1String(tool))));
            }
        }
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            QSKIP("needs an X server: run under run-in-session.sh --xvfb");
        }
        QVERIFY2(m_tree.install(), qPrintable(m_tree.error()));

        // A desktop of the test's own: the installed prefix is where desktop entries are looked up,
        // and the user's choices (mimeapps.list) go to a private folder.
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_tree.scratch(QStringLiteral("data")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_tree.scratch(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_DATA_DIRS"),
            m_tree.path(QStringLiteral("share")) + QStringLiteral(":/usr/local/share:/usr/share"));
        m_env.insert(QStringLiteral("PATH"),
            m_tree.path(QStringLiteral("bin")) + QLatin1Char(':') + m_env.value(QStringLiteral("PATH")));
        m_env.insert(QStringLiteral("QUIVERLY_BACKEND_URL"), kUnreachableBackend);
        m_env.insert(QStringLiteral("QUIVERLY_KEYCHAIN"), QStringLiteral("memory"));
        m_env.insert(QStringLiteral("QT_LOGGING_RULES"),
            QStringLiteral("default.debug=true;quiverly.*.debug=true;qt.qpa.*=false"));
        m_env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        m_env.remove(QStringLiteral("BROWSER"));
        QVERIFY(QDir().mkpath(m_env.value(QStringLiteral("XDG_DATA_HOME"))));
        QVERIFY(QDir().mkpath(m_env.value(QStringLiteral("XDG_CONFIG_HOME"))));

        QString output;
        QCOMPARE(
            test::runTool(QStringLiteral("xdg-mime"),
                {QStringLiteral("default"), desktopId(), QStringLiteral("x-scheme-handler/quiverly")}, &output, m_env),
            0);
        QCOMPARE(test::runTool(QStringLiteral("xdg-mime"),
                     {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/quiverly")},
                     &output, m_env),
            0);
        QCOMPARE(output.trimmed(), desktopId());

        // The instance already running, started as the menu starts it.
        m_app.setProcessEnvironment(m_env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        connect(&m_app, &QProcess::readyReadStandardOutput, this,
            [this] { m_appOutput += QString::fromLocal8Bit(m_app.readAllStandardOutput()); });
        m_app.start(m_tree.path(QStringLiteral("bin/quiverly")), {});
        QVERIFY2(m_app.waitForStarted(kWaitMs), qPrintable(m_app.errorString()));
        const QString socket = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/quiverly.sock");
        QTRY_VERIFY2_WITH_TIMEOUT(
            QFileInfo::exists(socket) || m_app.state() == QProcess::NotRunning, qPrintable(m_appOutput), kWaitMs);
        QVERIFY2(m_app.state() == QProcess::Running, qPrintable(m_appOutput));
    }

    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void cleanupTestCase()
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(kWaitMs)) {
                m_app.kill();
                m_app.waitForFinished();
            }
        }
    }

    void windowClassIsTheEntrysStartupClass()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) {
            QSKIP("xwininfo is not installed (x11-utils, scripts/install-deps)");
        }
        const QString wmClass = m_tree.desktopEntryValue(QStringLiteral("StartupWMClass"));
        QVERIFY(!wmClass.isEmpty());
        const QRegularExpression classOfWindow(
            QStringLiteral("\\(\"[^\"]*\" \"%1\"\\)").arg(QRegularExpression::escape(wmClass)));
        QTRY_VERIFY2_WITH_TIMEOUT(windowTree().contains(classOfWindow), qPrintable(windowTree()), kWaitMs);
    }

    void xdgOpenReachesTheRunningInstance_data()
    {
        QTest::addColumn<QString>("address");
        // Characters that a shell would act on, as providers send them.
        QTest::newRow("code and state") << QStringLiteral(
            "quiverly://auth/callback?code=4%2F0AbC-d_e.f~g&state=Zx9%2Bq_-r&scope=email+profile");
        QTest::newRow("provider refusal") << QStringLiteral(
            "quiverly://auth/callback?error=access_denied&error_description=User%20cancelled&state=s1");
    }

    void xdgOpenReachesTheRunningInstance()
    {
        QFETCH(QString, address);
        const int before = handedOverCount();
        QString output;
        // xdg-open runs the entry's command, which hands the address over and ends.
        QVERIFY2(test::runTool(QStringLiteral("xdg-open"), {address}, &output, m_env) == 0, qPrintable(output));
        QTRY_COMPARE_WITH_TIMEOUT(handedOverCount(), before + 1, kWaitMs);
        QCOMPARE(m_app.state(), QProcess::Running);
    }
};

QUIVERLY_TEST_MAIN(TestUrlSchemeXdgOpen)
#include "tst_url_scheme_xdg_open.moc"
