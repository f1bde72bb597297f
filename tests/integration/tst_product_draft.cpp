// Drafts of the products being prepared: they survive a killed process, belong to one account,
// leave with a save, a sign-out or a clear-all, keep what the current field schema still has, and
// a drafts file that is not a database is set aside.
#include "fake_product_repository.h"
#include "product/draft_store.h"
#include "product/product_view_model.h"
#include "test_support.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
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

    // What the user entered before the account was known is kept, not replaced by old drafts.
    void restoreNeverOverwritesWhatWasEntered()
    {
        auto drafts = std::make_shared<DraftStore>(m_file);
        Product stored;
        stored.values.insert(u"name"_s, QJsonValue(u"Ancien"_s));
        QVERIFY(drafts->save(u"ana@example.com"_s, {}, {stored}, 0));

        ProductViewModel viewModel = makeViewModel(drafts, {u"name"_s});
        viewModel.updateField(0, u"name"_s, u"Nouveau"_s);
        viewModel.restoreDrafts(u"ana@example.com"_s);
        QCOMPARE(nameOf(viewModel.currentProduct()), u"Nouveau"_s);
        viewModel.flushDrafts();
        QCOMPARE(nameOf(drafts->load(u"ana@example.com"_s, {})->products.first()), u"Nouveau"_s);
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
