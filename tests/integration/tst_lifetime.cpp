// Work belongs to whoever started it: an owner that goes, or an account that changes, while a call
// is under way ends the call as cancelled; nothing is sent with another account's token, stored
// under another owner, or left waiting for an answer that never comes.
#include "backoffice_fixture.h"
#include "base/task_scope.h"
#include "credential_owner.h"
#include "credentials/secure_storage_service.h"
#include "crm/odoo_direct_service.h"
#include "crm/shopify_direct_service.h"
#include "net/http_error.h"
#include "net/network_client.h"
#include "odoo_routes.h"
#include "shopify_routes.h"
#include "storage/secure_storage.h"
#include "storage/secure_storage_keys.h"
#include "telemetry/error_reporting_service.h"

#include <QCoroTimer>
#include <QNetworkAccessManager>

using namespace quiverly;
using namespace Qt::StringLiterals;
using test::BackofficeFixture;

namespace
{

using Fault = sandbox::Backoffice::Fault;

// How a call of account A ended while account B signed in.
enum class Switch { SignOutThenSignIn, SignInOver, Expiry };

// Starts `call` (eager) for the signed-in account, changes the account as `how` says, and gives
// the call's outcome: "done" or the kind of its HttpError.
QCoro::Task<QString> switchDuring(BackendApiClient* client, QCoro::Task<QJsonValue> call, Switch how)
{
    if (how == Switch::SignOutThenSignIn || how == Switch::Expiry) {
        co_await client->clearTokens();
    }
    if (how != Switch::Expiry) {
        co_await client->login(BackofficeFixture::email(1), BackofficeFixture::password(1), false);
    }
    QString outcome = u"done"_s;
    try {
        co_await std::move(call);
    } catch (const HttpError& error) {
        outcome = HttpError::kindName(error.kind());
    }
    co_return outcome;
}

QCoro::Task<QJsonValue> lookUp(BackendApiClient* client)
{
    const QJsonArray found
        = (co_await client->findProducts(u"REF-A"_s, std::nullopt, std::nullopt)).value_or(QJsonArray());
    co_return found;
}

// A keychain whose writes each wait for the event loop, so that the account can change between
// two of them.
class YieldingKeychain final : public Keychain
{
public:
    explicit YieldingKeychain(std::shared_ptr<QHash<QString, QString>> store)
        : m_store(std::move(store))
    {
    }
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        const auto it = m_store->constFind(key);
        co_return it == m_store->constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        m_store->insert(key, value);
    }
    QCoro::Task<> remove(QString key) override
    {
        m_store->remove(key);
        co_return;
    }

private:
    std::shared_ptr<QHash<QString, QString>> m_store;
};

QCoro::Task<QString> saveWhileAnotherSignsIn(SecureStorageService* storage, CredentialOwner next)
{
    auto saving = storage->saveCrmCredentials(u"key-of-a"_s, u"demo"_s, u"2"_s, u"https://odoo.example"_s);
    storage->setOwner(next); // the next account signs in while the first write waits
    QString outcome = u"stored"_s;
    try {
        co_await std::move(saving);
    } catch (const AppException& error) {
        outcome = error.isCancellation() ? u"cancelled"_s : error.toString();
    }
    co_return outcome;
}

} // namespace

Q_DECLARE_METATYPE(Switch)

class TestLifetime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    // A call of account A that the server refuses (401) once A has gone is never repeated with
    // the next account's token: it ends as cancelled, the server saw it once, and B's company
    // holds nothing of A's.
    void accountChangesDuringACall_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<Switch>("how");
        QTest::addColumn<int>("delayMs");
        // Each call meets its refusal after the account changed.
        QTest::newRow("create, sign-out then B") << u"create"_s << Switch::SignOutThenSignIn << 3000;
        QTest::newRow("create, B signs in over A") << u"create"_s << Switch::SignInOver << 3000;
        QTest::newRow("create, expiry") << u"create"_s << Switch::Expiry << 3000;
        QTest::newRow("look-up, sign-out then B") << u"lookup"_s << Switch::SignOutThenSignIn << 3000;
        QTest::newRow("look-up, B signs in over A") << u"lookup"_s << Switch::SignInOver << 3000;
    }

    void accountChangesDuringACall()
    {
        QFETCH(QString, call);
        QFETCH(Switch, how);
        QFETCH(int, delayMs);
        BackofficeFixture f;
        f.signIn(0);
        Fault refusal = test::messageFault(401, "Token expired.");
        refusal.delayMs = delayMs;
        f.backoffice->injectFault(u"/api/products"_s, 1, refusal);
        f.backoffice->resetRequestCounts();
        const quint64 epochOfA = f.client->accountEpoch();

        auto started = call == u"create"
            ? f.client->createProduct(QJsonObject{{u"name"_s, u"Product of A"_s}, {u"default_code"_s, u"REF-A"_s}})
            : lookUp(f.client.get());
        QTRY_COMPARE(f.backoffice->requestCount(u"/api/products"_s), 1); // A's request has reached the server
        QCOMPARE(test::runTask(switchDuring(f.client.get(), std::move(started), how)), u"cancelled"_s);
        QVERIFY(f.client->accountEpoch() != epochOfA);
        QCOMPARE(f.backoffice->requestCount(u"/api/products"_s), 1);
        QCOMPARE(f.backoffice->requestCount(u"/api/auth/token/refresh"_s), 0);
        if (how != Switch::Expiry) {
            const QJsonArray ofB
                = test::runTask(f.client->findProducts(u"REF-A"_s, std::nullopt, std::nullopt)).value_or(QJsonArray());
            QVERIFY(ofB.isEmpty());
        }
    }

    // The owner of a request goes (or stops it) while the answer is awaited: the caller resumes
    // with a cancellation instead of waiting forever, and nothing is left pending.
    void ownerGoesDuringARequest_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("client cancels") << u"cancel"_s;
        QTest::newRow("client destroyed") << u"destroy"_s;
        QTest::newRow("manager deleted under the request") << u"manager"_s;
    }

    void ownerGoesDuringARequest()
    {
        QFETCH(QString, how);
        BackofficeFixture f;
        Fault slow;
        slow.delayMs = 10'000;
        f.backoffice->injectFault(u"/api/config/app-version"_s, 1, slow);
        auto manager = std::make_shared<QNetworkAccessManager>();
        auto client = std::make_unique<NetworkClient>(manager);
        QNetworkRequest request(QUrl(f.server.baseUrl() + u"/api/config/app-version"_s));
        // The last row sends around any client, straight through a manager that is then deleted.
        auto pending = how == u"manager" ? sendHttpRequest(manager.get(), request, QByteArrayLiteral("GET"))
                                         : client->send(request, QByteArrayLiteral("GET"));
        QTRY_COMPARE(f.backoffice->requestCount(u"/api/config/app-version"_s), 1);
        if (how == u"cancel") {
            QCOMPARE(client->pendingCount(), 1);
            client->cancelAll();
            QCOMPARE(client->pendingCount(), 0);
        } else if (how == u"destroy") {
            client.reset();
        } else {
            client.reset();
            manager.reset(); // its replies are deleted unfinished
        }
        try {
            test::runTask(std::move(pending), 5000);
            QFAIL("a cancelled request completed");
        } catch (const HttpError& error) {
            QCOMPARE(error.kind(), HttpError::Kind::Cancelled);
            QVERIFY(error.isCancellation());
        }
    }

    // A direct CRM call whose owner stops it (a save stopped by quitting or signing out) or goes
    // ends as a cancellation, not as a failure of the server, and is not waited for.
    void directCrmCallStoppedByItsOwner_data()
    {
        QTest::addColumn<QString>("crm");
        QTest::addColumn<bool>("destroy");
        QTest::newRow("Odoo, stopped") << u"odoo"_s << false;
        QTest::newRow("Odoo, service gone") << u"odoo"_s << true;
        QTest::newRow("Shopify, stopped") << u"shopify"_s << false;
        QTest::newRow("Shopify, service gone") << u"shopify"_s << true;
    }

    void directCrmCallStoppedByItsOwner()
    {
        using sandbox::OdooEmulator;
        using sandbox::ShopifyEmulator;
        QFETCH(QString, crm);
        QFETCH(bool, destroy);
        BackofficeFixture f;
        std::shared_ptr<OdooDirectService> odoo;
        std::shared_ptr<ShopifyDirectService> shop;
        std::optional<QCoro::Task<qint64>> call;
        if (crm == u"odoo") {
            odoo = std::make_shared<OdooDirectService>(
                f.server.baseUrl() + u"/odoo"_s, OdooEmulator::kDatabase.toString(), f.nam);
            test::runTask(odoo->createApiKey(OdooEmulator::demoUser().login, OdooEmulator::demoUser().password));
            OdooEmulator* emulator = OdooEmulator::of(f.server);
            const int before = emulator->requestCount();
            emulator->injectFault(OdooEmulator::FaultKind::Timeout, 1);
            call = odoo->create(u"product.template"_s, QJsonObject{{u"name"_s, u"Lampe"_s}});
            QTRY_COMPARE(emulator->requestCount(), before + 1);
        } else {
            shop = std::make_shared<ShopifyDirectService>(
                ShopifyEmulator::kShopDomain.toString(), f.nam, f.server.baseUrl() + u"/shopify"_s);
            shop->setAccessToken(ShopifyEmulator::developmentAccessToken());
            ShopifyEmulator::Fault silent;
            silent.delayMs = 60'000;
            ShopifyEmulator::of(f.server)->injectFault(1, silent);
            call = shop->createProduct(QJsonObject{{u"title"_s, u"Lampe"_s}});
        }
        if (destroy) {
            odoo.reset();
            shop.reset();
        } else if (odoo) {
            odoo->cancelAll();
        } else {
            shop->cancelAll();
        }
        try {
            test::runTask(std::move(*call), 5000);
            QFAIL("a stopped call completed");
        } catch (const AppException& error) {
            QVERIFY2(error.isCancellation(), qPrintable(error.toString()));
        }
    }

    // Continuations of a scope's work never run once the scope is cancelled or gone, and the
    // cancellation itself is silent (no uncaught-error report, which would warn).
    void scopeDropsContinuations_data()
    {
        QTest::addColumn<bool>("destroy");
        QTest::newRow("scope cancelled") << false;
        QTest::newRow("scope destroyed") << true;
    }

    void scopeDropsContinuations()
    {
        QFETCH(bool, destroy);
        BackofficeFixture f;
        Fault slow;
        slow.delayMs = 10'000;
        f.backoffice->injectFault(u"/api/config/app-version"_s, 1, slow);
        auto scope = std::make_unique<TaskScope>();
        auto network = std::make_shared<NetworkClient>();
        scope->onCancel([network] { network->cancelAll(); });
        bool continued = false;
        const StopToken token = scope->token();
        QNetworkRequest request(QUrl(f.server.baseUrl() + u"/api/config/app-version"_s));
        scope->start(
            network->send(request, QByteArrayLiteral("GET")), [&continued](HttpResponse) { continued = true; });
        QTRY_COMPARE(f.backoffice->requestCount(u"/api/config/app-version"_s), 1);
        QCOMPARE(scope->running(), 1);
        if (destroy) {
            scope.reset();
        } else {
            scope->cancel();
            QVERIFY(!scope->token().stopRequested()); // work started from now on runs
        }
        QVERIFY(token.stopRequested());
        QCOMPARE(network->pendingCount(), 0);
        // The aborted request resumes its caller from the event loop; then nothing is left.
        QTRY_COMPARE(TaskScope::runningEverywhere(), 0);
        if (scope) {
            QCOMPARE(scope->running(), 0);
        }
        QVERIFY(!continued);
    }

    // Error reports go with the account that made them, or not at all.
    void errorReportsStayWithTheirAccount()
    {
        BackofficeFixture f;
        f.signIn(0);
        ErrorReportingService reporting(f.client);
        reporting.reportError(std::nullopt, u"made for A"_s, u"error"_s);
        test::runTask(f.client->clearTokens());
        f.signIn(1);
        QVERIFY(reporting.queue().isEmpty());
        f.backoffice->resetRequestCounts();
        test::runTask(reporting.flush());
        QCOMPARE(f.backoffice->requestCount(u"/api/error-reports"_s), 0);

        // B's own report still goes with B.
        reporting.reportError(std::nullopt, u"made for B"_s, u"error"_s);
        test::runTask(reporting.flush());
        QCOMPARE(f.backoffice->requestCount(u"/api/error-reports"_s), 1);
    }

    // A CRM credential whose account changes while it is being stored is never kept under the
    // next account, nor without an owner.
    void credentialsNeverUnderAnotherOwner()
    {
        auto store = std::make_shared<QHash<QString, QString>>();
        SecureStorageService storage(std::make_shared<SecureStorage>(std::make_unique<YieldingKeychain>(store)));
        storage.setOwner(test::testOwner());
        CredentialOwner next = test::testOwner();
        next.userId = u"someone-else"_s;
        QCOMPARE(test::runTask(saveWhileAnotherSignsIn(&storage, next)), u"cancelled"_s);
        QVERIFY(!store->contains(keys::kCrmApiKey.toString()));
        QVERIFY(!test::runTask(storage.getCrmCredentials()));

        storage.setOwner(std::nullopt); // signed out
        try {
            test::runTask(storage.saveCrmCredentials(u"k"_s, u"db"_s, u"2"_s, u"https://odoo.example"_s));
            QFAIL("credentials were stored without an account");
        } catch (const AppException& error) {
            QVERIFY(error.isCancellation());
        }
        QVERIFY(!store->contains(keys::kCrmApiKey.toString()));
    }
};

QUIVERLY_TEST_CORE_MAIN(TestLifetime)
#include "tst_lifetime.moc"
