// The direct CRM connection of the product page: the connection check, the CRM sign-in form and
// its flows, against the in-process sandbox and its Odoo emulator.
#include "auth/url_opener.h"
#include "base/app_config.h"
#include "base/detached.h"
#include "crm/crm_connector.h"
#include "crm/direct_connections.h"
#include "crm/odoo_direct_service.h"
#include "crm/shopify_direct_service.h"
#include "gui/common/notice.h"
#include "gui/common/spinner.h"
#include "gui/crm/crm_login_form.h"
#include "gui/product/product_form.h"
#include "l10n/app_localizations.h"
#include "net/network_access.h"
#include "odoo_routes.h"
#include "product/product_repository.h"
#include "product_page_rig.h"
#include "scripted_browser.h"
#include "shopify_routes.h"
#include "storage/secure_storage_keys.h"
#include "widgets_test_support.h"

#include <QCoroSignal>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>

using namespace quiverly;
using namespace Qt::StringLiterals;
using sandbox::OdooEmulator;
using test::runTask;

namespace
{

// One required text field, enough for the product page to build its form from.
const char* const kSchema = "[{\"name\":\"name\",\"label\":\"Product Name\",\"type\":\"char\",\"required\":true}]";

// A shop connection whose answer the test decides.
class FakeShop final : public ShopConnection
{
public:
    // A shop is accepted only when it holds a token and was built with accepted true; after
    // clearAccessToken it reports no token.
    explicit FakeShop(std::optional<QString> token, bool accepted)
        : m_token(std::move(token))
        , m_accepted(accepted)
    {
    }
    bool hasAccessToken() const override { return m_token.has_value(); }
    QCoro::Task<bool> validateCredentials() override { co_return m_token.has_value() && m_accepted; }
    void clearAccessToken() override { m_token.reset(); }
    std::shared_ptr<ProductRepository> repository() override { return nullptr; }

private:
    std::optional<QString> m_token;
    bool m_accepted;
};

// Holds a shop's answer about its token until the test gives it.
class Gate final : public QObject
{
    Q_OBJECT

public:
    // The answer is stored before opened is emitted, so a check resumed by the signal reads this
    // answer and not the previous one.
    void open(CredentialCheck check)
    {
        answer = std::move(check);
        Q_EMIT opened();
    }
    CredentialCheck answer;

Q_SIGNALS:
    void opened();
};

// Unlike FakeShop, its credential check waits at the gate, so a test can hold a check half-way
// while other work runs.
class GatedShop final : public ShopConnection
{
public:
    GatedShop(std::optional<QString> token, std::shared_ptr<Gate> gate)
        : m_token(std::move(token))
        , m_gate(std::move(gate))
    {
    }
    bool hasAccessToken() const override { return m_token.has_value(); }
    QCoro::Task<bool> validateCredentials() override
    {
        const CredentialCheck check = co_await checkCredentials();
        co_return check.isAccepted();
    }
    QCoro::Task<CredentialCheck> checkCredentials() override
    {
        // A local copy of the shared pointer keeps the gate alive while the coroutine is
        // suspended, even if the shop object goes away first.
        const std::shared_ptr<Gate> gate = m_gate;
        // Resumes on the next opened signal only; an answer given before this point is not seen.
        co_await qCoro(gate.get(), &Gate::opened);
        co_return gate->answer;
    }
    void clearAccessToken() override { m_token.reset(); }
    std::shared_ptr<ProductRepository> repository() override { return nullptr; }

private:
    std::optional<QString> m_token;
    std::shared_ptr<Gate> m_gate;
};

// Runs one check and stores its result; connector and result are held by shared pointer, so both
// stay alive while the task runs detached.
QCoro::Task<> checkInto(
    std::shared_ptr<CrmConnector> connector, QJsonObject info, std::shared_ptr<std::optional<CrmCheckResult>> result)
{
    *result = co_await connector->checkCrmCredentials(info);
}

// An address where nothing listens.
QString closedOrigin()
{
    // Port 0 lets the system pick a free port; once the server is closed nothing listens there, so
    // a request to it gets no connection.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const QString origin = u"http://127.0.0.1:%1"_s.arg(probe.serverPort());
    probe.close();
    return origin;
}

// Short enough for a test, long enough for a loopback answer.
constexpr int kShortTimeoutMs = 400;

// Records the addresses the page would open.
class RecordingOpener final : public UrlOpener
{
public:
    // Records the address and reports success without opening anything.
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

// Holds a signed-in back-office fixture with the page services registered, the secure storage
// taken from the service locator, and a main window in which a product page can be opened.
struct CrmRig {
    CrmRig()
    {
        // Signing in comes first; the page services are registered after it.
        fixture.signIn();
        clipboardService = test::registerPageServices(fixture, clipboard);
        storage = ServiceLocator::instance().get<SecureStorageService>();
        // Polling is stopped so the clipboard plays no part in these tests.
        clipboardService->findChild<QTimer*>(u"clipboardPollingTimer"_s)->stop();
    }

    QString odooUrl() const { return fixture.server.baseUrl() + u"/odoo"_s; }
    QJsonObject odooInfo() const
    {
        // The description a back-office gives for an Odoo CRM on the sandbox: type, address and
        // database name.
        return {{u"crmType"_s, u"odoo"_s}, {u"url"_s, odooUrl()}, {u"dbName"_s, OdooEmulator::kDatabase.toString()}};
    }
    QJsonObject shopInfo() const
    {
        // The description of the emulated shop: domain, client id and the callback address the
        // sign-in returns to.
        return {{u"crmType"_s, u"shopify"_s}, {u"shopDomain"_s, sandbox::ShopifyEmulator::kShopDomain.toString()},
            {u"clientId"_s, sandbox::ShopifyEmulator::kClientId.toString()},
            {u"oauthCallbackUrl"_s, u"quiverly://shopify/callback"_s}};
    }
    void storeCrm(const QString& key, const QString& url)
    {
        // The address is a parameter so a test can store one that differs from the described
        // address.
        runTask(storage->saveCrmCredentials(key, OdooEmulator::kDatabase.toString(), u"2"_s, url));
    }
    std::shared_ptr<CrmConnector> connector()
    {
        // A fresh connector for each call, over the same storage and the shared network access
        // manager.
        return std::make_shared<CrmConnector>(storage, sharedNetworkAccessManager());
    }

    ProductPage* openPage(const std::optional<QJsonObject>& info)
    {
        window.resize(1280, 800);
        window.show();
        // A plain widget is pushed first under the login route and the page after it under home,
        // so the navigator holds two entries.
        window.navigator()->push(new QWidget, u"/login"_s);
        // page is a QPointer, so it turns null if the page is deleted.
        page = new ProductPage(test::pageServices(), test::schemaFromJson(kSchema), info);
        window.navigator()->push(page, u"/home"_s);
        return page;
    }
    // Null when the page shows no CRM form or a widget of another type; the tests use this to
    // check whether the form is shown.
    CrmLoginForm* crmForm() const { return qobject_cast<CrmLoginForm*>(page->form()->crmForm()); }

    // Declared first, so it is built before the other members and destroyed last; window comes
    // after the services and storage, so it is destroyed before them.
    test::BackofficeFixture fixture;
    std::shared_ptr<test::FakeSystemClipboard> clipboard = std::make_shared<test::FakeSystemClipboard>();
    std::shared_ptr<ClipboardService> clipboardService;
    std::shared_ptr<SecureStorageService> storage;
    MainWindow window;
    QPointer<ProductPage> page;
};

} // namespace

class TestCrmLogin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    void cleanup()
    {
        // The shop factory and shop origin are process-wide settings; resetting them keeps one
        // test's overrides from reaching the next.
        setShopConnectionFactory({});
        AppConfig::setShopifyOrigin(std::nullopt);
        test::resetServices();
    }

    void errorMessagesLoseTypeNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Across the rows, names ending in Exception are dropped together with their colon and
        // space, the second one inside a nested message too, while HttpError stays.
        QTest::newRow("sign-in") << u"OdooApiKeyException: Invalid username or password."_s
                                 << u"Invalid username or password."_s;
        QTest::newRow("plain error") << u"Exception: Shopify store domain not configured"_s
                                     << u"Shopify store domain not configured"_s;
        QTest::newRow("nested") << u"Exception: Error during JSON-RPC call: Exception: RPC error: Access Denied"_s
                                << u"Error during JSON-RPC call: RPC error: Access Denied"_s;
        QTest::newRow("other markers stay") << u"HttpError: POST /web/session/authenticate failed"_s
                                            << u"HttpError: POST /web/session/authenticate failed"_s;
    }

    void errorMessagesLoseTypeNames()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(CrmConnector::stripExceptionMarkers(text), shown);
    }

    // The check's four steps, each with credentials the server accepts and refuses.
    void connectionCheck_data()
    {
        // Rows are numbered by the check's step: 1 registered Odoo, 2 registered shop, 3 stored
        // Odoo, 4 stored shop; crmStoredAfter and shopStoredAfter say whether each key survives
        // the check.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("crmStoredAfter");
        QTest::addColumn<bool>("shopStoredAfter");

        QTest::newRow("1 registered Odoo accepted") << u"odoo-registered"_s << true << true << false;
        QTest::newRow("1 registered Odoo refused") << u"odoo-registered-stale"_s << false << false << false;
        QTest::newRow("2 registered shop accepted") << u"shop-registered"_s << true << false << true;
        QTest::newRow("2 registered shop refused") << u"shop-registered-refused"_s << false << false << false;
        QTest::newRow("3 stored Odoo accepted") << u"odoo-stored"_s << true << true << false;
        QTest::newRow("3 stored Odoo refused") << u"odoo-stored-stale"_s << false << false << false;
        // A stored Odoo of another server is not valid, yet it stays stored: it is not checked, so
        // nothing refuses it.
        QTest::newRow("3 stored Odoo of another server") << u"odoo-stored-elsewhere"_s << false << true << false;
        QTest::newRow("4 stored shop accepted") << u"shop-stored"_s << true << false << true;
        QTest::newRow("4 stored shop refused") << u"shop-stored-refused"_s << false << false << false;
        // Likewise a stored shop of another domain is left in storage.
        QTest::newRow("4 stored shop of another shop") << u"shop-stored-elsewhere"_s << false << false << true;
    }

    void connectionCheck()
    {
        QFETCH(QString, setup);
        QFETCH(bool, valid);
        QFETCH(bool, crmStoredAfter);
        QFETCH(bool, shopStoredAfter);
        CrmRig rig;
        const QString password = OdooEmulator::demoUser().password;
        const QString db = OdooEmulator::kDatabase.toString();
        // Only setups ending in refused give a shop that rejects its token.
        const bool shopAccepted = !setup.endsWith(u"refused");
        // Each shop connection made during the test is a FakeShop with that answer; the second
        // argument is ignored.
        setShopConnectionFactory([shopAccepted](std::optional<QString> token, QString) {
            return std::make_shared<FakeShop>(std::move(token), shopAccepted);
        });
        if (setup.startsWith(u"odoo-registered")) {
            // stale is any key other than the demo user's password; the stale rows expect the
            // server to refuse it.
            const QString key = setup.endsWith(u"stale") ? u"stale"_s : password;
            rig.storeCrm(key, rig.odooUrl());
            registerOdooDirectService(key, db, u"2"_s, rig.odooUrl());
        } else if (setup.startsWith(u"odoo-stored")) {
            // The matching stored address carries a trailing slash the described one lacks and
            // still counts as the same server; the elsewhere rows store a different host.
            rig.storeCrm(setup.endsWith(u"stale") ? u"stale"_s : password,
                setup.endsWith(u"elsewhere") ? u"http://odoo.example.test"_s : rig.odooUrl() + u"/"_s);
        } else if (setup.startsWith(u"shop-registered")) {
            runTask(rig.storage->saveShopifyCredentials(u"shpat_1"_s, std::nullopt, u"demo.myshopify.com"_s));
            registerShopifyDirectService(u"shpat_1"_s, u"demo.myshopify.com"_s);
        } else {
            runTask(rig.storage->saveShopifyCredentials(u"shpat_1"_s, std::nullopt,
                setup.endsWith(u"elsewhere") ? u"other.myshopify.com"_s : u"demo.myshopify.com"_s));
        }

        // The stored shop is checked only for the shop the back-office describes.
        QJsonObject info = rig.odooInfo();
        if (setup.startsWith(u"shop-stored")) {
            info.insert(u"shopDomain"_s, u"demo.myshopify.com"_s);
        }
        // The result must report connected exactly in the valid rows.
        QCOMPARE(runTask(rig.connector()->checkCrmCredentials(info)).isConnected(), valid);
        QCOMPARE(rig.fixture.stored(keys::kCrmApiKey).has_value(), crmStoredAfter);
        QCOMPARE(rig.fixture.stored(keys::kShopifyAccessToken).has_value(), shopStoredAfter);
        // A registered Odoo service must be signed in exactly when the check succeeded; having
        // none is accepted only for shop rows and the other-server Odoo row.
        if (const auto odoo = registeredOdooDirectService()) {
            QCOMPARE(odoo->isSignedIn(), valid);
            // The check registers the described address as the interface prepares it.
            QCOMPARE(odoo->url(), rig.odooUrl());
        } else {
            QVERIFY(!setup.startsWith(u"odoo") || setup.endsWith(u"elsewhere"));
        }
    }

    // Credentials are removed only when the server refuses them; a server that cannot answer leaves
    // them stored and held, and the check says so.
    void checkKeepsCredentialsUnlessRefused_data()
    {
        // Each failure runs twice, with the credentials held by a registered service and with them
        // only stored; refused marks the failures that must delete them.
        QTest::addColumn<QString>("crm");
        QTest::addColumn<bool>("registered"); // held by the registered service, else only stored
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("refused");

        for (const bool registered : {true, false}) {
            const char* step = registered ? "registered" : "stored";
            // addRow fills %s with registered or stored, giving names such as Odoo stored, HTTP
            // 500.
            QTest::addRow("Odoo %s, HTTP 500", step) << u"odoo"_s << registered << u"http500"_s << false;
            QTest::addRow("Odoo %s, server error", step) << u"odoo"_s << registered << u"rpc"_s << false;
            QTest::addRow("Odoo %s, no connection", step) << u"odoo"_s << registered << u"closed"_s << false;
            QTest::addRow("Odoo %s, access denied", step) << u"odoo"_s << registered << u"denied"_s << true;
            QTest::addRow("shop %s, HTTP 500", step) << u"shop"_s << registered << u"500"_s << false;
            QTest::addRow("shop %s, HTTP 503", step) << u"shop"_s << registered << u"503"_s << false;
            QTest::addRow("shop %s, HTTP 429", step) << u"shop"_s << registered << u"429"_s << false;
            QTest::addRow("shop %s, no connection", step) << u"shop"_s << registered << u"closed"_s << false;
            QTest::addRow("shop %s, HTTP 401", step) << u"shop"_s << registered << u"401"_s << true;
            QTest::addRow("shop %s, HTTP 403", step) << u"shop"_s << registered << u"403"_s << true;
        }
        // Only a registered service's time limit can be shortened.
        QTest::newRow("Odoo registered, time-out") << u"odoo"_s << true << u"timeout"_s << false;
        QTest::newRow("shop registered, time-out") << u"shop"_s << true << u"timeout"_s << false;
    }

    void checkKeepsCredentialsUnlessRefused()
    {
        QFETCH(QString, crm);
        QFETCH(bool, registered);
        QFETCH(QString, failure);
        QFETCH(bool, refused);
        CrmRig rig;
        // The closed rows point at a port where nothing listens, all others at the sandbox server.
        const QString origin = failure == u"closed" ? closedOrigin() : rig.fixture.server.baseUrl();
        QJsonObject info;
        if (crm == u"odoo") {
            const QString url = origin + u"/odoo"_s;
            info = rig.odooInfo();
            info.insert(u"url"_s, url);
            // Only access denied uses a wrong key; the other Odoo failures come from faults
            // injected into the emulator.
            const QString key = failure == u"denied" ? u"stale"_s : OdooEmulator::demoUser().password;
            rig.storeCrm(key, url);
            if (registered) {
                registerOdooDirectService(key, OdooEmulator::kDatabase.toString(), u"2"_s, url);
                // 400 ms instead of the service's own limit, so the timeout rows end quickly.
                registeredOdooDirectService()->setRequestTimeoutMs(kShortTimeoutMs);
            }
            OdooEmulator* odoo = OdooEmulator::of(rig.fixture.server);
            if (failure == u"http500") {
                odoo->injectFault(OdooEmulator::FaultKind::Http500, 1);
            } else if (failure == u"rpc") {
                odoo->injectFault(OdooEmulator::FaultKind::RpcError, 1);
            } else if (failure == u"timeout") {
                odoo->injectFault(OdooEmulator::FaultKind::Timeout, 1);
            }
        } else {
            info = rig.shopInfo();
            // Shop requests go to the sandbox or, in the closed rows, to the dead port.
            AppConfig::setShopifyOrigin(origin + u"/shopify"_s);
            const QString token
                = failure == u"401" ? u"shpat_unknown"_s : sandbox::ShopifyEmulator::developmentAccessToken();
            const QString domain = sandbox::ShopifyEmulator::kShopDomain.toString();
            runTask(rig.storage->saveShopifyCredentials(token, std::nullopt, domain));
            if (registered) {
                registerShopifyDirectService(token, domain);
                registeredShopifyDirectService()->setRequestTimeoutMs(kShortTimeoutMs);
            }
            auto* shop = sandbox::ShopifyEmulator::of(rig.fixture.server);
            sandbox::ShopifyEmulator::Fault fault;
            if (failure == u"429") {
                shop->throttleNextCalls(1);
            } else if (failure == u"timeout") {
                // The answer is held back 10,000 ms, far past the 400 ms limit, so the check gives
                // up first.
                fault.body = R"({"shop":{}})";
                fault.delayMs = 10'000;
                shop->injectFault(1, fault);
            } else if (failure.front().isDigit() && failure != u"401") {
                fault.status = failure.toInt();
                // 403 answers with a missing-scope message, the others with a plain server error.
                fault.body = failure == u"403"
                    ? R"({"errors":"[API] This action requires merchant approval for read_shop scope."})"
                    : R"({"errors":"Internal Server Error"})";
                shop->injectFault(1, fault);
            }
        }

        const CrmCheckResult result = runTask(rig.connector()->checkCrmCredentials(info));
        const QString storedKey = crm == u"odoo" ? keys::kCrmApiKey.toString() : keys::kShopifyAccessToken.toString();
        // Refused credentials are deleted from storage; every other failure leaves them stored.
        QCOMPARE(rig.fixture.stored(storedKey).has_value(), !refused);
        if (refused) {
            QCOMPARE(result.state, CrmCheckResult::State::NotConnected);
        } else {
            // A failure that is not a refusal reports Unreachable with a non-empty problem text
            // stripped of exception type names.
            QCOMPARE(result.state, CrmCheckResult::State::Unreachable);
            QVERIFY(!result.problem.isEmpty());
            QVERIFY2(!result.problem.contains(u"Exception: "_s), qPrintable(result.problem));
        }
        // In the stored rows too a service is registered afterwards, signed in or holding its
        // token unless the credentials were refused.
        if (crm == u"odoo") {
            QVERIFY(registeredOdooDirectService());
            QCOMPARE(registeredOdooDirectService()->isSignedIn(), !refused);
        } else {
            QVERIFY(registeredShopifyDirectService());
            QCOMPARE(registeredShopifyDirectService()->hasAccessToken(), !refused);
        }
    }

    // A check that started before the user signed in again leaves the new credentials alone, even
    // when the server refuses the old ones afterwards.
    void staleCheckLeavesNewCredentials()
    {
        // The old token's check is held at the gate while the user signs in again; when the old
        // token is then refused, the check must report Superseded and leave both the new token and
        // the new connection in place.
        CrmRig rig;
        AppConfig::setShopifyOrigin(rig.fixture.server.baseUrl() + u"/shopify"_s);
        auto gate = std::make_shared<Gate>();
        setShopConnectionFactory([gate](std::optional<QString> token, QString) {
            return std::make_shared<GatedShop>(std::move(token), gate);
        });
        const QString domain = sandbox::ShopifyEmulator::kShopDomain.toString();
        runTask(rig.storage->saveShopifyCredentials(u"shpat_old"_s, std::nullopt, domain));
        registerShopifyDirectService(u"shpat_old"_s, domain);
        auto browser = std::make_shared<test::ScriptedBrowser>(rig.fixture.nam);
        auto connector
            = std::make_shared<CrmConnector>(rig.storage, sharedNetworkAccessManager(), rig.fixture.client, browser);

        auto result = std::make_shared<std::optional<CrmCheckResult>>();
        // Runs detached: the check starts and waits at the gate, letting connectShop below run
        // meanwhile.
        startDetached(checkInto(connector, rig.shopInfo(), result));
        // Signs in again through the scripted browser, storing a token different from shpat_old.
        runTask(connector->connectShop(rig.shopInfo()));
        const std::optional<QString> fresh = rig.fixture.stored(keys::kShopifyAccessToken);
        QVERIFY(fresh && *fresh != u"shpat_old"_s);
        // Kept to compare by identity once the old check has ended.
        const std::shared_ptr<ShopConnection> signedIn = registeredShopConnection();

        // Only now does the old check get its answer, a refusal.
        gate->open(CredentialCheck::refused());
        // QTRY because the detached task resumes through the event loop.
        QTRY_VERIFY(result->has_value());
        QCOMPARE((*result)->state, CrmCheckResult::State::Superseded);
        QCOMPARE(rig.fixture.stored(keys::kShopifyAccessToken), fresh);
        QCOMPARE(registeredShopConnection(), signedIn);
        QVERIFY(signedIn->hasAccessToken());
    }

    // The page says when the CRM could not be reached, keeps the credentials and checks again on
    // request.
    void pageOffersARetryWhenTheCrmCannotBeReached()
    {
        // The injected Http500 makes the page's first check unreachable: a notice appears, the
        // stored key stays, the page is not valid and the CRM form stays.
        CrmRig rig;
        rig.storeCrm(OdooEmulator::demoUser().password, rig.odooUrl());
        OdooEmulator::of(rig.fixture.server)->injectFault(OdooEmulator::FaultKind::Http500, 1);
        ProductPage* page = rig.openPage(rig.odooInfo());
        QTRY_VERIFY(Notice::current(page));
        Notice* notice = Notice::current(page);
        QVERIFY2(notice->text().startsWith(AppLocalizations::of().translate(u"crm_check_unreachable")),
            qPrintable(notice->text()));
        QVERIFY(rig.fixture.stored(keys::kCrmApiKey));
        QVERIFY(!page->crmCredentialsValid());
        QVERIFY(rig.crmForm());

        auto* retry = notice->findChild<QPushButton*>(u"noticeAction"_s);
        QVERIFY(retry);
        QCOMPARE(retry->text(), AppLocalizations::of().translate(u"retry"));
        // The retry's check succeeds, so the page turns valid and drops the CRM form.
        retry->click();
        QTRY_VERIFY(page->crmCredentialsValid());
        QVERIFY(!page->form()->crmForm());
    }

    void startUpRegistersMatchingCredentials()
    {
        CrmRig rig;
        // The stored address is upper-cased and then its scheme put back in lower case, so host
        // and path differ in case from the described one, e.g. the path becomes /ODOO;
        // registration must still match.
        rig.storeCrm(OdooEmulator::demoUser().password, rig.odooUrl().toUpper().replace(u"HTTP"_s, u"http"_s));
        // Registers from stored credentials only; no form is involved.
        runTask(rig.connector()->registerStoredConnection(rig.odooInfo()));
        QVERIFY(registeredOdooDirectService() && registeredOdooDirectService()->isSignedIn());
    }

    // Start-up registers the shop only for the shop the back-office describes.
    void startUpRegistersTheStoredShop_data()
    {
        // A stored domain equal to the described one registers the shop; another domain registers
        // nothing.
        QTest::addColumn<QString>("storedShop");
        QTest::addColumn<bool>("registered");
        QTest::newRow("the described shop") << u"demo.myshopify.com"_s << true;
        QTest::newRow("another shop") << u"other.myshopify.com"_s << false;
    }

    void startUpRegistersTheStoredShop()
    {
        QFETCH(QString, storedShop);
        QFETCH(bool, registered);
        CrmRig rig;
        runTask(rig.storage->saveShopifyCredentials(u"shpat_1"_s, u"write_products"_s, storedShop));
        runTask(rig.connector()->registerStoredConnection(
            QJsonObject{{u"crmType"_s, u"shopify"_s}, {u"shopDomain"_s, u"demo.myshopify.com"_s}}));
        const auto shop = registeredShopifyDirectService();
        QCOMPARE(shop != nullptr, registered);
        if (shop) {
            QCOMPARE(shop->accessToken(), std::optional<QString>(u"shpat_1"_s));
            // The service's base address is built from the stored domain with the admin API path.
            QCOMPARE(shop->baseUrl(), u"https://demo.myshopify.com/admin/api/2024-01"_s);
        }
        // A shop description registers no Odoo service.
        QVERIFY(!registeredOdooDirectService());
    }

    void pageWithStoredCredentials_data()
    {
        // Rows: a valid key on the described server, a refused key, and a valid key stored for
        // another server.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("formShown");
        QTest::addColumn<bool>("storedAfter");
        QTest::newRow("valid") << OdooEmulator::demoUser().password << QString() << false << true;
        QTest::newRow("rejected") << u"stale"_s << QString() << true << false;
        QTest::newRow("other server") << OdooEmulator::demoUser().password << u"http://odoo.example.test"_s << true
                                      << true;
    }

    void pageWithStoredCredentials()
    {
        QFETCH(QString, key);
        QFETCH(QString, server);
        QFETCH(bool, formShown);
        QFETCH(bool, storedAfter);
        CrmRig rig;
        rig.storeCrm(key, server.isEmpty() ? rig.odooUrl() : server);
        ProductPage* page = rig.openPage(rig.odooInfo());
        // Straight after opening, before any check answers, the CRM form is shown and the product
        // form is not.
        QVERIFY(rig.crmForm());
        QVERIFY(!page->form()->hasForm());
        if (formShown) {
            // The check ends with the credentials removed or left alone; the form stays.
            QTRY_COMPARE(rig.fixture.stored(keys::kCrmApiKey).has_value(), storedAfter);
            // Afterwards either no Odoo service is registered or it is not signed in.
            QTRY_VERIFY(!registeredOdooDirectService() || !registeredOdooDirectService()->isSignedIn());
            QVERIFY(rig.crmForm());
            QVERIFY(!page->crmCredentialsValid());
        } else {
            // A valid key replaces the CRM form with the product form.
            QTRY_VERIFY(page->crmCredentialsValid());
            QVERIFY(!page->form()->crmForm());
            QVERIFY(page->form()->hasForm());
        }
    }

    void formSignsIn()
    {
        CrmRig rig;
        rig.openPage(rig.odooInfo());
        CrmLoginForm* form = rig.crmForm();
        QVERIFY(form && !form->isShopifyForm());
        auto* username = form->findChild<QLineEdit*>(u"crmUsernameField"_s);
        auto* password = form->findChild<QLineEdit*>(u"crmPasswordField"_s);
        auto* button = form->findChild<QPushButton*>(u"crmConnectButton"_s);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        // The eye action shows the password in clear text.
        form->findChild<QAction*>(u"crmPasswordEye"_s)->trigger();
        QCOMPARE(password->echoMode(), QLineEdit::Normal);

        // Empty fields are refused before anything is sent.
        const int requests = OdooEmulator::of(rig.fixture.server)->requestCount();
        QTest::keyClick(password, Qt::Key_Return);
        QVERIFY(form->findChild<QLabel*>(u"crmUsernameError"_s)->isVisible());
        QVERIFY(form->findChild<QLabel*>(u"crmPasswordError"_s)->isVisible());
        QCOMPARE(OdooEmulator::of(rig.fixture.server)->requestCount(), requests);

        // A wrong password: Odoo's message, without the exception's type name.
        username->setText(u"  odoo-admin@example.com "_s);
        password->setText(u"wrong"_s);
        button->click();
        // The connecting state is set as soon as the button is clicked, before any answer, and the
        // fields and button stay disabled until the check ends.
        QVERIFY(form->isCrmConnecting());
        QVERIFY(form->findChild<Spinner*>(u"crmConnectSpinner"_s)->isVisible());
        QVERIFY(!button->isEnabled() && !username->isEnabled() && !password->isEnabled());
        QTRY_VERIFY(!form->isCrmConnecting());
        auto* errorText = form->findChild<QLabel*>(u"crmErrorText"_s);
        QVERIFY(errorText->isVisible());
        QVERIFY2(errorText->text().startsWith(u"Authentication failed: Access Denied\n\nPlease verify:"_s),
            qPrintable(errorText->text()));
        QVERIFY(!errorText->text().contains(u"Exception"_s));

        // Enter in the password field submits; success stores, registers and shows the form.
        password->setText(OdooEmulator::demoUser().password);
        // Return in the password field submits, now with the correct password.
        QTest::keyClick(password, Qt::Key_Return);
        QVERIFY(form->isCrmConnecting());
        QTRY_VERIFY(rig.page->crmCredentialsValid());
        QVERIFY(!rig.page->form()->crmForm());
        QCOMPARE(rig.fixture.stored(keys::kCrmApiKey), std::optional<QString>(OdooEmulator::demoUser().password));
        // The uid stored on sign-in is expected to be 2, the same value storeCrm writes.
        QCOMPARE(rig.fixture.stored(keys::kCrmUid), std::optional<QString>(u"2"_s));
        QVERIFY(registeredOdooDirectService() && registeredOdooDirectService()->isSignedIn());
    }

    // The Shopify form against the sandbox's shop: the browser approves, denies or is closed.
    void shopifyFormFlows_data()
    {
        // no client and no shop fail before any browser opens; deny and cancel are played by the
        // scripted browser.
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QString>("error");
        QTest::newRow("approved") << u"approve"_s << QString();
        QTest::newRow("denied") << u"deny"_s << u"No authorization code received"_s;
        QTest::newRow("cancelled") << u"cancel"_s << u"Authentication cancelled"_s;
        QTest::newRow("no client id") << u"no client"_s << u"Shopify client ID not configured"_s;
        QTest::newRow("no shop") << u"no shop"_s << u"Shopify store domain not configured"_s;
    }

    void shopifyFormFlows()
    {
        QFETCH(QString, flow);
        QFETCH(QString, error);
        CrmRig rig;
        AppConfig::setShopifyOrigin(rig.fixture.server.baseUrl() + u"/shopify"_s);
        auto browser = std::make_shared<test::ScriptedBrowser>(rig.fixture.nam);
        browser->setDenies(flow == u"deny");
        browser->setCancels(flow == u"cancel");
        // The scripted browser answers the sign-in; it is registered as the browser session the
        // page will use.
        ServiceLocator::instance().registerSingleton<BrowserAuthSession>(browser);
        QJsonObject info{{u"crmType"_s, u"shopify"_s},
            {u"shopDomain"_s, sandbox::ShopifyEmulator::kShopDomain.toString()},
            {u"clientId"_s, sandbox::ShopifyEmulator::kClientId.toString()},
            {u"oauthCallbackUrl"_s, u"quiverly://shopify/callback"_s}};
        if (flow == u"no client") {
            // no client drops the client id, no shop empties the domain.
            info.remove(u"clientId"_s);
        } else if (flow == u"no shop") {
            info.insert(u"shopDomain"_s, u""_s);
        }
        rig.openPage(info);
        CrmLoginForm* form = rig.crmForm();
        QVERIFY(form && form->isShopifyForm());
        auto* button = form->findChild<QPushButton*>(u"shopifyConnectButton"_s);
        QCOMPARE(button->text(), AppLocalizations::of().translate(u"connect_with_shopify"));
        button->click();
        // The browser's pages take a while; refusals before the browser opens end at once.
        if (flow == u"approve" || flow == u"deny") {
            QVERIFY(form->isCrmConnecting());
            QCOMPARE(button->text(), AppLocalizations::of().translate(u"connecting"));
            QVERIFY(!button->isEnabled());
        }
        if (error.isEmpty()) {
            QTRY_VERIFY(rig.page->crmCredentialsValid());
            // A stored shop token must start with shpat_.
            QVERIFY(rig.fixture.stored(keys::kShopifyAccessToken).value_or(QString()).startsWith(u"shpat_"_s));
            QCOMPARE(rig.fixture.stored(keys::kShopifyShopDomain),
                std::optional<QString>(sandbox::ShopifyEmulator::kShopDomain.toString()));
            QVERIFY(registeredShopifyDirectService() && registeredShopifyDirectService()->hasAccessToken());
            return;
        }
        QTRY_VERIFY(!form->isCrmConnecting());
        QCOMPARE(form->crmError(), std::optional<QString>(error));
        QVERIFY(form->findChild<QLabel*>(u"crmErrorText"_s)->isVisible());
        QVERIFY(button->isEnabled());
        QVERIFY(!rig.page->crmCredentialsValid());
        // After any failure nothing is stored and no shop connection is registered.
        QVERIFY(!rig.fixture.stored(keys::kShopifyAccessToken));
        QVERIFY(!registeredShopConnection());
    }

    void unconfiguredDescriptionIsExplained()
    {
        CrmRig rig;
        // Type only, with no address or database.
        rig.openPage(QJsonObject{{u"crmType"_s, u"odoo"_s}});
        CrmLoginForm* form = rig.crmForm();
        form->findChild<QLineEdit*>(u"crmUsernameField"_s)->setText(u"a"_s);
        form->findChild<QLineEdit*>(u"crmPasswordField"_s)->setText(u"b"_s);
        // Called directly instead of through the button, with both fields filled so the
        // empty-field checks pass.
        form->_handleCrmLogin();
        QTRY_COMPARE(form->crmError(),
            std::optional<QString>(u"CRM connection not configured. Please configure CRM in the Admin Portal."_s));
    }

    void formChoiceAndSubtitle_data()
    {
        QTest::addColumn<QJsonObject>("info");
        QTest::addColumn<bool>("shopify");
        QTest::addColumn<QString>("subtitle");
        // Rows: a type in mixed case still picks the shop form; without a type the subtitle says
        // CRM; Odoo shows the upper-cased type and the database name.
        QTest::newRow("shopify in another case")
            << QJsonObject{{u"crmType"_s, u"Shopify"_s}, {u"shopDomain"_s, u"demo.myshopify.com"_s}} << true
            << u"SHOPIFY - demo.myshopify.com"_s;
        QTest::newRow("no type") << QJsonObject{{u"dbName"_s, u"sales"_s}} << false << u"CRM - sales"_s;
        QTest::newRow("odoo") << QJsonObject{{u"crmType"_s, u"odoo"_s}, {u"dbName"_s, u"sales"_s},
            {u"url"_s, u"https://odoo.example.test"_s}}
                              << false << u"ODOO - sales"_s;
    }

    void formChoiceAndSubtitle()
    {
        QFETCH(QJsonObject, info);
        QFETCH(bool, shopify);
        QFETCH(QString, subtitle);
        auto opener = std::make_shared<RecordingOpener>();
        // Built without a parent; opener records what the subtitle link opens.
        CrmLoginForm form(nullptr, opener, info);
        QCOMPARE(form.isShopifyForm(), shopify);
        // A subtitle with the CRM's address is a button that opens it; otherwise plain text.
        auto* widget = form.findChild<QWidget*>(u"crmSubtitle"_s);
        auto* link = qobject_cast<QPushButton*>(widget);
        // The subtitle widget is either a button or a label; the text is read from whichever it
        // is.
        const QString text = link ? link->text() : qobject_cast<QLabel*>(widget)->text();
        QVERIFY2(text.contains(subtitle), qPrintable(text));
        if (link) {
            link->click();
            QCOMPARE(opener->opened.size(), 1);
        }
    }

    void crmConfigurationOpensOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << u"https://office.example.test"_s << true;
        // A file address must not be opened.
        QTest::newRow("file") << u"file:///etc"_s << false;
    }

    void crmConfigurationOpensOnlyWebAddresses()
    {
        QFETCH(QString, site);
        QFETCH(bool, opened);
        CrmRig rig;
        auto opener = std::make_shared<RecordingOpener>();
        ServiceLocator::instance().registerSingleton<UrlOpener>(opener);
        // The admin portal address is process-wide, so it is saved and restored right after the
        // call and before the checks; a failing check then leaves it unchanged.
        const QString previous = AppConfig::adminPortalUrl();
        AppConfig::setAdminPortalUrl(site);
        rig.openPage(std::nullopt)->_openCrmConfiguration();
        AppConfig::setAdminPortalUrl(previous);
        QCOMPARE(opener->opened.size(), opened ? 1 : 0);
        if (opened) {
            // The CRM page is the portal address with /dashboard/crm appended.
            QCOMPARE(opener->opened.first(), QUrl(site + u"/dashboard/crm"_s));
        }
    }
};

QUIVERLY_TEST_WIDGETS_MAIN(TestCrmLogin)
#include "tst_crm_login.moc"
