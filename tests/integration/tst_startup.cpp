/*
 * Runs the whole application start-up, from MainWindow::startApp to the first route, against a
 * sandbox backoffice and an in-memory keychain, and checks where the navigator ends. init clears
 * the shared keychain store, builds a fresh fixture, points AppConfig at it and restores the
 * default SessionService limits, which some tests lower through static setters. A test may first
 * store a session with storeSession and inject endpoint faults. runStartup then registers a
 * product page factory that records its arguments in the shared Landing, waits for the route to
 * leave "/" and drains detached work. Tests finally inspect the route, the Landing, the request
 * counts and the keychain.
 */
#include "backoffice_fixture.h"
#include "base/app_config.h"
#include "base/service_locator.h"
#include "gui/app/app_initializer.h"
#include "gui/app/app_services.h"
#include "gui/app/main_window.h"
#include "gui/common/navigator.h"
#include "session/session_service.h"
#include "storage/secure_storage_keys.h"
#include "telemetry/error_reporting_service.h"
#include "widgets_test_support.h"

#include <QLabel>

using namespace quiverly;
using test::BackofficeFixture;

namespace
{

// Records the product page factory's call. reached stays false when the start-up never built the
// product page. The tests read an empty schema or crm as the start-up having passed none.
struct Landing {
    bool reached = false;
    std::optional<FieldSchema> schema;
    std::optional<QJsonObject> crm;
};

} // namespace

// The whole start-up against the sandbox: the registry's own client, the memory keychain.
class TestStartup : public QObject
{
    Q_OBJECT

    std::unique_ptr<BackofficeFixture> m_fixture;
    // The factory lambda holds its own copy of this pointer, so the Landing lives as long as the
    // registered factory, whatever happens to the AppServices. init replaces it for each test.
    std::shared_ptr<Landing> m_landing;

    // Valid only between init and cleanup, because cleanup resets m_fixture.
    BackofficeFixture& f() { return *m_fixture; }

    // Signs in through a client sharing the application's keychain, as an earlier run would have.
    void storeSession(int account)
    {
        // A separate client over the same MemoryKeychain::sharedStore(), so the tokens its login
        // writes are the ones the application reads at start-up.
        auto earlier = std::make_shared<BackendApiClient>(
            f().server.baseUrl(), f().nam, std::make_unique<MemoryKeychain>(MemoryKeychain::sharedStore()));
        // runTask blocks until the login finishes, so the session is stored before runStartup
        // begins.
        test::runTask(earlier->login(BackofficeFixture::email(account), BackofficeFixture::password(account), false));
    }

    // The result of qWaitFor is ignored. A start-up that never leaves "/" within 10 s returns "/"
    // here, and the caller's QCOMPARE reports it.
    QString runStartup()
    {
        // Registers into the process-wide ServiceLocator singleton, which is why
        // storedSessionStaysWithItsServer calls test::resetServices before a second start-up.
        AppServices services(ServiceLocator::instance());
        // Replaces the real product page with a plain label, so the test only observes what the
        // start-up hands over.
        services.setProductPageFactory([landing = m_landing](auto schema, auto crm) {
            landing->reached = true;
            landing->schema = schema;
            landing->crm = crm;
            return new QLabel(QStringLiteral("product page"));
        });
        MainWindow window;
        // Routes come from the services just configured and must be set before startApp, which
        // navigates.
        window.setRoutes(services);
        window.startApp();
        static_cast<void>(
            QTest::qWaitFor([&window] { return window.navigator()->currentRoute() != QStringLiteral("/"); }, 10000));
        // The start-up's own requests (the session start for analytics) end before its services go.
        test::finishDetachedWork(1000, "when a start-up ended");
        return window.navigator()->currentRoute();
    }

private Q_SLOTS:
    // Switches the application to the memory keychain once, for every test in the class.
    void initTestCase() { test::useMemoryKeychain(); }

    void init()
    {
        // Clearing the shared store first keeps a session stored by an earlier test from reaching
        // this one.
        QUIVERLY_FAIL_ON_WARNINGS();
        MemoryKeychain::sharedStore()->clear();
        m_fixture = std::make_unique<BackofficeFixture>();
        AppConfig::setBackendUrl(f().server.baseUrl());
        SessionService::setStartupRequestTimeoutMs(SessionService::kStartupRequestTimeoutMs);
        SessionService::setStartupDeadlineMs(SessionService::kStartupDeadlineMs);
        m_landing = std::make_shared<Landing>();
    }

    void cleanup()
    {
        // Services registered by the start-up are dropped while the fixture's server and network
        // manager still exist.
        test::resetServices();
        m_fixture.reset();
    }

    // With nothing stored, start-up goes straight to sign-in: no /api/auth/me request is made and
    // no product page is built.
    void withoutSessionGoesToSignIn()
    {
        QCOMPARE(runStartup(), QStringLiteral("/login"));
        QCOMPARE(f().backoffice->requestCount(QStringLiteral("/api/auth/me")), 0);
        QVERIFY(!m_landing->reached);
    }

    void storedSessionLandsOnProductPage()
    {
        // Account 0 has a CRM and a field schema. The start-up should load both, respect hidden
        // fields and start error reporting.
        storeSession(0);
        QCOMPARE(runStartup(), QStringLiteral("/home"));
        QVERIFY(m_landing->reached);
        QVERIFY(m_landing->schema);
        QVERIFY(m_landing->schema->contains(QStringLiteral("uom_id")));
        QVERIFY(!m_landing->schema->contains(QStringLiteral("company_id"))); // hidden field
        QCOMPARE(m_landing->crm->value(u"crmType").toString(), QStringLiteral("odoo"));
        // The administrator accepted analytics: the session start reaches the server.
        QTRY_COMPARE(f().backoffice->storedAnalyticsEvents().size(), 1);
        auto reporter = ServiceLocator::instance().get<ErrorReportingService>();
        QVERIFY(reporter->isRunning());
        QVERIFY(reporter->environment());
        QVERIFY(MemoryKeychain::sharedStore()->contains(keys::kAccessToken.toString()));
    }

    // A session belongs to the server that issued it: a start against another server neither
    // sends it nor removes it.
    void storedSessionStaysWithItsServer()
    {
        // The session was issued by f()'s server, and the start-up targets a second fixture. No
        // authorized request may reach it, and the token must survive. Pointing back at f() then
        // reaches /home, which proves the kept session still works.
        storeSession(0);
        BackofficeFixture other;
        AppConfig::setBackendUrl(other.server.baseUrl());
        QCOMPARE(runStartup(), QStringLiteral("/login"));
        QCOMPARE(other.backoffice->authorizedRequestCount(), 0);
        QVERIFY(!m_landing->reached);
        QVERIFY(MemoryKeychain::sharedStore()->contains(keys::kAccessToken.toString()));

        test::resetServices();
        AppConfig::setBackendUrl(f().server.baseUrl());
        QCOMPARE(runStartup(), QStringLiteral("/home"));
        QVERIFY(m_landing->reached);
    }

    void companyWithoutCrmLoadsNothing()
    {
        // Account 3's company has no CRM, so neither the field schema nor the connection info is
        // requested, and the page gets neither.
        storeSession(3);
        QCOMPARE(runStartup(), QStringLiteral("/home"));
        QVERIFY(!m_landing->schema);
        QVERIFY(!m_landing->crm);
        QCOMPARE(f().backoffice->requestCount(QStringLiteral("/api/config/fields")), 0);
        QCOMPARE(f().backoffice->requestCount(QStringLiteral("/api/config/crm/connection-info")), 0);
    }

    void failingSchemaAndCrmStillOpenTheProductPage()
    {
        storeSession(0);
        // Each start-up request may take 300 ms. The fields endpoint is delayed 3000 ms, so it
        // times out. The connection-info answer is one the start-up does not turn into CRM info.
        // Both failures still lead to /home, with the session kept.
        SessionService::setStartupRequestTimeoutMs(300);
        sandbox::Backoffice::Fault slow;
        slow.delayMs = 3000;
        f().backoffice->injectFault(QStringLiteral("/api/config/fields"), 1, slow);
        sandbox::Backoffice::Fault broken;
        broken.status = 200;
        broken.body = "{\"configured\":true,\"connectionInfo\":\"odoo\"}";
        f().backoffice->injectFault(QStringLiteral("/api/config/crm/connection-info"), 1, broken);
        QCOMPARE(runStartup(), QStringLiteral("/home"));
        QVERIFY(!m_landing->schema);
        QVERIFY(!m_landing->crm);
        QVERIFY(MemoryKeychain::sharedStore()->contains(keys::kAccessToken.toString()));
    }

    // A refused user request followed by a renewal that does not answer ends at the one deadline of
    // the sequence, not after the renewal's own limit and another request.
    void slowRenewalEndsAtTheStartupDeadline()
    {
        storeSession(0);
        // The whole start-up sequence gets 1000 ms. /api/auth/me answers 401 once and the refresh
        // stalls 25 s, so the start-up must give up at the 1000 ms deadline, well inside
        // runStartup's 10 s wait, after exactly one refresh request.
        SessionService::setStartupDeadlineMs(1000);
        sandbox::Backoffice::Fault refused;
        refused.status = 401;
        refused.body = "{\"message\":\"Token expired\"}";
        f().backoffice->injectFault(QStringLiteral("/api/auth/me"), 1, refused);
        sandbox::Backoffice::Fault stalled;
        stalled.delayMs = 25'000;
        f().backoffice->injectFault(QStringLiteral("/api/auth/token/refresh"), 1, stalled);
        QCOMPARE(runStartup(), QStringLiteral("/login"));
        QCOMPARE(f().backoffice->requestCount(QStringLiteral("/api/auth/token/refresh")), 1);
        QVERIFY(!m_landing->reached);
    }

    // Two rows: an immediate 500, or no status and a 3000 ms delay against the 300 ms per-request
    // limit set in the test.
    void refusedOrSlowUserRequestClearsTheSession_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("server error") << 500 << 0;
        QTest::newRow("slow") << 0 << 3000;
    }

    void refusedOrSlowUserRequestClearsTheSession()
    {
        QFETCH(int, status);
        QFETCH(int, delayMs);
        // Either failure of the user request ends at sign-in and removes the stored token and
        // e-mail, unlike the wrong-server case, which keeps them.
        storeSession(0);
        SessionService::setStartupRequestTimeoutMs(300);
        sandbox::Backoffice::Fault fault;
        fault.status = status;
        fault.body = "{\"message\":\"down\"}";
        fault.delayMs = delayMs;
        f().backoffice->injectFault(QStringLiteral("/api/auth/me"), 1, fault);
        QCOMPARE(runStartup(), QStringLiteral("/login"));
        QVERIFY(!m_landing->reached);
        QVERIFY(!MemoryKeychain::sharedStore()->contains(keys::kAccessToken.toString()));
        QVERIFY(!MemoryKeychain::sharedStore()->contains(keys::kUserEmail.toString()));
    }
};

// Uses the widgets variant of the test main, since MainWindow and QLabel need a widget
// application.
QUIVERLY_TEST_WIDGETS_MAIN(TestStartup)
#include "tst_startup.moc"
