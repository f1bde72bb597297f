// The self-diagnosis: each part's check reports "ok" on a machine that has the part and says what
// is wrong, and what to install or set, on one that lacks it; the command line prints every part
// and fails when a needed one is missing.
#include "gui/help/diagnostics.h"
#include "gui/help/diagnostics_p.h"
#include "sandbox_server.h"
#include "test_support.h"
#include "widgets_test_support.h"

#include <QFile>
#include <QLibraryInfo>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <functional>

using namespace quiverly;
using namespace Qt::StringLiterals;
using Status = DiagnosticResult::Status;

// Registers Status as a metatype so it can be a column of the data table.
Q_DECLARE_METATYPE(quiverly::DiagnosticResult::Status)

namespace
{

// The machines the rows run on.
struct Machine {
    // The sandbox back-office and the network manager its check uses; the rows reach both through
    // machine().
    sandbox::SandboxServer backoffice;
    QNetworkAccessManager network;
    QTemporaryDir dir;
    // An X display that accepts connections over TCP (127.0.0.1:<displayNumber>).
    QTcpServer display;
    int displayNumber = -1;
    // A port nobody listens on.
    quint16 closedPort = 0;

    // Returns false when the back-office, the temporary folder, a display port or a free port
    // cannot be had.
    bool start()
    {
        if (!backoffice.start(0) || !dir.isValid()) {
            return false;
        }
        // Tries displays 40 to 99 on TCP port 6000 plus the number, and keeps the first one that
        // can be listened on; for example, a free port 6040 gives displayNumber 40.
        for (int number = 40; number < 100 && displayNumber < 0; ++number) {
            if (display.listen(QHostAddress::LocalHost, quint16(6000 + number))) {
                displayNumber = number;
            }
        }
        // Asks the system for any free port and closes it again, so closedPort names a port with
        // no listener.
        QTcpServer closed;
        if (!closed.listen(QHostAddress::LocalHost, 0)) {
            return false;
        }
        closedPort = closed.serverPort();
        closed.close();
        return displayNumber >= 0;
    }
};

// Made by initTestCase and dropped by cleanupTestCase, while the application object exists.
std::unique_ptr<Machine>& theMachine()
{
    // Held in a function static and filled by initTestCase, so the Machine is made and destroyed
    // while the application object exists.
    static std::unique_ptr<Machine> instance;
    return instance;
}

Machine& machine()
{
    // Valid only between initTestCase and cleanupTestCase; before or after that the pointer is
    // null.
    return *theMachine();
}

QProcessEnvironment environment(const QList<std::pair<QString, QString>>& values)
{
    // Builds an environment from the given pairs alone, without the process's own variables, so
    // each platform row sees only what it lists.
    QProcessEnvironment env;
    for (const auto& [name, value] : values) {
        env.insert(name, value);
    }
    return env;
}

QString plugins()
{
    // The plugin folder of the Qt this test runs with, where the real platform plugins are found.
    return QLibraryInfo::path(QLibraryInfo::PluginsPath);
}

SecretServiceState secretService(bool bus, bool running, bool activatable, std::optional<bool> locked)
{
    SecretServiceState state;
    state.sessionBus = bus;
    state.running = running;
    state.activatable = activatable;
    state.defaultCollectionLocked = locked;
    return state;
}

TlsState tls(bool supported, qsizetype authorities)
{
    // Backend and version are fixed; the rows vary only support and the number of authorities.
    return TlsState{supported, u"openssl"_s, u"OpenSSL 3.0.11"_s, authorities};
}

struct Row {
    const char* name;
    // Called once per run, so each row gets a fresh check; the lambda runs at that point, after
    // initTestCase, which is why it can read machine().
    std::function<std::unique_ptr<DiagnosticCheck>()> make;
    Status status;
    // Compared with contains, so a few words that only this case produces are enough.
    QString detail; // a part of the detail that tells the case apart
    QString warning; // a logged warning the row expects, as a pattern
};

const QList<Row>& rows()
{
    // Built once on first use; the data function and the test function index the same list.
    static const QList<Row> list = {
        // The platform plugin and the display.
        {"platform: xcb with a display",
            [] {
                const QString display = u"127.0.0.1:%1"_s.arg(machine().displayNumber);
                return std::make_unique<PlatformCheck>(environment({{u"DISPLAY"_s, display}}), plugins());
            },
            Status::ok, u"xcb, display 127.0.0.1:"_s, {}},
        {"platform: no display", [] { return std::make_unique<PlatformCheck>(environment({}), plugins()); },
            Status::failed, u"DISPLAY is not set"_s, {}},
        {"platform: display not running",
            [] {
                // One past the number the loop chose, where this test does not listen, so the
                // connection is refused.
                const QString display = u"127.0.0.1:%1"_s.arg(machine().displayNumber + 1);
                return std::make_unique<PlatformCheck>(environment({{u"DISPLAY"_s, display}}), plugins());
            },
            Status::failed, u"cannot connect to display"_s, {}},
        {"platform: plugin missing",
            [] {
                // A plugin folder under the temporary directory that does not exist, so no
                // platform plugin can be found.
                return std::make_unique<PlatformCheck>(
                    environment({{u"DISPLAY"_s, u":0"_s}}), machine().dir.filePath(u"no-plugins"_s));
            },
            Status::failed, u"platform plugin is missing"_s, {}},
        {"platform: wayland plugin missing",
            [] {
                // The platform list starts with wayland and no plugins exist, so the check points
                // to the wayland package.
                return std::make_unique<PlatformCheck>(
                    environment({{u"QT_QPA_PLATFORM"_s, u"wayland;xcb"_s}}), machine().dir.filePath(u"no-plugins"_s));
            },
            Status::failed, u"install qt6-wayland"_s, {}},
        {"platform: offscreen",
            [] {
                return std::make_unique<PlatformCheck>(
                    environment({{u"QT_QPA_PLATFORM"_s, u"offscreen"_s}}), plugins());
            },
            Status::warning, u"no window is shown"_s, {}},
        // The SQLite driver of the drafts.
        {"sqlite: driver present", [] { return std::make_unique<SqliteCheck>(); }, Status::ok, u"QSQLITE, SQLite 3."_s,
            {}},
        {"sqlite: driver missing", [] { return std::make_unique<SqliteCheck>(u"QNOSUCHDRIVER"_s); }, Status::failed,
            u"install libqt6sql6-sqlite"_s, {}},
        // The keychain.
        {"keychain: unlocked",
            [] {
                // The arguments are session bus, running, activatable and whether the default
                // collection is locked.
                return std::make_unique<KeychainCheck>([] { return secretService(true, true, false, false); }, false);
            },
            Status::ok, u"default keyring unlocked"_s, {}},
        {"keychain: started on demand",
            [] {
                // Not running but activatable, with the lock state unknown.
                return std::make_unique<KeychainCheck>(
                    [] { return secretService(true, false, true, std::nullopt); }, false);
            },
            Status::ok, u"started by the session bus"_s, {}},
        {"keychain: locked",
            [] {
                return std::make_unique<KeychainCheck>([] { return secretService(true, true, false, true); }, false);
            },
            Status::warning, u"default keyring locked"_s, {}},
        {"keychain: no Secret Service",
            [] {
                // Neither running nor activatable, so the check suggests installing a keyring.
                return std::make_unique<KeychainCheck>(
                    [] { return secretService(true, false, false, std::nullopt); }, false);
            },
            Status::failed, u"install gnome-keyring"_s, {}},
        {"keychain: no session bus",
            [] {
                return std::make_unique<KeychainCheck>(
                    [] { return secretService(false, false, false, std::nullopt); }, false);
            },
            Status::failed, u"no D-Bus session bus"_s, {}},
        {"keychain: memory mode",
            [] { return std::make_unique<KeychainCheck>([] { return SecretServiceState{}; }, true); }, Status::warning,
            u"QUIVERLY_KEYCHAIN=memory"_s, {}},
        // The browser engine module.
        // (Its ok case runs in the program itself, below: the engine started in this process would
        // outlive the test's application object.)
        {"browser engine: module missing",
            [] {
                // The only place it searches holds no module, so loading fails and logs a warning,
                // which the row lists for everyPart to ignore.
                return std::make_unique<BrowserEngineCheck>(
                    QStringList{machine().dir.filePath(u"nowhere/quiverly-webview"_s)});
            },
            Status::failed, u"reinstall the quiverly package"_s, u"browser engine module could not be loaded"_s},
        // The folders.
        {"folders: writable",
            [] {
                return std::make_unique<FoldersCheck>(
                    machine().dir.filePath(u"config/Quiverly"_s), machine().dir.filePath(u"data/Quiverly"_s));
            },
            Status::ok, u"writable"_s, {}},
        {"folders: data folder cannot be made",
            [] {
                // A plain file named a-file, so a data folder at a-file/Quiverly cannot be made;
                // the file stays on disk after the QFile goes.
                QFile blocker(machine().dir.filePath(u"a-file"_s));
                static_cast<void>(blocker.open(QIODevice::WriteOnly));
                return std::make_unique<FoldersCheck>(
                    machine().dir.filePath(u"config/Quiverly"_s), machine().dir.filePath(u"a-file/Quiverly"_s));
            },
            Status::failed, u"the data folder"_s, {}},
        // TLS.
        {"tls: this machine's", [] { return std::make_unique<TlsCheck>(); }, Status::ok,
            u"trusted certificate authorities"_s, {}},
        {"tls: no library", [] { return std::make_unique<TlsCheck>([] { return tls(false, 0); }); }, Status::failed,
            u"install libssl3"_s, {}},
        {"tls: no certificate authorities", [] { return std::make_unique<TlsCheck>([] { return tls(true, 0); }); },
            Status::failed, u"install ca-certificates"_s, {}},
        // The back-office.
        {"back-office: reachable",
            [] { return std::make_unique<BackofficeCheck>(machine().backoffice.baseUrl(), &machine().network); },
            Status::ok, u"reachable, latest application version"_s, {}},
        {"back-office: not listening",
            [] {
                // The port start found free and closed, so the connection is refused and the check
                // reports a warning.
                return std::make_unique<BackofficeCheck>(
                    u"http://127.0.0.1:%1"_s.arg(machine().closedPort), &machine().network);
            },
            Status::warning, u"is not reachable"_s, {}},
        {"back-office: another server",
            [] {
                // A path under the sandbox back-office that this row expects to answer HTTP 404, a
                // warning and not a failure.
                return std::make_unique<BackofficeCheck>(
                    machine().backoffice.baseUrl() + u"/elsewhere"_s, &machine().network);
            },
            Status::warning, u"answers HTTP 404"_s, {}},
        {"back-office: not a web address",
            [] { return std::make_unique<BackofficeCheck>(u"ftp://office.example"_s, &machine().network); },
            Status::failed, u"set --backend URL or QUIVERLY_BACKEND_URL"_s, {}},
        // The clipboard.
        {"clipboard: X11", [] { return std::make_unique<ClipboardCheck>(u"xcb"_s); }, Status::ok,
            u"changes in other programs are announced"_s, {}},
        {"clipboard: no desktop clipboard", [] { return std::make_unique<ClipboardCheck>(u"offscreen"_s); },
            Status::warning, u"no desktop clipboard"_s, {}},
        // How the clipboard is watched, as decided at start-up; what to do when only with the focus.
        {"clipboard: data-control",
            [] { return std::make_unique<ClipboardCheck>(u"wayland"_s, ClipboardMode::dataControlWlr); }, Status::ok,
            u"data-control (wlr-data-control-unstable-v1): the compositor announces every copy"_s, {}},
        {"clipboard: XWayland", [] { return std::make_unique<ClipboardCheck>(u"xcb"_s, ClipboardMode::xwayland); },
            Status::ok, u"X11 (XWayland), xcb, "_s, {}},
        {"clipboard: focus only",
            [] { return std::make_unique<ClipboardCheck>(u"wayland"_s, ClipboardMode::focusOnly); }, Status::warning,
            u"focus only: copies made in other programs are seen once Quiverly's window has the focus. To see them in "
            u"the background, install Xwayland"_s,
            {}},
    };
    return list;
}

// A check that gives a fixed result.
class Known final : public DiagnosticCheck
{
public:
    explicit Known(DiagnosticResult result)
        : m_result(std::move(result))
    {
    }
    // Finishes at once with the stored result, so the report test depends on no real part.
    QCoro::Task<DiagnosticResult> run() override { co_return m_result; }

private:
    DiagnosticResult m_result;
};

} // namespace

class TestDiagnostics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Made here and not at static initialisation, since the servers and the network manager
        // need the application object.
        theMachine() = std::make_unique<Machine>();
        QVERIFY(machine().start());
    }
    void cleanupTestCase() { theMachine().reset(); }
    // Any warning a row does not expect fails it.
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void everyPart_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<Status>("status");
        for (int i = 0; i < rows().size(); ++i) {
            // The row index is passed, not the Row itself, since the check factory cannot be a
            // table value.
            QTest::newRow(rows().at(i).name) << i << rows().at(i).status;
        }
    }

    void everyPart()
    {
        QFETCH(int, row);
        QFETCH(Status, status);
        const Row& definition = rows().at(row);
        // Set before the check runs, so its expected warning is not counted by the
        // fail-on-warnings setting.
        if (!definition.warning.isEmpty()) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(definition.warning));
        }
        // Runs the check's coroutine to its end, for at most 60 seconds.
        const DiagnosticResult result = test::runTask(definition.make()->run(), 60'000);
        // The message shows the actual detail when it lacks the expected words.
        QVERIFY2(result.detail.contains(definition.detail), qPrintable(result.detail));
        QCOMPARE(result.status, status);
        QVERIFY(!result.part.isEmpty());
    }

    void reportHasOneLinePerPartAndFailsOnlyOnAMissingPart()
    {
        Diagnostics::Checks checks;
        checks.push_back(std::make_unique<Known>(DiagnosticResult{u"SQLite driver"_s, Status::ok, u"QSQLITE"_s}));
        checks.push_back(std::make_unique<Known>(DiagnosticResult{u"Back-office"_s, Status::warning, u"down"_s}));
        QList<DiagnosticResult> results = test::runTask(Diagnostics::run(std::move(checks)));
        // A warning alone leaves the exit code at 0.
        QCOMPARE(Diagnostics::exitCode(results), 0);
        QStringList lines = Diagnostics::format(results).split(u'\n', Qt::SkipEmptyParts);
        // A header line starting with the program's name, then one line per result.
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(0).startsWith(u"Quiverly "));
        // An ok result puts its detail in parentheses; the warning below and the failure later use
        // a colon.
        QCOMPARE(lines.at(1), u"SQLite driver: ok (QSQLITE)"_s);
        QCOMPARE(lines.at(2), u"Back-office: warning: down"_s);

        results.append(DiagnosticResult{u"Keychain"_s, Status::failed, u"install gnome-keyring"_s});
        // One failed part is enough to make the exit code 1.
        QCOMPARE(Diagnostics::exitCode(results), 1);
        QVERIFY(Diagnostics::format(results).endsWith(u"Keychain: FAILED: install gnome-keyring\n"));
    }

    // The program itself, without a display: the other parts are still checked, and it fails.
    void commandLineWithoutADisplay()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without display variables and a session bus address, the platform and keychain parts
        // have nothing to connect to.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"}) {
            env.remove(QString::fromLatin1(name));
        }
        // Home, config and data folders under the temporary directory, so the folders check writes
        // nowhere else.
        env.insert(u"HOME"_s, machine().dir.filePath(u"home"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, machine().dir.filePath(u"home/config"_s));
        env.insert(u"XDG_DATA_HOME"_s, machine().dir.filePath(u"home/data"_s));
        // Points the program at the sandbox back-office running in this test process.
        env.insert(u"QUIVERLY_BACKEND_URL"_s, machine().backoffice.baseUrl());
        QProcess program;
        program.setProcessEnvironment(env);
        // Waited for with the event loop running: the back-office it asks is in this process.
        QSignalSpy finished(&program, &QProcess::finished);
        program.start(QStringLiteral(QUIVERLY_EXECUTABLE), {u"--diagnose"_s});
        // Allows the program up to two minutes, with this process's event loop serving the
        // back-office meanwhile.
        QVERIFY(finished.wait(120'000));
        const QString output = QString::fromUtf8(program.readAllStandardOutput());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QStringList lines = output.split(u'\n', Qt::SkipEmptyParts);
        // Nine lines in all, the header first, so the line at index 1 is the first part's.
        QCOMPARE(lines.size(), 9);
        QVERIFY(lines.at(1).startsWith(u"Platform plugin and display: FAILED: no display"));
        QVERIFY2(output.contains(u"SQLite driver (drafts): ok"), qPrintable(output));
        // The browser engine is checked in the program, since an engine started in the test
        // process would outlive its application object.
        QVERIFY2(output.contains(u"Browser engine module: ok (version "), qPrintable(output));
        QVERIFY2(output.contains(u"read the built-in page"), qPrintable(output));
        QVERIFY2(output.contains(u"Back-office: ok"), qPrintable(output));
        // With no display, the program's clipboard part reports the offscreen platform as a
        // warning.
        QVERIFY2(output.contains(u"Clipboard: warning: the offscreen platform"), qPrintable(output));
    }
};

QUIVERLY_TEST_WIDGETS_MAIN(TestDiagnostics)
#include "tst_diagnostics.moc"
