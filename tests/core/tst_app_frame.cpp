/*
 * Tests the application frame's error reporting, detached coroutine tasks and startup
 * configuration. init installs a reporter that appends each call to m_reports, and cleanup removes
 * it, so every test sees only the reports its own actions caused. Detached tasks, toolkit messages
 * and the hook functions are checked against that reporter. The backend URL is then checked across
 * default, environment and command-line sources, and the command-line parser is checked for flags
 * and positional arguments.
 */
#include "base/app_config.h"
#include "base/command_line.h"
#include "base/detached.h"
#include "base/error_hooks.h"
#include "test_support.h"

#include <QCoroTimer>

using namespace quiverly;

namespace
{

// Holds the four strings the reporter receives, in the same order, so each test can check one
// field of each report.
struct Report {
    QString context, message, severity, stack;
};

// Waits one timer tick before throwing, so the exception comes from a resumed coroutine after
// startDetached has already returned, not from the caller's stack.
QCoro::Task<> failLater()
{
    QTimer timer;
    timer.start(1);
    co_await timer;
    throw AppException(QStringLiteral("boom"));
}

// Sets "done" on finished before returning 42, so the test can wait for the task to end whether or
// not the result callback runs.
QCoro::Task<int> answerLater(QObject* finished)
{
    QTimer timer;
    timer.start(1);
    co_await timer;
    finished->setProperty("done", true);
    co_return 42;
}

} // namespace

class TestAppFrame : public QObject
{
    Q_OBJECT

    QList<Report> m_reports;

private Q_SLOTS:
    void init()
    {
        QUIVERLY_FAIL_ON_WARNINGS();
        m_reports.clear();
        ErrorHooks::setReporter([this](const QString& c, const QString& m, const QString& s, const QString& st) {
            m_reports.append({c, m, s, st});
        });
    }
    void cleanup() { ErrorHooks::setReporter({}); }

    void detachedTaskFailureReachesTheReporter()
    {
        // The exception surfaces only once the timer fires, so QTRY keeps the event loop running
        // until one report arrives, wrapped as "Exception: boom" under the uncaught async error
        // context.
        startDetached(failLater());
        QTRY_COMPARE(m_reports.size(), 1);
        QCOMPARE(m_reports[0].context, QStringLiteral("Uncaught async error"));
        QCOMPARE(m_reports[0].message, QStringLiteral("Exception: boom"));
        QCOMPARE(m_reports[0].severity, QStringLiteral("error"));
    }

    // Work bound to an owner hands its result over only while the owner lives.
    void boundWorkSkipsAGoneOwner()
    {
        QObject finished;
        int received = 0;
        auto owner = std::make_unique<QObject>();
        startDetached(owner.get(), answerLater(&finished), [&received](int value) { received = value; });
        QTRY_VERIFY(finished.property("done").toBool());
        QCOMPARE(received, 42);

        finished.setProperty("done", false);
        received = 0;
        startDetached(owner.get(), answerLater(&finished), [&received](int value) { received = value; });
        // The owner is destroyed while the task is still waiting. The task still finishes and sets
        // done, but its result must not reach the callback.
        owner.reset();
        QTRY_VERIFY(finished.property("done").toBool());
        // Gives any queued delivery of the result one more turn of the event loop before asserting
        // that received stayed 0.
        QCoreApplication::processEvents();
        QCOMPARE(received, 0);

        auto failing = std::make_unique<QObject>();
        bool called = false;
        // A bound task that throws is still reported once, and its success callback is never
        // called.
        startDetached(failing.get(), failLater(), [&called] { called = true; });
        QTRY_COMPARE(m_reports.size(), 1);
        QVERIFY(!called);
    }

    void toolkitCriticalIsReportedAsCritical()
    {
        ErrorHooks::installToolkitMessageHook();
        // Declares the one message this test expects to be logged, so the fail-on-warnings guard
        // from init does not fail the test.
        QTest::ignoreMessage(QtWarningMsg, "layout went wrong");
        qCritical("layout went wrong");
        // Compared at once without QTRY, so the hook is expected to hand the critical message to
        // the reporter synchronously.
        QCOMPARE(m_reports.size(), 1);
        QCOMPARE(m_reports[0].message, QStringLiteral("layout went wrong"));
        QCOMPARE(m_reports[0].severity, QStringLiteral("critical"));
    }

    void hooksNeverThrowAndWorkWithoutReporter()
    {
        // The test passes only if neither report call lets the reporter's exception escape. After
        // the reporter is cleared, reporting must still be a plain no-op.
        ErrorHooks::setReporter([](const QString&, const QString&, const QString&, const QString&) {
            throw std::runtime_error("reporter failed");
        });
        ErrorHooks::reportZoneError(QStringLiteral("e"));
        ErrorHooks::reportInterfaceError(QString(), QStringLiteral("e"));
        ErrorHooks::setReporter({});
        QVERIFY(!ErrorHooks::hasReporter());
        ErrorHooks::reportZoneError(QStringLiteral("e"));
    }

    void configPrecedence_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default") << QStringList() << QByteArray() << QStringLiteral(QUIVERLY_DEFAULT_BACKEND_URL);
        QTest::newRow("environment") << QStringList() << QByteArray("http://env.example/") << "http://env.example";
        QTest::newRow("command line wins") << QStringList{QStringLiteral("--backend"), QStringLiteral("http://cli")}
                                           << QByteArray("http://env.example") << "http://cli";
        QTest::newRow("--name=value") << QStringList{QStringLiteral("--backend=http://eq")} << QByteArray()
                                      << "http://eq";
        // The toolkit's own options and a callback address around it leave the option readable.
        QTest::newRow("among toolkit options")
            << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--backend"),
                   QStringLiteral("http://cli"), QStringLiteral("quiverly://auth/callback?code=1")}
            << QByteArray() << "http://cli";
        QTest::newRow("missing value") << QStringList{QStringLiteral("--backend")} << QByteArray("http://env.example")
                                       << "http://env.example";
    }
    void commandLineKeepsCallbacksAndFlags()
    {
        // The list starts with the program name, as in argv. "-style fusion" is a toolkit option
        // pair, the callback URL lands in positional, and "--version" sets version but not help.
        const CommandLine line = CommandLine::parse({QStringLiteral("quiverly"), QStringLiteral("-style"),
            QStringLiteral("fusion"), QStringLiteral("quiverly://auth/callback?code=1"), QStringLiteral("--version")});
        QVERIFY(line.version);
        QVERIFY(!line.help);
        QVERIFY(line.positional.contains(QStringLiteral("quiverly://auth/callback?code=1")));
    }

    void configPrecedence()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, environment);
        QFETCH(QString, expected);
        // AppConfig holds static state, so the URL is reset first to keep an earlier row's value
        // from leaking into this one.
        AppConfig::setBackendUrl(QStringLiteral(QUIVERLY_DEFAULT_BACKEND_URL));
        if (environment.isEmpty()) {
            qunsetenv("QUIVERLY_BACKEND_URL");
        } else {
            qputenv("QUIVERLY_BACKEND_URL", environment);
        }
        // The program name is prepended because initialize takes the whole argv, and the rows list
        // only the arguments after it.
        AppConfig::initialize(QStringList{QStringLiteral("quiverly")} + arguments);
        QCOMPARE(AppConfig::backendUrl(), expected);
        // Clears the variable again so later tests never see this row's environment.
        qunsetenv("QUIVERLY_BACKEND_URL");
    }
};

QUIVERLY_TEST_CORE_MAIN(TestAppFrame)
#include "tst_app_frame.moc"
