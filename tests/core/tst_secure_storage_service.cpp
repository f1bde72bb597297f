/*
 * Tests a credential service that stores CRM and Shopify credential sets through an in-memory
 * keychain and reads time from a fixed clock. Before each test, init builds a fresh store,
 * keychain, clock and service, and signs in as the test owner. The test keeps the store so it can
 * seed raw items and check what the service wrote or removed, and keeps the keychain so it can
 * make it fail. Asynchronous service calls are driven to completion with test::runTask. The cases
 * cover the 30-day expiry, reads of incomplete sets, binding to an owning account, the fallback to
 * an earlier API key, and an unavailable keychain.
 */
#include "credential_owner.h"
#include "credentials/secure_storage_service.h"
#include "storage/memory_keychain.h"
#include "storage/secure_storage_keys.h"
#include "test_support.h"

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

// Fixed epoch-millisecond instant that every expiry expectation is computed from, since FixedClock
// returns it unchanged.
constexpr qint64 kNow = 1'800'000'000'000;
// One day is 86,400,000 ms, so a save at kNow is expected to store 1,800,000,000,000 + 30 *
// 86,400,000 = 1,802,592,000,000 as its expiry.
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

class FixedClock final : public Clock
{
public:
    qint64 nowMs() const override { return now; }
    qint64 now = kNow;
};

// Turns a key constant into the QString form that the store's insert, value and contains calls are
// given here.
QString k(QStringView key)
{
    return key.toString();
}

} // namespace

class TestSecureStorageService : public QObject
{
    Q_OBJECT

    std::shared_ptr<MemoryKeychain::Store> m_store;
    // After the unique_ptr is moved into SecureStorage, this raw pointer is the test's only handle
    // on the keychain, used to switch on failure.
    MemoryKeychain* m_keychain = nullptr;
    std::shared_ptr<FixedClock> m_clock;
    std::unique_ptr<SecureStorageService> m_service;

    // The keychain holds this same store, so items inserted here are what the service reads, and
    // items the service saves or removes show up here.
    MemoryKeychain::Store& store() { return *m_store; }

private Q_SLOTS:
    // Qt Test runs init before every test function and every data row, so each case starts with an
    // empty store and the clock at kNow.
    void init()
    {
        QUIVERLY_FAIL_ON_WARNINGS();
        m_store = std::make_shared<MemoryKeychain::Store>();
        auto keychain = std::make_unique<MemoryKeychain>(m_store);
        // The pointer has to be taken before the move, because after it keychain is empty.
        m_keychain = keychain.get();
        m_clock = std::make_shared<FixedClock>();
        m_service
            = std::make_unique<SecureStorageService>(std::make_shared<SecureStorage>(std::move(keychain)), m_clock);
        // A signed-in owner is needed for reads to return anything; the signed-out row below shows
        // that reads yield nothing without one.
        m_service->setOwner(test::testOwner());
    }

    // Checks the raw items after a save, then checks that the same values come back under the map
    // keys apiKey, uid, url and dbName.
    void crmSaveWritesAllItemsWithThirtyDayExpiry()
    {
        test::runTask(m_service->saveCrmCredentials(
            QStringLiteral("key"), QStringLiteral("db"), QStringLiteral("7"), QStringLiteral("https://odoo")));
        QCOMPARE(store().value(k(keys::kCrmApiKey)), QStringLiteral("key"));
        QCOMPARE(store().value(k(keys::kCrmUid)), QStringLiteral("7"));
        QCOMPARE(store().value(k(keys::kCrmUrl)), QStringLiteral("https://odoo"));
        QCOMPARE(store().value(k(keys::kCrmDbName)), QStringLiteral("db"));
        QCOMPARE(store().value(k(keys::kCrmTtl)), QString::number(kNow + 30 * kDayMs));

        const auto read = test::runTask(m_service->getCrmCredentials());
        QVERIFY(read);
        QCOMPARE(read->value(QStringLiteral("apiKey")).toString(), QStringLiteral("key"));
        QCOMPARE(read->value(QStringLiteral("uid")).toString(), QStringLiteral("7"));
        QCOMPARE(read->value(QStringLiteral("url")).toString(), QStringLiteral("https://odoo"));
        QCOMPARE(read->value(QStringLiteral("dbName")).toString(), QStringLiteral("db"));
    }

    // Expiry rule shared by both credential sets: expired strictly before now; missing or unreadable
    // expiry never expires.
    void expiryRule_data()
    {
        QTest::addColumn<QString>("ttl"); // null: no item
        QTest::addColumn<bool>("valid");
        // Any expiry below kNow counts as expired, down to a single millisecond before.
        QTest::newRow("saved 31 days ago") << QString::number(kNow - kDayMs) << false;
        QTest::newRow("one ms ago") << QString::number(kNow - 1) << false;
        // An expiry equal to now is still valid, because a set expires only when its expiry is
        // strictly earlier.
        QTest::newRow("exactly now") << QString::number(kNow) << true;
        QTest::newRow("in the future") << QString::number(kNow + kDayMs) << true;
        QTest::newRow("not a number") << QStringLiteral("soon") << true;
        QTest::newRow("missing") << QString() << true;
    }
    void expiryRule()
    {
        QFETCH(QString, ttl);
        QFETCH(bool, valid);
        store().insert(k(keys::kCrmApiKey), QStringLiteral("key"));
        store().insert(k(keys::kCrmUid), QStringLiteral("2"));
        store().insert(k(keys::kShopifyAccessToken), QStringLiteral("shpat"));
        store().insert(k(keys::kShopifyShopDomain), QStringLiteral("shop.example"));
        store().insert(k(keys::kShopifyScope), QStringLiteral("write_products"));
        // Both sets get owner items; without them the service would forget the sets as unowned,
        // and every row would read as absent.
        store().insert(k(keys::kCrmOwner), test::testOwner().toText());
        store().insert(k(keys::kShopifyOwner), test::testOwner().toText());
        // Both sets get the same expiry value, so each row checks the rule for CRM and Shopify at
        // once.
        if (!ttl.isNull()) {
            store().insert(k(keys::kCrmTtl), ttl);
            store().insert(k(keys::kShopifyTtl), ttl);
        }
        const auto crm = test::runTask(m_service->getCrmCredentials());
        const auto shop = test::runTask(m_service->getShopifyCredentials());
        QCOMPARE(crm.has_value(), valid);
        QCOMPARE(shop.has_value(), valid);
        // An expired set is removed when read.
        QCOMPARE(store().contains(k(keys::kCrmApiKey)), valid);
        QCOMPARE(store().contains(k(keys::kShopifyScope)), valid);
        // The Shopify expiry item can only remain if it was inserted and the set was not removed
        // as expired.
        QCOMPARE(store().contains(k(keys::kShopifyTtl)), valid && !ttl.isNull());
    }

    // A CRM set with only key, uid and owner counts as complete, and its missing url and dbName
    // are returned as empty strings, not left out.
    void crmSetWithoutUrlOrDbGivesEmptyTexts()
    {
        store().insert(k(keys::kCrmApiKey), QStringLiteral("key"));
        store().insert(k(keys::kCrmUid), QStringLiteral("2"));
        store().insert(k(keys::kCrmOwner), test::testOwner().toText());
        const auto crm = test::runTask(m_service->getCrmCredentials());
        QVERIFY(crm);
        QCOMPARE(crm->value(QStringLiteral("url")), QVariant(QString()));
        QCOMPARE(crm->value(QStringLiteral("dbName")), QVariant(QString()));
    }

    // An API key or access token on its own, with no uid, owner or other items, does not make a
    // set, and the read gives nothing.
    void incompleteSetsAreAbsent()
    {
        store().insert(k(keys::kCrmApiKey), QStringLiteral("key"));
        store().insert(k(keys::kShopifyAccessToken), QStringLiteral("shpat"));
        QVERIFY(!test::runTask(m_service->getCrmCredentials()));
        QVERIFY(!test::runTask(m_service->getShopifyCredentials()));
    }

    // A save with no scope (std::nullopt) keeps whatever scope is already stored, while still
    // writing a fresh 30-day expiry.
    void shopifySaveWithoutScopeKeepsTheStoredScope()
    {
        store().insert(k(keys::kShopifyScope), QStringLiteral("read_products"));
        test::runTask(
            m_service->saveShopifyCredentials(QStringLiteral("shpat"), std::nullopt, QStringLiteral("shop.example")));
        QCOMPARE(store().value(k(keys::kShopifyScope)), QStringLiteral("read_products"));
        QCOMPARE(store().value(k(keys::kShopifyTtl)), QString::number(kNow + 30 * kDayMs));
        const auto shop = test::runTask(m_service->getShopifyCredentials());
        QVERIFY(shop);
        QCOMPARE(shop->value(QStringLiteral("scope")).toString(), QStringLiteral("read_products"));

        // Clearing removes every Shopify item, including the scope that was seeded before the
        // save, which leaves the store empty.
        test::runTask(m_service->clearShopifyCredentials());
        QVERIFY(store().isEmpty());
        test::runTask(
            m_service->saveShopifyCredentials(QStringLiteral("shpat"), std::nullopt, QStringLiteral("shop.example")));
        // With no scope stored, the returned map has no scope key at all, rather than an empty
        // value.
        QVERIFY(!test::runTask(m_service->getShopifyCredentials())->contains(QStringLiteral("scope")));
    }

    // Credentials are used only by the server, company and user that stored them; another
    // account's are forgotten when read, and nothing is used while no one is signed in.
    void credentialsBelongToTheirAccount_data()
    {
        // origin, company and user are the owner at save time; signedIn picks the test owner or
        // nobody at read time; used is whether a read returns a set; kept is whether the items are
        // still stored.
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("used");
        QTest::addColumn<bool>("kept");
        const CredentialOwner& o = test::testOwner();
        QTest::newRow("same account") << o.origin << o.companyId << o.userId << true << true << true;
        QTest::newRow("another user") << o.origin << o.companyId << u"user-2"_s << true << false << false;
        QTest::newRow("another company") << o.origin << u"company-2"_s << o.userId << true << false << false;
        QTest::newRow("another server") << u"https://other.example"_s << o.companyId << o.userId << true << false
                                        << false;
        // Signed out, nothing is returned, but the items stay stored because there is no account
        // to compare them with.
        QTest::newRow("signed out") << o.origin << o.companyId << o.userId << false << false << true;
    }

    void credentialsBelongToTheirAccount()
    {
        QFETCH(QString, origin);
        QFETCH(QString, company);
        QFETCH(QString, user);
        QFETCH(bool, signedIn);
        QFETCH(bool, used);
        QFETCH(bool, kept);
        m_service->setOwner(CredentialOwner{origin, company, user});
        test::runTask(m_service->saveCrmCredentials(u"key"_s, u"db"_s, u"7"_s, u"https://odoo"_s));
        test::runTask(m_service->saveShopifyCredentials(u"shpat"_s, std::nullopt, u"shop.myshopify.com"_s));
        // Switches to the test owner, or signs out, between the saves and the reads.
        m_service->setOwner(signedIn ? std::optional(test::testOwner()) : std::nullopt);
        QCOMPARE(test::runTask(m_service->getCrmCredentials()).has_value(), used);
        QCOMPARE(test::runTask(m_service->getShopifyCredentials()).has_value(), used);
        QCOMPARE(store().contains(k(keys::kCrmApiKey)), kept);
        QCOMPARE(store().contains(k(keys::kShopifyAccessToken)), kept);
    }

    // Credentials stored before they were tied to an account belong to nobody known: forgotten.
    void unownedCredentialsAreForgotten()
    {
        // No owner item is written, so the set is treated as unowned.
        store().insert(k(keys::kCrmApiKey), QStringLiteral("key"));
        store().insert(k(keys::kCrmUid), QStringLiteral("2"));
        QVERIFY(!test::runTask(m_service->getCrmCredentials()));
        QVERIFY(!store().contains(k(keys::kCrmApiKey)));
    }

    // After the CRM set is cleared, the store must hold exactly the unrelated access token, so
    // every CRM item, including its expiry, is removed.
    void clearCrmRemovesItsItemsOnly()
    {
        test::runTask(m_service->saveCrmCredentials(
            QStringLiteral("k"), QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("x")));
        store().insert(k(keys::kAccessToken), QStringLiteral("jwt"));
        test::runTask(m_service->clearCrmCredentials());
        QCOMPARE(store().keys(), QStringList{k(keys::kAccessToken)});
    }

    void apiKeyAndUid_data()
    {
        QTest::addColumn<QString>("accessToken"); // null: no item
        QTest::addColumn<QString>("legacyTtl"); // null: no item
        QTest::addColumn<bool>("legacyUid");
        QTest::addColumn<QString>("expectedKey"); // null: absent result
        QTest::addColumn<QString>("expectedUid"); // null: absent uid
        // One millisecond after kNow, the earliest expiry that still lets the earlier key be used.
        const QString later = QString::number(kNow + 1);
        // A non-empty access token wins, and its uid is the fixed text jwt_user, not the stored
        // earlier uid 42.
        QTest::newRow("back-office token") << "jwt" << later << true << "jwt"
                                           << "jwt_user";
        // An empty access token counts as absent, so the earlier key and its uid 42 are used.
        QTest::newRow("empty token falls back to earlier key") << "" << later << true << "legacy"
                                                               << "42";
        QTest::newRow("earlier key without uid") << QString() << later << false << "legacy" << QString();
        // Unlike the credential sets, the earlier key is unusable when its expiry equals now, is
        // missing, or cannot be read.
        QTest::newRow("earlier key expiring exactly now")
            << QString() << QString::number(kNow) << true << QString() << QString();
        QTest::newRow("earlier key without expiry") << QString() << QString() << true << QString() << QString();
        QTest::newRow("earlier key with unreadable expiry") << QString() << "x" << true << QString() << QString();
    }
    void apiKeyAndUid()
    {
        QFETCH(QString, accessToken);
        QFETCH(QString, legacyTtl);
        QFETCH(bool, legacyUid);
        QFETCH(QString, expectedKey);
        QFETCH(QString, expectedUid);
        if (!accessToken.isNull()) {
            store().insert(k(keys::kAccessToken), accessToken);
        }
        // The earlier key is always present; rows vary only the token, the earlier expiry and the
        // earlier uid.
        store().insert(k(keys::kLegacyApiKey), QStringLiteral("legacy"));
        if (!legacyTtl.isNull()) {
            store().insert(k(keys::kLegacyTtl), legacyTtl);
        }
        if (legacyUid) {
            store().insert(k(keys::kLegacyUid), QStringLiteral("42"));
        }
        const auto result = test::runTask(m_service->getApiKeyAndUid());
        QCOMPARE(result.has_value(), !expectedKey.isNull());
        if (result) {
            QCOMPARE(result->apiKey, expectedKey);
            QCOMPARE(result->uid.has_value(), !expectedUid.isNull());
            // value_or(QString()) yields a null string when uid is absent, which matches the null
            // expectedUid of those rows.
            QCOMPARE(result->uid.value_or(QString()), expectedUid);
        }
    }

    void unavailableKeychain()
    {
        // From here on, keychain operations fail, which the service must handle differently for
        // reads and for writes.
        m_keychain->setFailing(true);
        // Reads count as nothing stored...
        QVERIFY(!test::runTask(m_service->getCrmCredentials()));
        QVERIFY(!test::runTask(m_service->getShopifyCredentials()));
        QVERIFY(!test::runTask(m_service->getApiKeyAndUid()));
        // ...saves and clears fail with a message a person understands.
        const QString error = test::thrownText([&] {
            test::runTask(m_service->saveCrmCredentials(
                QStringLiteral("k"), QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("x")));
        });
        QVERIFY2(error.contains(QStringLiteral("The system keychain is not available")), qPrintable(error));
        // Clearing must also throw; only a non-empty message is required here.
        QVERIFY(!test::thrownText([&] { test::runTask(m_service->clearShopifyCredentials()); }).isEmpty());
    }
};

QUIVERLY_TEST_CORE_MAIN(TestSecureStorageService)
#include "tst_secure_storage_service.moc"
