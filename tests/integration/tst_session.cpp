// The session as the composition root builds it: what a sign-in lands on, and what signing out and
// an expired session leave behind.
#include "ai/ai_analysis_service.h"
#include "ai/ai_config.h"
#include "ai/ai_service_registration.h"
#include "auth/auth_models.h"
#include "backoffice_fixture.h"
#include "base/service_locator.h"
#include "clipboard/clipboard_view_model.h"
#include "credentials/secure_storage_service.h"
#include "crm/direct_connections.h"
#include "extraction/url_product_extractor.h"
#include "gui/app/app_services.h"
#include "product/backend_repository.h"
#include "session/session_service.h"
#include "storage/memory_keychain.h"
#include "widgets_test_support.h"

#include <QJsonArray>

using namespace quiverly;
using namespace Qt::StringLiterals;
using test::BackofficeFixture;

namespace
{

AuthResult signedIn(const QJsonObject& answer)
{
    AuthResult result;
    result.success = true;
    result.user = AuthUser::fromJson(answer.value(u"user").toObject());
    result.company = AuthCompany::fromJson(answer.value(u"company").toObject());
    return result;
}

} // namespace

class TestSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QUIVERLY_FAIL_ON_WARNINGS();
        m_fixture = std::make_unique<BackofficeFixture>();
        auto& registry = ServiceLocator::instance();
        AppServices::registerServices(registry);
        registry.registerSingleton<BackendApiClient>(m_fixture->client);
        registry.registerSingleton<SecureStorageService>(std::make_shared<SecureStorageService>(
            std::make_shared<SecureStorage>(std::make_unique<MemoryKeychain>(m_fixture->keychainStore))));
        m_root = std::make_unique<AppServices>(registry);
    }

    void cleanup()
    {
        m_root.reset();
        test::resetServices();
        m_fixture.reset();
    }

    // A user who signs in lands on the same page as after a restart: the CRM description comes
    // with the field schema, so the destination never depends on how the page was reached.
    void signInLandsWhereAStartUpWould()
    {
        const AuthResult result = signedIn(m_fixture->signIn(0));
        const std::shared_ptr<SessionService> session = m_root->session();
        const SessionStart afterSignIn = test::runTask(session->completeSignIn(result, SignInKind::secondFactor));
        QVERIFY(afterSignIn.fieldSchema);
        QVERIFY(afterSignIn.crmConnectionInfo);
        QCOMPARE(afterSignIn.crmConnectionInfo->value(u"crmType").toString(), u"odoo"_s);

        const std::optional<SessionStart> afterRestart = test::runTask(session->restore());
        QVERIFY(afterRestart);
        QCOMPARE(afterRestart->crmConnectionInfo, afterSignIn.crmConnectionInfo);
        QCOMPARE(afterRestart->fieldSchema, afterSignIn.fieldSchema);
    }

    // Signing out, or the server ending the session, leaves nothing of the account in use: no
    // direct CRM connection, no AI providers or keys, no field names for the next prompts.
    void theAccountIsForgotten_data()
    {
        QTest::addColumn<bool>("expiry");
        QTest::newRow("sign-out") << false;
        QTest::newRow("session expiry") << true;
    }

    void theAccountIsForgotten()
    {
        QFETCH(bool, expiry);
        m_fixture->signIn(0);
        auto& registry = ServiceLocator::instance();
        registerOdooDirectService(u"key"_s, u"db"_s, u"2"_s, m_fixture->server.baseUrl() + u"/odoo"_s);
        registry.registerSingleton<AIAnalysisService>(std::make_shared<AIAnalysisService>(
            AIConfig::fromJson(QJsonObject{{u"enabled"_s, true}, {u"providers"_s, QJsonArray()}}),
            std::make_shared<UrlProductExtractor>(m_fixture->nam.get()), m_fixture->nam.get()));
        const auto clipboard = m_root->clipboardViewModel();
        clipboard->setAiFieldDefinitions(AIFieldDefinition::defaultAIFields());

        const std::shared_ptr<SessionService> session = m_root->session();
        if (expiry) {
            test::runTask(session->expire());
        } else {
            test::runTask(session->signOut(std::make_shared<BackendRepository>(m_fixture->client)));
        }
        QVERIFY(!registeredOdooDirectService());
        QVERIFY(!getAIAnalysisService());
        QVERIFY(!clipboard->aiFieldDefinitions());
        QVERIFY(!m_fixture->client->accessToken());
    }

    // One desktop account, two people of two companies: after the first one's session ends, the
    // next person's sign-in neither uses nor keeps the first one's direct CRM connection.
    void anotherAccountNeverGetsTheCredentials_data()
    {
        QTest::addColumn<bool>("expiry");
        QTest::newRow("session expired, then another sign-in") << true;
        QTest::newRow("restart with another account") << false;
    }

    void anotherAccountNeverGetsTheCredentials()
    {
        QFETCH(bool, expiry);
        const std::shared_ptr<SessionService> session = m_root->session();
        const auto storage = ServiceLocator::instance().get<SecureStorageService>();
        test::runTask(session->completeSignIn(signedIn(m_fixture->signIn(0)), SignInKind::secondFactor));
        test::runTask(storage->saveCrmCredentials(u"key-of-ann"_s, u"demo"_s, u"2"_s, u"https://odoo.example"_s));
        test::runTask(
            storage->saveShopifyCredentials(u"shpat_ann"_s, std::nullopt, u"demo-outfitters.myshopify.com"_s));
        registerOdooDirectService(u"key-of-ann"_s, u"demo"_s, u"2"_s, u"https://odoo.example"_s);
        QVERIFY(test::runTask(storage->getCrmCredentials()));

        if (expiry) {
            test::runTask(session->expire());
        } else {
            storage->setOwner(std::nullopt); // as a new process starts
            unregisterDirectConnections();
        }
        test::runTask(session->completeSignIn(signedIn(m_fixture->signIn(3)), SignInKind::secondFactor));
        QVERIFY(!registeredOdooDirectService());
        QVERIFY(!test::runTask(storage->getCrmCredentials()));
        QVERIFY(!test::runTask(storage->getShopifyCredentials()));
        QVERIFY(!m_fixture->stored(u"crm_api_key"));
        QVERIFY(!m_fixture->stored(u"shopify_access_token"));
    }

private:
    std::unique_ptr<BackofficeFixture> m_fixture;
    std::unique_ptr<AppServices> m_root;
};

QUIVERLY_TEST_MAIN(TestSession)
#include "tst_session.moc"
