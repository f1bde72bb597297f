// Products already in the destination, looked up before saving: by reference or by name, in the
// Odoo emulator, the shop emulator and the back-office of the in-process sandbox; what happens when
// the look-up fails or the back-office has none; and the one question asked for a whole list.
#include "backoffice_fixture.h"
#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_service.h"
#include "clipboard/clipboard_view_model.h"
#include "credential_owner.h"
#include "credentials/secure_storage_service.h"
#include "crm/odoo_direct_repository.h"
#include "crm/odoo_direct_service.h"
#include "crm/shopify_direct_repository.h"
#include "crm/shopify_direct_service.h"
#include "fake_system_clipboard.h"
#include "odoo_routes.h"
#include "product/backend_repository.h"
#include "product/duplicate_lookup.h"
#include "product/product_view_model.h"
#include "recording_presenter.h"
#include "shopify_routes.h"
#include "test_support.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QTimer>

using namespace quiverly;
using namespace Qt::StringLiterals;
using sandbox::OdooEmulator;
using sandbox::ShopifyEmulator;
using test::BackofficeFixture;
using test::runTask;

namespace
{

const QString kPortal = u"https://portal.example"_s;

enum class Destination { Odoo, Shopify, Backoffice };

ProductValues valuesOf(const QJsonObject& json)
{
    ProductValues values;
    for (auto it = json.begin(); it != json.end(); ++it) {
        values.insert(it.key(), *it);
    }
    return values;
}

// The sandbox with one product in each destination: "Desk Lamp", reference "DL-1", barcode
// "4006381333931".
struct Rig {
    explicit Rig(Destination where)
        : destination(where)
    {
        fixture.signIn();
        switch (where) {
        case Destination::Odoo: {
            odoo = std::make_shared<OdooDirectService>(
                fixture.server.baseUrl() + u"/odoo"_s, OdooEmulator::kDatabase.toString(), fixture.nam);
            runTask(odoo->createApiKey(OdooEmulator::demoUser().login, OdooEmulator::demoUser().password));
            existingId = runTask(odoo->create(u"product.template"_s,
                QJsonObject{
                    {u"name"_s, u"Desk Lamp"_s}, {u"default_code"_s, u"DL-1"_s}, {u"barcode"_s, u"4006381333931"_s}}));
            break;
        }
        case Destination::Shopify: {
            shop = std::make_shared<ShopifyDirectService>(
                ShopifyEmulator::kShopDomain.toString(), fixture.nam, fixture.server.baseUrl() + u"/shopify"_s);
            shop->setAccessToken(ShopifyEmulator::developmentAccessToken());
            // Created with two options: its variants carry the reference with a number.
            existingId = runTask(shop->createProduct(QJsonObject{{u"title"_s, u"Desk Lamp"_s},
                {u"options"_s,
                    QJsonArray{
                        QJsonObject{{u"name"_s, u"Finish"_s}, {u"values"_s, QJsonArray{u"Brass"_s, u"Chrome"_s}}}}},
                {u"variants"_s,
                    QJsonArray{
                        QJsonObject{{u"option1"_s, u"Brass"_s}, {u"sku"_s, u"DL-1-1"_s}, {u"price"_s, u"10.00"_s}},
                        QJsonObject{{u"option1"_s, u"Chrome"_s}, {u"sku"_s, u"DL-1-2"_s},
                            {u"barcode"_s, u"4006381333931"_s}, {u"price"_s, u"10.00"_s}}}}}));
            break;
        }
        case Destination::Backoffice: {
            const QJsonValue saved = runTask(fixture.client->createProduct(QJsonObject{
                {u"name"_s, u"Desk Lamp"_s}, {u"default_code"_s, u"DL-1"_s}, {u"barcode"_s, u"4006381333931"_s}}));
            existingId = qint64(saved.toObject().value(u"id"_s).toDouble());
            break;
        }
        }
    }

    std::shared_ptr<ProductRepository> repository() const
    {
        switch (destination) {
        case Destination::Odoo:
            return std::make_shared<OdooDirectRepository>(odoo);
        case Destination::Shopify:
            return std::make_shared<ShopifyDirectRepository>(shop);
        case Destination::Backoffice:
            break;
        }
        return std::make_shared<BackendRepository>(fixture.client);
    }

    // Makes the next look-up fail as a destination does: signed out, a refused token, a server error.
    void breakLookup()
    {
        switch (destination) {
        case Destination::Odoo:
            odoo = std::make_shared<OdooDirectService>(
                fixture.server.baseUrl() + u"/odoo"_s, OdooEmulator::kDatabase.toString(), fixture.nam);
            break;
        case Destination::Shopify:
            shop->setAccessToken(u"shpat_revoked"_s);
            break;
        case Destination::Backoffice: {
            sandbox::Backoffice::Fault fault;
            fault.status = 500;
            fault.body = "{\"message\":\"Injected failure.\"}";
            fixture.backoffice->injectFault(u"/api/products"_s, 1, fault);
        } break;
        }
    }

    QString expectedAddress() const
    {
        const QString id = QString::number(existingId);
        switch (destination) {
        case Destination::Odoo:
            return fixture.server.baseUrl() + u"/odoo/web#id="_s + id + u"&model=product.template&view_type=form"_s;
        case Destination::Shopify:
            return fixture.server.baseUrl() + u"/shopify/admin/products/"_s + id;
        case Destination::Backoffice:
            break;
        }
        return kPortal + u"/dashboard/products/"_s + id;
    }

    Destination destination;
    BackofficeFixture fixture;
    std::shared_ptr<OdooDirectService> odoo;
    std::shared_ptr<ShopifyDirectService> shop;
    qint64 existingId = 0;
};

QCoro::Task<QNetworkReply*> getReply(std::shared_ptr<QNetworkAccessManager> nam, QNetworkRequest request)
{
    QNetworkReply* reply = co_await nam->get(request);
    co_return reply;
}

// The back-office's test switch, over HTTP as a demo would use it; gives the answer's status.
QCoro::Task<int> switchProductLookUp(std::shared_ptr<QNetworkAccessManager> nam, QString baseUrl, QJsonObject body)
{
    QNetworkRequest request{QUrl(baseUrl + u"/sandbox/product-lookup"_s)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(co_await nam->post(request, QJsonDocument(body).toJson()));
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The product page's save of one product, without the page: a view model over the back-office
// with the duplicate look-up, as the application builds it.
struct SaveRig {
    explicit SaveRig(Rig& rig)
        : fixture(rig.fixture)
    {
        clipboardService->findChild<QTimer*>(u"clipboardPollingTimer"_s)->stop();
        const QByteArray schema = "[{\"name\":\"name\",\"label\":\"Product Name\",\"type\":\"char\","
                                  "\"required\":true},{\"name\":\"default_code\",\"label\":\"Reference\","
                                  "\"type\":\"char\"}]";
        auto repository = rig.repository();
        viewModel = std::make_unique<ProductViewModel>(fixture.client, clipboardViewModel,
            FieldSchema::fromBackendFields(QJsonDocument::fromJson(schema).array()), repository, storage);
        viewModel->setDuplicateLookup(std::make_shared<DuplicateLookup>(repository, kPortal));
    }

    // Saves a product of that name; gives how many requests "/api/products" received meanwhile.
    int save(const QString& name)
    {
        const int before = fixture.backoffice->requestCount(u"/api/products"_s);
        viewModel->updateField(viewModel->currentProductIndex(), u"name"_s, name);
        runTask(viewModel->saveProduct(presenter));
        return fixture.backoffice->requestCount(u"/api/products"_s) - before;
    }

    BackofficeFixture& fixture;
    std::shared_ptr<test::FakeSystemClipboard> clipboard = std::make_shared<test::FakeSystemClipboard>();
    std::shared_ptr<ClipboardService> clipboardService = std::make_shared<ClipboardService>(clipboard);
    std::shared_ptr<ClipboardViewModel> clipboardViewModel
        = std::make_shared<ClipboardViewModel>(std::make_shared<ClipboardManager>(), clipboardService);
    std::shared_ptr<SecureStorageService> storage = test::signedInAs(std::make_shared<SecureStorageService>(
        std::make_shared<SecureStorage>(std::make_unique<MemoryKeychain>(fixture.keychainStore))));
    std::shared_ptr<test::RecordingPresenter> presenter = std::make_shared<test::RecordingPresenter>();
    std::unique_ptr<ProductViewModel> viewModel;
};

} // namespace

Q_DECLARE_METATYPE(Destination)

class TestDuplicateLookup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void lookUp_data()
    {
        QTest::addColumn<Destination>("destination");
        QTest::addColumn<QJsonObject>("values");
        QTest::addColumn<bool>("broken");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("reference");
        const std::initializer_list<std::pair<const char*, Destination>> destinations{
            {"Odoo", Destination::Odoo}, {"Shopify", Destination::Shopify}, {"back-office", Destination::Backoffice}};
        const int found = int(DuplicateCheck::Outcome::Found);
        const int notFound = int(DuplicateCheck::Outcome::NotFound);
        const int failed = int(DuplicateCheck::Outcome::Failed);
        for (const auto& [label, destination] : destinations) {
            const auto row = [label](const char* what) -> QByteArray { return QByteArray(label) + ": " + what; };
            QTest::newRow(row("same reference, another name"))
                << destination << QJsonObject({{u"name"_s, u"Lamp, brass"_s}, {u"default_code"_s, u"DL-1"_s}}) << false
                << found << u"DL-1"_s;
            QTest::newRow(row("same barcode"))
                << destination << QJsonObject({{u"name"_s, u"Lamp"_s}, {u"barcode"_s, u"4006381333931"_s}}) << false
                << found << u"4006381333931"_s;
            QTest::newRow(row("no reference, same name in other letters"))
                << destination << QJsonObject({{u"name"_s, u" desk  LAMP "_s}}) << false << found << QString();
            QTest::newRow(row("another reference, same name"))
                << destination << QJsonObject({{u"name"_s, u"Desk Lamp"_s}, {u"default_code"_s, u"DL-2"_s}}) << false
                << notFound << QString();
            QTest::newRow(row("a name that only contains it"))
                << destination << QJsonObject({{u"name"_s, u"Desk"_s}}) << false << notFound << QString();
            QTest::newRow(row("look-up failed"))
                << destination << QJsonObject({{u"name"_s, u"Desk Lamp"_s}}) << true << failed << QString();
        }
    }

    void lookUp()
    {
        QFETCH(Destination, destination);
        QFETCH(QJsonObject, values);
        QFETCH(bool, broken);
        QFETCH(int, outcome);
        QFETCH(QString, reference);
        Rig rig(destination);
        if (broken) {
            rig.breakLookup();
        }
        const DuplicateLookup lookup(rig.repository(), kPortal);
        const DuplicateCheck check = runTask(lookup.check(valuesOf(values)));
        QCOMPARE(int(check.outcome), outcome);
        if (check.outcome == DuplicateCheck::Outcome::Found) {
            QVERIFY(check.existing);
            QCOMPARE(check.existing->name, u"Desk Lamp"_s);
            QCOMPARE(check.existing->reference, reference);
            QCOMPARE(check.existing->address, rig.expectedAddress());
        } else if (check.outcome == DuplicateCheck::Outcome::Failed) {
            QVERIFY(!check.error.isEmpty());
        }
    }

    // A back-office may not offer the look-up (GET "/api/products"): the first save tries it once
    // and is saved without a word; later saves do not ask that server again. A server error is no
    // such answer: the notice is shown and the next save looks up again.
    void backofficeWithAndWithoutLookUp_data()
    {
        QTest::addColumn<int>("answer"); // 0: the look-up is served; else its status
        QTest::addColumn<bool>("missing");
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("look-up served") << 0 << false << QStringList();
        QTest::newRow("no route: 404") << 404 << true << QStringList();
        QTest::newRow("only POST: 405") << 405 << true << QStringList();
        QTest::newRow("not implemented: 501") << 501 << true << QStringList();
        QTest::newRow("server error: 500") << 500 << false << QStringList{u"duplicate_check_failed"_s};
    }

    // Success names a direct CRM, where the product went; the back-office saves to whatever CRM
    // the company configured there, as before.
    void successNamesTheDestination_data()
    {
        QTest::addColumn<Destination>("destination");
        QTest::addColumn<QString>("message");
        QTest::newRow("Odoo") << Destination::Odoo << u"Saved to Odoo (%1)"_s.arg(OdooEmulator::kDatabase);
        QTest::newRow("Shopify") << Destination::Shopify
                                 << u"Saved to Shopify (%1)"_s.arg(ShopifyEmulator::kShopDomain);
        QTest::newRow("back-office") << Destination::Backoffice << u"Product saved successfully"_s;
    }

    void successNamesTheDestination()
    {
        QFETCH(Destination, destination);
        QFETCH(QString, message);
        Rig rig(destination);
        SaveRig save(rig);
        save.save(u"Floor Lamp"_s);
        QCOMPARE(save.presenter->popups.size(), 1);
        QCOMPARE(save.presenter->popups.first().title, u"Success"_s);
        QCOMPARE(save.presenter->popups.first().message, message);
    }

    void backofficeWithAndWithoutLookUp()
    {
        QFETCH(int, answer);
        QFETCH(bool, missing);
        QFETCH(QStringList, notices);
        Rig rig(Destination::Backoffice); // holds "Desk Lamp"
        if (missing) {
            QCOMPARE(runTask(switchProductLookUp(rig.fixture.nam, rig.fixture.server.baseUrl(),
                         QJsonObject{{u"offered"_s, false}, {u"status"_s, answer}})),
                200);
        } else if (answer != 0) {
            rig.breakLookup();
        }
        SaveRig save(rig);
        // First save: one look-up (tried) and the product sent.
        QCOMPARE(save.save(u"Desk Lamp"_s), 2);
        const bool asked = answer == 0;
        QCOMPARE(save.presenter->duplicateQuestions.size(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(save.presenter->duplicateQuestions.first().first().existing.name, u"Desk Lamp"_s);
        }
        QCOMPARE(save.presenter->noticeKeys, notices);
        QCOMPARE(rig.fixture.backoffice->storedProducts().size(), 2);
        QCOMPARE(rig.fixture.client->offersProductLookup(), !missing);

        // Second save: a server without the look-up is not asked again, and says nothing; otherwise
        // the look-up runs again and finds the namesake.
        QCOMPARE(save.save(u"Desk Lamp"_s), missing ? 1 : 2);
        QCOMPARE(save.presenter->duplicateQuestions.size(), missing ? 0 : (asked ? 2 : 1));
        QCOMPARE(save.presenter->noticeKeys, notices);
        QCOMPARE(rig.fixture.backoffice->storedProducts().size(), 3);
        QCOMPARE(save.presenter->popups.size(), 2);
        QCOMPARE(save.presenter->popups.last().title, u"Success"_s);
    }

    // The switch is a back-office without the route: it answers so before any session check, and
    // a 405 names the method that is allowed; switched back on, the look-up is served again.
    void theSandboxSwitchAnswersAsAServerWithoutTheLookUp()
    {
        Rig rig(Destination::Backoffice);
        const QString base = rig.fixture.server.baseUrl();
        QCOMPARE(runTask(switchProductLookUp(rig.fixture.nam, base, QJsonObject{{u"offered"_s, u"no"_s}})), 400);
        QCOMPARE(
            runTask(switchProductLookUp(rig.fixture.nam, base, QJsonObject{{u"offered"_s, false}, {u"status"_s, 500}})),
            400);
        QCOMPARE(
            runTask(switchProductLookUp(rig.fixture.nam, base, QJsonObject{{u"offered"_s, false}, {u"status"_s, 405}})),
            200);
        QNetworkRequest request{QUrl(base + u"/api/products?name=Desk"_s)};
        std::unique_ptr<QNetworkReply> reply(runTask(getReply(rig.fixture.nam, request)));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 405);
        QCOMPARE(reply->rawHeader("Allow"), QByteArray("POST"));
        QVERIFY(reply->readAll().isEmpty());

        QCOMPARE(runTask(switchProductLookUp(rig.fixture.nam, base, QJsonObject{{u"offered"_s, false}})), 200);
        reply.reset(runTask(getReply(rig.fixture.nam, request)));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);

        QCOMPARE(runTask(switchProductLookUp(rig.fixture.nam, base, QJsonObject{{u"offered"_s, true}})), 200);
        const DuplicateLookup lookup(rig.repository(), kPortal);
        const DuplicateCheck check = runTask(lookup.check(valuesOf({{u"name"_s, u"Desk Lamp"_s}})));
        QCOMPARE(int(check.outcome), int(DuplicateCheck::Outcome::Found));
    }

    // Save all asks once with the list; the user keeps the others, and a failed look-up is said
    // and does not stop its product.
    void saveAllAsksOnce()
    {
        Rig rig(Destination::Backoffice);
        const DuplicateLookup lookup(rig.repository(), kPortal);
        auto presenter = std::make_shared<test::RecordingPresenter>();
        presenter->duplicateChoice = DuplicateChoice::SkipDuplicates;
        const QList<PendingSave> products{
            {u"Desk Lamp"_s, valuesOf({{u"name"_s, u"Desk Lamp"_s}})},
            {u"Floor Lamp"_s, valuesOf({{u"name"_s, u"Floor Lamp"_s}})},
            {u"Lamp, brass"_s, valuesOf({{u"name"_s, u"Lamp, brass"_s}, {u"default_code"_s, u"DL-1"_s}})},
        };
        QCOMPARE(runTask(lookup.confirmSaves(products, presenter)), (QList<bool>{false, true, false}));
        QCOMPARE(presenter->duplicateQuestions.size(), 1);
        QCOMPARE(presenter->duplicateQuestions.first().size(), 2);
        QCOMPARE(presenter->duplicateQuestions.first().at(1).productName, u"Lamp, brass"_s);
        QCOMPARE(presenter->othersNotFound, QList<qsizetype>{1}); // "save the others" offered for one
        QVERIFY(presenter->noticeKeys.isEmpty());

        presenter->duplicateChoice = DuplicateChoice::Cancel;
        QCOMPARE(runTask(lookup.confirmSaves(products, presenter)), (QList<bool>{false, false, false}));

        // A failed look-up: the product is saved, and the page says it could not be checked.
        rig.breakLookup();
        QCOMPARE(runTask(lookup.confirmSaves({products.first()}, presenter)), QList<bool>{true});
        QCOMPARE(presenter->duplicateQuestions.size(), 2);
        QCOMPARE(presenter->noticeKeys, QStringList{u"duplicate_check_failed"_s});
    }

    // A save whose page went (help opened, signed out, session expired) cannot ask: a product the
    // destination holds already is not saved again unasked, nor are the others of the same save.
    void nothingSavedUnaskedWithoutAPage_data()
    {
        QTest::addColumn<bool>("pageExists");
        QTest::addColumn<bool>("withDuplicate");
        QTest::addColumn<QList<bool>>("expected");
        QTest::newRow("page hidden, a duplicate") << true << true << QList<bool>{false, false};
        QTest::newRow("no page, a duplicate") << false << true << QList<bool>{false, false};
        QTest::newRow("page hidden, no duplicate") << true << false << QList<bool>{true};
    }

    void nothingSavedUnaskedWithoutAPage()
    {
        QFETCH(bool, pageExists);
        QFETCH(bool, withDuplicate);
        QFETCH(QList<bool>, expected);
        Rig rig(Destination::Backoffice);
        const DuplicateLookup lookup(rig.repository(), kPortal);
        auto presenter = std::make_shared<test::RecordingPresenter>();
        presenter->shown = false;
        presenter->duplicateChoice = DuplicateChoice::SaveAnyway;
        QList<PendingSave> products{{u"Floor Lamp"_s, valuesOf({{u"name"_s, u"Floor Lamp"_s}})}};
        if (withDuplicate) {
            products.prepend({u"Desk Lamp"_s, valuesOf({{u"name"_s, u"Desk Lamp"_s}})});
        }
        QCOMPARE(runTask(lookup.confirmSaves(products, pageExists ? presenter : nullptr)), expected);
        QVERIFY(presenter->duplicateQuestions.isEmpty());
    }
};

QUIVERLY_TEST_CORE_MAIN(TestDuplicateLookup)
#include "tst_duplicate_lookup.moc"
