// Runs against the real Secret Service (a private D-Bus session with an unlocked gnome-keyring).
#include "credential_owner.h"
#include "credentials/secure_storage_service.h"
#include "storage/secure_storage.h"
#include "storage/system_keychain.h"
#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>

using namespace quiverly;
using namespace Qt::StringLiterals;

class TestSystemKeychain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    // First, while nothing has loaded the keychain's libraries: an item known to be absent is
    // answered without them.
    void knownAbsentItemsDoNotLoadTheKeychain()
    {
        const auto keychainLoaded = [] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libsecret");
        };
        if (!QFile::exists(QStringLiteral("/proc/self/maps")) || keychainLoaded()) {
            QSKIP("needs Linux and a process that has not used the keychain yet");
        }
        QTemporaryDir dir;
        const auto presence = std::make_shared<KeychainPresence>(dir.filePath(QStringLiteral("prefs.ini")));
        presence->record(u"quiverly_absent_item", KeychainPresence::State::Absent);
        SystemKeychain keychain(SystemKeychain::kJobTimeout, presence);
        QCOMPARE(test::runTask(keychain.read(QStringLiteral("quiverly_absent_item"))), std::optional<QString>());
        QVERIFY(!keychainLoaded());
    }

    void presenceRecordFollowsTheKeychain()
    {
        using State = KeychainPresence::State;
        QTemporaryDir dir;
        const auto presence = std::make_shared<KeychainPresence>(dir.filePath(QStringLiteral("prefs.ini")));
        SystemKeychain keychain(SystemKeychain::kJobTimeout, presence);
        SystemKeychain unrecorded;
        const QString key = QStringLiteral("quiverly_presence_item");

        QCOMPARE(presence->state(key), State::Unknown);
        QCOMPARE(test::runTask(keychain.read(key)), std::optional<QString>());
        QCOMPARE(presence->state(key), State::Absent);
        test::runTask(keychain.write(key, QStringLiteral("v1")));
        QCOMPARE(presence->state(key), State::Present);
        QCOMPARE(test::runTask(keychain.read(key)), std::optional<QString>(u"v1"_s));

        // Removed behind the record's back: the next read asks, finds nothing and says so.
        test::runTask(unrecorded.remove(key));
        QCOMPARE(test::runTask(keychain.read(key)), std::optional<QString>());
        QCOMPARE(presence->state(key), State::Absent);

        // Written behind its back while recorded absent: reads trust the record, but a removal
        // always asks the keychain, so nothing is left behind.
        test::runTask(unrecorded.write(key, QStringLiteral("v2")));
        QCOMPARE(test::runTask(keychain.read(key)), std::optional<QString>());
        test::runTask(keychain.remove(key));
        QCOMPARE(test::runTask(unrecorded.read(key)), std::optional<QString>());
        QCOMPARE(presence->state(key), State::Absent);

        // A fresh record (lost preferences, a new version) knows nothing and asks.
        test::runTask(unrecorded.write(key, QStringLiteral("v3")));
        SystemKeychain afresh(
            SystemKeychain::kJobTimeout, std::make_shared<KeychainPresence>(dir.filePath(QStringLiteral("new.ini"))));
        QCOMPARE(test::runTask(afresh.read(key)), std::optional<QString>(u"v3"_s));
        test::runTask(unrecorded.remove(key));
    }

    void writeReadDeleteThroughSecureStorage()
    {
        SecureStorage storage(std::make_unique<SystemKeychain>());
        const QString key = QStringLiteral("quiverly_test_item");
        const QString value = QStringLiteral("sécret-value-✓");
        test::runTask(storage.writeSecureData(key, value));
        QCOMPARE(test::runTask(storage.readSecureData(key)), std::optional<QString>(value));

        // Another adapter sees the same item.
        SecureStorage other(std::make_unique<SystemKeychain>());
        QCOMPARE(test::runTask(other.readSecureData(key)), std::optional<QString>(value));

        test::runTask(storage.deleteSecureData(key));
        QCOMPARE(test::runTask(storage.readSecureData(key)), std::optional<QString>());
        // Deleting what is not stored succeeds.
        test::runTask(storage.deleteSecureData(key));
    }

    // A keychain answering after the caller gave up must not reach a job that is gone; the
    // keychain keeps working afterwards.
    void lateAnswersAfterATimeout()
    {
        SystemKeychain impatient(std::chrono::milliseconds(1));
        for (int i = 0; i < 5; ++i) {
            const QString written = test::thrownText(
                [&] { test::runTask(impatient.write(QStringLiteral("quiverly_late_item"), QStringLiteral("v"))); });
            QVERIFY(written.isEmpty() || written.contains(QStringLiteral("did not answer in time")));
            const QString read
                = test::thrownText([&] { test::runTask(impatient.read(QStringLiteral("quiverly_late_item"))); });
            QVERIFY(read.isEmpty() || read.contains(QStringLiteral("did not answer in time")));
        }
        // The keychain runs its jobs one at a time, in order: the patient write starts only once
        // every late answer above has arrived and its job has finished.
        SystemKeychain patient;
        test::runTask(patient.write(QStringLiteral("quiverly_late_item"), QStringLiteral("kept")));
        QCOMPARE(test::runTask(patient.read(QStringLiteral("quiverly_late_item"))), std::optional<QString>(u"kept"_s));
        test::runTask(patient.remove(QStringLiteral("quiverly_late_item")));
    }

    void credentialSetRoundTrip()
    {
        SecureStorageService service(std::make_shared<SecureStorage>(std::make_unique<SystemKeychain>()));
        service.setOwner(test::testOwner());
        test::runTask(service.saveShopifyCredentials(
            QStringLiteral("shpat_x"), QStringLiteral("write_products"), QStringLiteral("shop.example")));
        const auto read = test::runTask(service.getShopifyCredentials());
        QVERIFY(read);
        QCOMPARE(read->value(QStringLiteral("shopDomain")).toString(), QStringLiteral("shop.example"));
        test::runTask(service.clearShopifyCredentials());
        QVERIFY(!test::runTask(service.getShopifyCredentials()));
    }
};

QUIVERLY_TEST_CORE_MAIN(TestSystemKeychain)
#include "tst_system_keychain.moc"
