/*
 * Exercises the error-reporting service: its queue, which keeps the newest fifty records; the
 * length limits on each field; consent gating for info and usage reports; and the stripping of
 * queries, fragments and user names from addresses. Tests that pass nullptr use only the queue.
 * The others get a client, sign-in and fault injection from BackofficeFixture. A flush empties the
 * queue when it starts, and a failed upload puts its records back after those queued in the
 * meantime, trimmed to fifty. flushBeforeExit runs under a time limit and tells whether it
 * finished.
 */
#include "backoffice_fixture.h"
#include "base/error_hooks.h"
#include "telemetry/error_reporting_service.h"

#include <QDateTime>

using namespace quiverly;
using test::BackofficeFixture;

class TestErrorReporting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void queueKeepsTheNewestFifty()
    {
        // 51 reports into a queue capped at fifty drop the first one, leaving reports 2 through
        // 51.
        ErrorReportingService service(nullptr);
        for (int i = 1; i <= 51; ++i) {
            service.reportError(std::nullopt, QStringLiteral("report %1").arg(i), QStringLiteral("error"));
        }
        QCOMPARE(service.queue().size(), 50);
        QCOMPARE(service.queue().first().value(u"message").toString(), QStringLiteral("report 2"));
        QCOMPARE(service.queue().last().value(u"message").toString(), QStringLiteral("report 51"));
    }

    void recordShapeAndLimits_data()
    {
        QTest::addColumn<int>("messageLength");
        QTest::addColumn<int>("storedLength");
        // A 1000-character message is kept whole; one of 1001 is cut to 1000.
        QTest::newRow("1000") << 1000 << 1000;
        QTest::newRow("1001") << 1001 << 1000;
    }

    void recordShapeAndLimits()
    {
        QFETCH(int, messageLength);
        QFETCH(int, storedLength);
        ErrorReportingService service(nullptr);
        // The context of 600 characters is cut to 500 and the stack trace of 10001 to 10000. The
        // fourth argument is the one stored as stackTrace.
        service.reportError(
            QString(600, u'c'), QString(messageLength, u'm'), QStringLiteral("warning"), QString(10001, u's'));
        const QJsonObject record = service.queue().first();
        QCOMPARE(record.value(u"source").toString(), QStringLiteral("desktop"));
        QCOMPARE(record.value(u"severity").toString(), QStringLiteral("warning"));
        QCOMPARE(record.value(u"message").toString().size(), storedLength);
        QCOMPARE(record.value(u"stackTrace").toString().size(), 10000);
        QCOMPARE(record.value(u"context").toString().size(), 500);
        // Before init the environment is an empty object.
        QCOMPARE(record.value(u"environment").toObject(), QJsonObject()); // before init
        const QString timestamp = record.value(u"metadata").toObject().value(u"timestamp").toString();
        QVERIFY(QDateTime::fromString(timestamp, Qt::ISODateWithMs).isValid());
        // The timestamp must parse as ISO with milliseconds and must not end in 'Z'.
        QVERIFY(!timestamp.endsWith(u'Z'));

        // After init, each new record's environment names one of the three platforms and has a
        // locale.
        service.init();
        service.reportError(std::nullopt, QStringLiteral("after init"), QStringLiteral("error"));
        const QJsonObject environment = service.queue().last().value(u"environment").toObject();
        QVERIFY(QStringList({QStringLiteral("macos"), QStringLiteral("linux"), QStringLiteral("windows")})
                    .contains(environment.value(u"platform").toString()));
        QVERIFY(environment.contains(u"locale"));
        // A report made without a context or a stack trace has no such keys at all, not even empty
        // ones.
        QVERIFY(!service.queue().last().contains(u"context"));
        QVERIFY(!service.queue().last().contains(u"stackTrace"));
    }

    void infoNeedsConsent()
    {
        // Consent starts off, so an info report is dropped until consent is given.
        ErrorReportingService service(nullptr);
        service.reportError(std::nullopt, QStringLiteral("extraction ok"), QStringLiteral("info"));
        QVERIFY(service.queue().isEmpty());
        service.setAnalyticsConsent(true);
        service.reportError(std::nullopt, QStringLiteral("extraction ok"), QStringLiteral("info"));
        QCOMPARE(service.queue().size(), 1);
    }

    // Reports of use (an extraction's outcome) wait for consent whatever their severity, and no
    // report carries an address's query, fragment or user name.
    void usageReportsNeedConsentAndAddressesAreCut()
    {
        ErrorReportingService service(nullptr);
        // The hook forwards context, message and severity to the service; the fourth argument is
        // ignored.
        ErrorHooks::setReporter([&service](const QString& context, const QString& message, const QString& severity,
                                    const QString&) { service.reportError(context, message, severity); });
        service.setAnalyticsConsent(false);
        // This warning is dropped while consent is off, unlike the plain warning in
        // recordShapeAndLimits.
        ErrorHooks::report(QStringLiteral("url=https://shop.example/p?q=1"), QStringLiteral("AI extraction failed"),
            QStringLiteral("warning"));
        QVERIFY(service.queue().isEmpty());
        service.setAnalyticsConsent(true);
        // Both the context and the message have their user names, queries and fragments removed,
        // as the expected strings show.
        ErrorHooks::report(QStringLiteral("url=https://ann:pw@shop.example/p/oak?session=abc#reviews"),
            QStringLiteral("Fetching https://shop.example/x?token=t1 and http://127.0.0.1:8765/shop/a?b=c failed"),
            QStringLiteral("warning"));
        // The hook captures this local service by reference, so it is cleared before the service
        // goes out of scope. Consent is reset as well.
        ErrorHooks::setReporter({});
        service.setAnalyticsConsent(false);
        QCOMPARE(service.queue().size(), 1);
        const QJsonObject record = service.queue().first();
        QCOMPARE(record.value(u"context").toString(), QStringLiteral("url=https://shop.example/p/oak"));
        QCOMPARE(record.value(u"message").toString(),
            QStringLiteral("Fetching https://shop.example/x and http://127.0.0.1:8765/shop/a failed"));
    }

    void flushUploadsOnlyWhenSignedIn()
    {
        BackofficeFixture f;
        ErrorReportingService service(f.client);
        service.reportError(QStringLiteral("ctx"), QStringLiteral("boom"), QStringLiteral("error"));
        // Before sign-in, the flush keeps the record and sends no request.
        test::runTask(service.flush());
        QCOMPARE(service.queue().size(), 1);
        QCOMPARE(f.backoffice->requestCount(QStringLiteral("/api/error-reports")), 0);

        // After sign-in the same flush uploads the record and empties the queue.
        f.signIn(0);
        test::runTask(service.flush());
        QVERIFY(service.queue().isEmpty());
        const QJsonArray stored = f.backoffice->storedErrorReports();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.at(0).toObject().value(u"message").toString(), QStringLiteral("boom"));
    }

    void failedUploadKeepsNewReportsFirst()
    {
        BackofficeFixture f;
        f.signIn(0);
        ErrorReportingService service(f.client);
        for (int i = 0; i < 40; ++i) {
            service.reportError(std::nullopt, QStringLiteral("old %1").arg(i), QStringLiteral("error"));
        }
        sandbox::Backoffice::Fault fault;
        fault.status = 500;
        fault.body = "{\"message\":\"down\"}";
        fault.delayMs = 300;
        // Only the next upload fails, with a 500 status after 300 ms, so the flush below is still
        // waiting when the new reports arrive.
        f.backoffice->injectFault(QStringLiteral("/api/error-reports"), 1, fault);
        auto flushing = service.flush();
        // Starting the flush has already taken all forty records out of the queue.
        QVERIFY(service.queue().isEmpty());
        for (int i = 0; i < 20; ++i) {
            service.reportError(std::nullopt, QStringLiteral("new %1").arg(i), QStringLiteral("error"));
        }
        test::runTask(std::move(flushing));
        // The failed upload puts its forty records back after the twenty new ones, and the cap at
        // fifty keeps "old 0" to "old 29" and drops "old 30" to "old 39".
        QCOMPARE(service.queue().size(), 50);
        QCOMPARE(service.queue().at(0).value(u"message").toString(), QStringLiteral("new 0"));
        QCOMPARE(service.queue().at(19).value(u"message").toString(), QStringLiteral("new 19"));
        QCOMPARE(service.queue().at(20).value(u"message").toString(), QStringLiteral("old 0"));
        QCOMPARE(service.queue().at(49).value(u"message").toString(), QStringLiteral("old 29"));
    }

    // Closing the application: the event loop has ended, so the flush runs its own, bounded.
    void flushBeforeExitSendsAndReturns()
    {
        BackofficeFixture f;
        f.signIn(0);
        ErrorReportingService service(f.client);
        service.start();
        service.reportError(std::nullopt, QStringLiteral("on the way out"), QStringLiteral("error"));
        // Within five seconds the flush finishes and returns true, and the service stops running.
        QVERIFY(service.flushBeforeExit(std::chrono::seconds(5)));
        QVERIFY(!service.isRunning());
        QCOMPARE(f.backoffice->storedErrorReports().size(), 1);

        // A server that does not answer in time does not hold the exit.
        sandbox::Backoffice::Fault slow;
        slow.delayMs = 2000;
        // A 2000 ms delay against a 200 ms limit makes flushBeforeExit give up and return false.
        f.backoffice->injectFault(QStringLiteral("/api/error-reports"), 1, slow);
        service.reportError(std::nullopt, QStringLiteral("late"), QStringLiteral("error"));
        QVERIFY(!service.flushBeforeExit(std::chrono::milliseconds(200)));
    }

    void startStopAndDispose()
    {
        BackofficeFixture f;
        f.signIn(0);
        auto service = std::make_unique<ErrorReportingService>(f.client);
        service->start();
        QVERIFY(service->isRunning());
        // Stopping does not prevent reporting: the critical report is still queued.
        service->stop();
        QVERIFY(!service->isRunning());
        service->reportError(std::nullopt, QStringLiteral("last words"), QStringLiteral("critical"));
        service->dispose();
        // The service is destroyed right after dispose, yet QTRY waits for the backoffice to store
        // the record that dispose's flush sent.
        service.reset(); // the flush started by dispose outlives the service
        QTRY_COMPARE(f.backoffice->storedErrorReports().size(), 1);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestErrorReporting)
#include "tst_error_reporting.moc"
