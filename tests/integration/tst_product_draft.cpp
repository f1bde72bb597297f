// Drafts of the products being prepared: they survive a killed process, belong to one account,
// leave with a save, a sign-out or a clear-all, keep what the current field schema still has, are
// shared by two processes without either erasing the other's products, and a drafts file that is
// not a database is set aside while one that cannot be used for the moment is kept.
#include "backend/backend_api_client.h"
#include "credential_owner.h"
#include "credentials/secure_storage_service.h"
#include "fake_product_repository.h"
#include "product/draft_store.h"
#include "product/product_view_model.h"
#include "storage/memory_keychain.h"
#include "storage/secure_storage.h"
#include "test_support.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

constexpr int kWaitMs = 15'000;

FieldSchema schemaOf(const QStringList& names)
{
    QJsonArray fields;
    for (const QString& name : names) {
        fields.append(QJsonObject{{u"name"_s, name}, {u"type"_s, u"char"_s}});
    }
    return FieldSchema::fromBackendFields(fields);
}

QString nameOf(const Product& product, const QString& field = u"name"_s)
{
    return valueText(product.values.value(field).value_or(QJsonValue()));
}

QStringList namesOf(const QList<Product>& products)
{
    QStringList names;
    for (const Product& product : products) {
        names.append(nameOf(product));
    }
    return names;
}

Product productNamed(const QString& name)
{
    Product product;
    product.values.insert(u"name"_s, QJsonValue(name));
    return product;
}

// What a fresh process would find for `account` in `file`, sorted (each process keeps its own order).
QStringList storedNames(const QString& file, const QString& account)
{
    DraftStore reader(file);
    const std::optional<DraftStore::Drafts> drafts = reader.load(account, {});
    QStringList names = drafts ? namesOf(drafts->products) : QStringList();
    names.sort();
    return names;
}

// The warnings of a drafts file that cannot be used, as often as it is tried.
void expectUnusableFileWarnings(int attempts)
{
    for (int i = 0; i < attempts; ++i) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Cannot (create|open|prepare|check)"_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Drafts are not kept for now"_s));
    }
}

} // namespace

class TestProductDraft : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QUIVERLY_FAIL_ON_WARNINGS();
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(u"drafts-%1.sqlite"_s.arg(++m_fileCounter));
    }

    void cleanup() { test::resetServices(); }

    // A process with two prepared products is killed; the next one for the same account finds
    // both, the current one selected; another account finds none; saving one removes it.
    void draftsSurviveAKilledProcess()
    {
        QProcess prepare;
        prepare.start(QStringLiteral(QUIVERLY_DRAFT_DRIVER), {m_file, u"ana@example.com"_s, u"prepare"_s});
        QVERIFY(prepare.waitForStarted(kWaitMs));
        QVERIFY(prepare.waitForReadyRead(kWaitMs));
        QCOMPARE(prepare.readLine().trimmed(), QByteArray("ready"));
        prepare.kill(); // SIGKILL: nothing runs on the way out
        QVERIFY(prepare.waitForFinished(kWaitMs));
        QCOMPARE(prepare.exitStatus(), QProcess::CrashExit);

        QCOMPARE(show(u"ana@example.com"_s),
            QJsonObject({{u"current"_s, 0}, {u"names"_s, QJsonArray{u"Chaise bleue"_s, u"Table ronde"_s}}}));
        QCOMPARE(show(u"bo@example.com"_s), QJsonObject({{u"current"_s, 0}, {u"names"_s, QJsonArray{u""_s}}}));

        QCOMPARE(run(u"ana@example.com"_s, u"save-current"_s).first, 0);
        QCOMPARE(
            show(u"ana@example.com"_s), QJsonObject({{u"current"_s, 0}, {u"names"_s, QJsonArray{u"Table ronde"_s}}}));
    }

    // Whatever empties the list removes the drafts.
    void emptyingTheListRemovesDrafts_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("clear all") << u"clear"_s;
        QTest::newRow("remove every product") << u"remove"_s;
        QTest::newRow("save the only product") << u"save"_s;
        QTest::newRow("sign out") << u"logout"_s;
    }

    void emptyingTheListRemovesDrafts()
    {
        QFETCH(QString, action);
        auto drafts = std::make_shared<DraftStore>(m_file);
        {
            ProductViewModel viewModel = makeViewModel(drafts, {u"name"_s});
            viewModel.restoreDrafts(u"ana@example.com"_s);
            viewModel.updateField(0, u"name"_s, u"Lampe"_s);
            viewModel.flushDrafts();
            QVERIFY(drafts->load(u"ana@example.com"_s, {}));

            if (action == u"clear") {
                viewModel.clearAll();
            } else if (action == u"remove") {
                viewModel.removeProduct(0);
            } else if (action == u"save") {
                test::runTask(viewModel.saveProduct(nullptr));
            } else {
                // What signing out does to the page's work; the session's own steps do not touch it.
                viewModel.discardDrafts();
            }
            viewModel.flushDrafts();
        }
        QVERIFY(!drafts->load(u"ana@example.com"_s, {}));
    }

    // A field the schema no longer has is dropped; the others, attributes and images included,
    // come back.
    void restoreKeepsTheFieldsTheSchemaStillHas()
    {
        auto drafts = std::make_shared<DraftStore>(m_file);
        const QString image = QString::fromLatin1(QByteArray(64 * 1024, '\x7f').toBase64());
        {
            ProductViewModel before = makeViewModel(drafts, {u"name"_s, u"old_code"_s, u"image_1920"_s});
            before.restoreDrafts(u"ana@example.com"_s);
            before.updateField(0, u"name"_s, u"Vase"_s);
            before.updateField(0, u"old_code"_s, u"X-1"_s);
            before.updateField(0, u"image_1920"_s, image);
            before.addAttribute(0, u"Couleur"_s, {u"Bleu"_s, u"Vert"_s});
        } // destroyed with a write pending: it is written on the way out

        ProductViewModel after = makeViewModel(drafts, {u"name"_s, u"image_1920"_s, u"new_field"_s});
        after.restoreDrafts(u"ana@example.com"_s);
        QCOMPARE(after.products().size(), 1);
        const Product& product = after.products().first();
        QCOMPARE(nameOf(product), u"Vase"_s);
        QCOMPARE(nameOf(product, u"image_1920"_s), image);
        QVERIFY(!product.values.contains(u"old_code"_s));
        QVERIFY(product.values.contains(u"new_field"_s));
        QCOMPARE(product.attributes.value(u"Couleur"_s), QStringList({u"Bleu"_s, u"Vert"_s}));
    }

    // The same account working for another company has drafts of its own.
    void draftsBelongToTheCompany()
    {
        auto drafts = std::make_shared<DraftStore>(m_file);
        {
            ProductViewModel first = makeViewModel(drafts, {u"name"_s});
            first.restoreDrafts(u"ana@example.com"_s, u"company-1"_s);
            first.updateField(0, u"name"_s, u"Miroir"_s);
        }
        ProductViewModel other = makeViewModel(drafts, {u"name"_s});
        other.restoreDrafts(u"ana@example.com"_s, u"company-2"_s);
        QVERIFY(!other.hasAnyFilledData());
        ProductViewModel same = makeViewModel(drafts, {u"name"_s});
        same.restoreDrafts(u"ana@example.com"_s, u"company-1"_s);
        QCOMPARE(nameOf(same.currentProduct()), u"Miroir"_s);
    }

    // What the user entered before the account was known (the keychain may ask first) stays where
    // it is, the stored drafts follow it, and the next write keeps both.
    void restoreMergesWithWhatWasEntered()
    {
        auto drafts = std::make_shared<DraftStore>(m_file);
        QVERIFY(drafts->save(u"ana@example.com"_s, {}, {productNamed(u"Ancien"_s), productNamed(u"Vieux"_s)}, 1));

        ProductViewModel viewModel = makeViewModel(drafts, {u"name"_s});
        viewModel.updateField(0, u"name"_s, u"Nouveau"_s);
        viewModel.restoreDrafts(u"ana@example.com"_s);
        QCOMPARE(namesOf(viewModel.products()), QStringList({u"Nouveau"_s, u"Ancien"_s, u"Vieux"_s}));
        QCOMPARE(viewModel.currentProductIndex(), 0);
        viewModel.flushDrafts();
        QCOMPARE(namesOf(DraftStore(m_file).load(u"ana@example.com"_s, {})->products),
            QStringList({u"Nouveau"_s, u"Ancien"_s, u"Vieux"_s}));

        // Nothing entered: the stored list comes back as it was, its current product selected.
        ProductViewModel fresh = makeViewModel(std::make_shared<DraftStore>(m_file), {u"name"_s});
        fresh.restoreDrafts(u"ana@example.com"_s);
        QCOMPARE(namesOf(fresh.products()), QStringList({u"Nouveau"_s, u"Ancien"_s, u"Vieux"_s}));
    }

    // Two processes on one file (two connections here): each writes its own products, edits and
    // removals touch only its own rows, and a product both loaded is not doubled.
    void twoProcessesKeepEachOthersProducts()
    {
        const QString ana = u"ana@example.com"_s;
        auto firstStore = std::make_shared<DraftStore>(m_file);
        auto secondStore = std::make_shared<DraftStore>(m_file);
        ProductViewModel first = makeViewModel(firstStore, {u"name"_s});
        ProductViewModel second = makeViewModel(secondStore, {u"name"_s});
        first.restoreDrafts(ana);
        second.restoreDrafts(ana);

        first.updateField(0, u"name"_s, u"Chaise"_s);
        first.flushDrafts();
        second.updateField(0, u"name"_s, u"Table"_s);
        second.addProduct();
        second.updateField(1, u"name"_s, u"Banc"_s);
        second.flushDrafts();
        first.updateField(0, u"name"_s, u"Chaise bleue"_s);
        first.flushDrafts();
        QCOMPARE(storedNames(m_file, ana), QStringList({u"Banc"_s, u"Chaise bleue"_s, u"Table"_s}));

        second.removeProduct(0);
        second.flushDrafts();
        QCOMPARE(storedNames(m_file, ana), QStringList({u"Banc"_s, u"Chaise bleue"_s}));
        test::runTask(first.saveProduct(nullptr)); // its only product leaves the list
        first.flushDrafts();
        QCOMPARE(storedNames(m_file, ana), QStringList({u"Banc"_s}));

        // A third process loads the remaining product and both edit it: neither edit is written
        // over, the later one gets a row of its own and keeps it.
        ProductViewModel third = makeViewModel(std::make_shared<DraftStore>(m_file), {u"name"_s});
        third.restoreDrafts(ana);
        QCOMPARE(namesOf(third.products()), QStringList({u"Banc"_s}));
        third.updateField(0, u"name"_s, u"Banc long"_s);
        third.flushDrafts();
        second.updateField(0, u"name"_s, u"Banc court"_s);
        second.flushDrafts();
        QCOMPARE(storedNames(m_file, ana), QStringList({u"Banc court"_s, u"Banc long"_s}));
        second.updateField(0, u"name"_s, u"Banc court vert"_s); // its own row from now on
        second.flushDrafts();
        QCOMPARE(storedNames(m_file, ana), QStringList({u"Banc court vert"_s, u"Banc long"_s}));
    }

    // A staging and a production server share an address but not their drafts; drafts an earlier
    // version kept under the address alone go to the first server it signs in to.
    void draftsBelongToTheServer()
    {
        const QString ana = u"ana@example.com"_s;
        auto keychain = std::make_shared<MemoryKeychain::Store>();
        auto drafts = std::make_shared<DraftStore>(m_file);
        QVERIFY(drafts->save(ana, {}, {productNamed(u"Ancien"_s)}, 0));
        const auto signedInTo = [&](const QString& server) {
            auto client = std::make_shared<BackendApiClient>(
                server, std::make_shared<QNetworkAccessManager>(), std::make_unique<MemoryKeychain>(keychain));
            test::runTask(client->saveTokens(u"access"_s, u"refresh"_s, ana));
            auto viewModel = std::make_unique<ProductViewModel>(client, nullptr, schemaOf({u"name"_s}),
                std::make_shared<test::FakeProductRepository>(), nullptr, drafts);
            test::runTask(viewModel->loadUserInfo());
            return viewModel;
        };
        {
            auto production = signedInTo(u"https://shop.example.com"_s);
            QCOMPARE(namesOf(production->products()), QStringList({u"Ancien"_s}));
            production->updateField(0, u"name"_s, u"Chaise"_s);
            production->flushDrafts();
        }
        {
            auto staging = signedInTo(u"https://staging.example.com"_s);
            QVERIFY(!staging->hasAnyFilledData());
            staging->updateField(0, u"name"_s, u"Essai"_s);
            staging->flushDrafts();
            staging->discardDrafts(); // signing out of staging
        }
        auto production = signedInTo(u"https://shop.example.com"_s);
        QCOMPARE(namesOf(production->products()), QStringList({u"Chaise"_s}));
    }

    // Signing out discards what this window showed or wrote; drafts it never read (a row it could
    // not read, a product another window added since) stay.
    void signingOutKeepsDraftsNeverShown()
    {
        const QString ana = u"ana@example.com"_s;
        QVERIFY(DraftStore(m_file).save(ana, {}, {productNamed(u"Vu"_s)}, 0));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
            db.setDatabaseName(m_file);
            QVERIFY(db.open());
            QSqlQuery insert(db);
            QVERIFY(
                insert.exec(u"INSERT INTO draft_products (account, company, position, is_current, "
                            "product_values, attributes) VALUES ('ana@example.com', '', 1, 0, 'not json', '[]')"_s));
        }
        QSqlDatabase::removeDatabase(u"raw"_s);
        QTest::ignoreMessage(QtWarningMsg, "Skipped 1 unreadable draft(s)");

        ProductViewModel viewModel = makeViewModel(std::make_shared<DraftStore>(m_file), {u"name"_s});
        viewModel.restoreDrafts(ana);
        QCOMPARE(namesOf(viewModel.products()), QStringList({u"Vu"_s}));
        QVERIFY(DraftStore(m_file).save(ana, {}, {productNamed(u"Ailleurs"_s)}, 0));
        viewModel.discardDrafts();

        QTest::ignoreMessage(QtWarningMsg, "Skipped 1 unreadable draft(s)");
        QCOMPARE(storedNames(m_file, ana), QStringList({u"Ailleurs"_s}));
        int rows = 0;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"count"_s);
            db.setDatabaseName(m_file);
            QSqlQuery count(db);
            if (db.open() && count.exec(u"SELECT COUNT(*) FROM draft_products"_s) && count.next()) {
                rows = count.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(u"count"_s);
        QCOMPARE(rows, 2); // the unreadable row too
    }

    // The file cannot be written (where its folder should be there is a file, or where the file
    // should be a folder; unlike permissions, this stops the superuser too): the user is told
    // once, the write is tried again, and it lands once the way is clear.
    void writeFailureIsToldOnceAndRetried_data()
    {
        QTest::addColumn<bool>("folderIsAFile");
        QTest::newRow("folder is a file") << true;
        QTest::newRow("file is a folder") << false;
    }

    void writeFailureIsToldOnceAndRetried()
    {
        QFETCH(bool, folderIsAFile);
        const QString folder = m_dir.filePath(u"blocked-%1"_s.arg(m_fileCounter));
        const QString file = folder + u"/drafts.sqlite"_s;
        if (folderIsAFile) {
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(file));
        }
        auto drafts = std::make_shared<DraftStore>(file);
        ProductViewModel viewModel = makeViewModel(drafts, {u"name"_s});
        QSignalSpy notKept(&viewModel, &ProductViewModel::draftsNotKept);
        expectUnusableFileWarnings(3);
        viewModel.restoreDrafts(u"ana@example.com"_s); // a failed read tells nothing yet
        viewModel.updateField(0, u"name"_s, u"Lampe"_s);
        viewModel.flushDrafts();
        viewModel.updateField(0, u"name"_s, u"Lampe verte"_s);
        viewModel.flushDrafts(); // the retry waits; flushing writes it now
        QCOMPARE(notKept.count(), 1);
        QVERIFY(drafts->isFailing());
        QVERIFY(!QFileInfo::exists(file) || QFileInfo(file).isDir()); // nothing set aside

        QVERIFY(folderIsAFile ? QFile::remove(folder) : QDir(file).removeRecursively());
        QSignalSpy written(drafts.get(), &DraftStore::written);
        QVERIFY(written.wait(ProductViewModel::kDraftRetryDelayMs * 2)); // the retry, unprompted
        QVERIFY(!drafts->isFailing());
        QCOMPARE(notKept.count(), 1);
        QCOMPARE(storedNames(file, u"ana@example.com"_s), QStringList({u"Lampe verte"_s}));
    }

    // A file another connection holds locked is not corrupt: it is kept, and used once free.
    void lockedFileIsKept()
    {
        QVERIFY(DraftStore(m_file).save(u"ana@example.com"_s, {}, {productNamed(u"Tapis"_s)}, 0));
        {
            QSqlDatabase locker = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"locker"_s);
            locker.setDatabaseName(m_file);
            QVERIFY(locker.open());
            QSqlQuery lock(locker);
            QVERIFY(lock.exec(u"PRAGMA journal_mode=DELETE"_s));
            QVERIFY(lock.exec(u"BEGIN EXCLUSIVE"_s));

            DraftStore drafts(m_file);
            QSignalSpy failed(&drafts, &DraftStore::writeFailed);
            expectUnusableFileWarnings(1);
            QVERIFY(!drafts.save(u"ana@example.com"_s, {}, {productNamed(u"Vase"_s)}, 0));
            QCOMPARE(failed.count(), 1);
            QVERIFY(
                QDir(m_dir.path()).entryList({QFileInfo(m_file).fileName() + u".corrupt-*"_s}, QDir::Files).isEmpty());

            QVERIFY(lock.exec(u"ROLLBACK"_s));
            lock.finish();
            locker.close();
            QVERIFY(drafts.save(u"ana@example.com"_s, {}, {productNamed(u"Vase"_s)}, 0));
        }
        QSqlDatabase::removeDatabase(u"locker"_s);
        QCOMPARE(storedNames(m_file, u"ana@example.com"_s), QStringList({u"Tapis"_s, u"Vase"_s}));
    }

    // Without an e-mail address from the keychain the drafts are kept under the user the session
    // signed in.
    void draftsAreKeptWithoutAStoredEmail_data()
    {
        QTest::addColumn<bool>("keychainFails");
        QTest::newRow("no e-mail stored") << false;
        QTest::newRow("keychain unreadable") << true;
    }

    void draftsAreKeptWithoutAStoredEmail()
    {
        QFETCH(bool, keychainFails);
        auto keychainStore = std::make_shared<MemoryKeychain::Store>();
        auto keychain = std::make_unique<MemoryKeychain>(keychainStore);
        keychain->setFailing(keychainFails);
        auto client = std::make_shared<BackendApiClient>(
            u"http://127.0.0.1:9"_s, std::make_shared<QNetworkAccessManager>(), std::move(keychain));
        auto storage = test::signedInAs(std::make_shared<SecureStorageService>(
            std::make_shared<SecureStorage>(std::make_unique<MemoryKeychain>(keychainStore))));
        auto drafts = std::make_shared<DraftStore>(m_file);
        const auto makeSigned = [&] {
            return ProductViewModel(client, nullptr, schemaOf({u"name"_s}),
                std::make_shared<test::FakeProductRepository>(), storage, drafts);
        };
        {
            ProductViewModel before = makeSigned();
            test::runTask(before.loadUserInfo());
            QVERIFY(before.hasDraftAccount());
            before.updateField(0, u"name"_s, u"Banc"_s);
        }
        ProductViewModel after = makeSigned();
        test::runTask(after.loadUserInfo());
        QCOMPARE(namesOf(after.products()), QStringList({u"Banc"_s}));
    }

    // Only the user may read what they prepared, whatever the umask.
    void draftsFileIsPrivate()
    {
        const QString file = m_dir.filePath(u"private/drafts.sqlite"_s);
        DraftStore drafts(file);
        Product product;
        product.values.insert(u"name"_s, QJsonValue(u"Tapis"_s));
        QVERIFY(drafts.save(u"ana@example.com"_s, {}, {product}, 0));
        const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(file).permissions() & others, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(QFileInfo(file).absolutePath()).permissions() & others, QFileDevice::Permissions());
        QVERIFY(QFileInfo(file).permissions().testFlag(QFile::WriteOwner));
    }

    void corruptFileIsSetAside()
    {
        {
            QFile file(m_file);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Cannot prepare the drafts file"_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"could not be read and was set aside"_s));
        DraftStore drafts(m_file);
        QVERIFY(!drafts.load(u"ana@example.com"_s, {}));
        const QStringList aside
            = QDir(m_dir.path()).entryList({QFileInfo(m_file).fileName() + u".corrupt-*"_s}, QDir::Files);
        QCOMPARE(aside.size(), 1);

        Product product;
        product.values.insert(u"name"_s, QJsonValue(u"Tapis"_s));
        QVERIFY(drafts.save(u"ana@example.com"_s, {}, {product}, 0));
        QCOMPARE(nameOf(drafts.load(u"ana@example.com"_s, {})->products.first()), u"Tapis"_s);
    }

private:
    ProductViewModel makeViewModel(std::shared_ptr<DraftStore> drafts, const QStringList& fields)
    {
        return ProductViewModel(nullptr, nullptr, schemaOf(fields), std::make_shared<test::FakeProductRepository>(),
            nullptr, std::move(drafts));
    }

    std::pair<int, QByteArray> run(const QString& account, const QString& command)
    {
        QProcess process;
        process.start(QStringLiteral(QUIVERLY_DRAFT_DRIVER), {m_file, account, command});
        if (!process.waitForFinished(kWaitMs) || process.exitStatus() != QProcess::NormalExit) {
            return {-1, process.readAllStandardError()};
        }
        return {process.exitCode(), process.readAllStandardOutput()};
    }

    QJsonObject show(const QString& account)
    {
        const auto [code, output] = run(account, u"show"_s);
        if (code != 0) {
            qWarning("draft_driver failed: %s", output.constData());
            return {};
        }
        return QJsonDocument::fromJson(output).object();
    }

    QTemporaryDir m_dir;
    QString m_file;
    int m_fileCounter = 0;
};

QUIVERLY_TEST_CORE_MAIN(TestProductDraft)
#include "tst_product_draft.moc"
