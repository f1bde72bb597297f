/*
 * Tests the analytics service against a sandboxed backoffice. The tests cover four behaviours:
 * reading the analytics consent flag from the consent endpoint, sending session_start only once
 * consent is given, building the environment object, and only logging a failed track call. Each
 * test builds a fresh fixture and signs in where a request is made. It then drives the service's
 * coroutines to completion with runTask and checks the events the sandbox stored, the consent flag
 * or the captured log.
 */
#include "backoffice_fixture.h"
#include "telemetry/analytics_service.h"

using namespace quiverly;
using test::BackofficeFixture;

class TestAnalytics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    // Only a JSON boolean true counts as accepted. The string "true", a body without the consent
    // object, and an HTML body that is not JSON at all are all expected to read as false.
    void consentReading_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("accepted") << QByteArray("{\"consent\":{\"analytics\":{\"accepted\":true}}}") << true;
        QTest::newRow("text true") << QByteArray("{\"consent\":{\"analytics\":{\"accepted\":\"true\"}}}") << false;
        QTest::newRow("no consent") << QByteArray("{\"consentRequired\":true}") << false;
        QTest::newRow("html") << QByteArray("<html></html>") << false;
    }

    void consentReading()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        BackofficeFixture f;
        f.signIn(0);
        AnalyticsService service(f.client);
        // Seeds the opposite of the expected value, so the final comparison proves fetchConsent
        // overwrote the stored flag rather than leaving it as it was.
        service.setAnalyticsConsent(!accepted);
        sandbox::Backoffice::Fault fault;
        fault.status = 200;
        fault.body = body;
        // The fault answers the next single request to the consent path with status 200 and the
        // row's body, so the service parses exactly that body.
        f.backoffice->injectFault(QStringLiteral("/api/auth/consent"), 1, fault);
        QCOMPARE(test::runTask(service.fetchConsent()), accepted);
        QCOMPARE(service.analyticsConsent(), accepted);
    }

    void sessionStartOnlyWithConsent()
    {
        BackofficeFixture f;
        f.signIn(1); // has not accepted analytics
        int versionReads = 0;
        // Counts calls to the version callback. Two session starts below must read it only once,
        // so the service is expected to keep the first result.
        AnalyticsService service(f.client, [&versionReads] {
            ++versionReads;
            return std::optional<AppVersionInfo>(AppVersionInfo{QStringLiteral("1.4.2"), QStringLiteral("17")});
        });
        QVERIFY(!test::runTask(service.fetchConsent()));
        // Without consent, trackSessionStart sends nothing, which the zero count of stored events
        // confirms.
        test::runTask(service.trackSessionStart());
        QCOMPARE(f.backoffice->storedAnalyticsEvents().size(), 0);

        service.setAnalyticsConsent(true);
        // Two calls store two events, so repeated session starts are not merged. The version is
        // still read only once.
        test::runTask(service.trackSessionStart());
        test::runTask(service.trackSessionStart());
        const QJsonArray events = f.backoffice->storedAnalyticsEvents();
        QCOMPARE(events.size(), 2);
        const QJsonObject event = events.at(0).toObject();
        QCOMPARE(event.value(u"event").toString(), QStringLiteral("session_start"));
        QCOMPARE(event.value(u"metadata").toObject(), QJsonObject());
        QCOMPARE(event.value(u"source").toString(), QStringLiteral("desktop"));
        QCOMPARE(event.value(u"environment").toObject().value(u"appVersion").toString(), QStringLiteral("1.4.2"));
        QCOMPARE(event.value(u"environment").toObject().value(u"buildNumber").toString(), QStringLiteral("17"));
        QCOMPARE(versionReads, 1);
    }

    void environmentWithoutVersion()
    {
        // A null client suffices because environment() is built without a request. With no
        // version, only locale and platform remain; QJsonObject::keys returns them sorted, hence
        // this order.
        AnalyticsService service(nullptr, [] { return std::optional<AppVersionInfo>(); });
        const QJsonObject environment = service.environment();
        QCOMPARE(environment.keys(), (QStringList{QStringLiteral("locale"), QStringLiteral("platform")}));
    }

    void failedSendIsOnlyLogged()
    {
        BackofficeFixture f;
        f.signIn(0);
        AnalyticsService service(f.client);
        service.setAnalyticsConsent(true);
        sandbox::Backoffice::Fault fault;
        fault.status = 503;
        // The next track request gets status 503. The test expects trackSessionStart to finish
        // without throwing and to log a line naming the event.
        f.backoffice->injectFault(QStringLiteral("/api/analytics/track"), 1, fault);
        test::LogCapture capture;
        test::runTask(service.trackSessionStart());
        QVERIFY(capture.contains(QStringLiteral("Failed to track session_start: ")));
    }
};

QUIVERLY_TEST_CORE_MAIN(TestAnalytics)
#include "tst_analytics.moc"
