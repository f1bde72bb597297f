// Saving products through the back-office repository against the in-process sandbox.
#include "backoffice_fixture.h"
#include "base/detached.h"
#include "base/service_locator.h"
#include "clipboard/clipboard_view_model.h"
#include "credential_owner.h"
#include "credentials/secure_storage_service.h"
#include "crm/active_repository.h"
#include "fake_system_clipboard.h"
#include "gui/app/app_services.h"
#include "product/backend_repository.h"
#include "product/product_view_model.h"
#include "recording_presenter.h"
#include "session/session_service.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTimer>

using namespace quiverly;
using namespace Qt::StringLiterals;
using sandbox::Backoffice;
using test::RecordingPresenter;

namespace
{

// Path of the sandbox's product endpoint; injectFault and requestCount are keyed by it, and the
// counts the tests expect show the repository posts exactly here.
const QString kProductsPath = u"/api/products"_s;

// Schema given to every view model the rig makes, with one field of each kind the body test
// converts: char, float, many2one with the single option value 3, boolean, monetary and text. Only
// "name" is required.
const char* const kSchema = "[{\"name\":\"name\",\"label\":\"Product Name\",\"type\":\"char\",\"required\":true},"
                            "{\"name\":\"list_price\",\"label\":\"Sales Price\",\"type\":\"float\"},"
                            "{\"name\":\"categ_id\",\"label\":\"Category\",\"type\":\"many2one\","
                            "\"options\":[{\"value\":3,\"label\":\"Lamps\"}]},"
                            "{\"name\":\"weight\",\"label\":\"Weight\",\"type\":\"float\"},"
                            "{\"name\":\"is_kit\",\"label\":\"Kit\",\"type\":\"boolean\"},"
                            "{\"name\":\"cost\",\"label\":\"Cost\",\"type\":\"monetary\"},"
                            "{\"name\":\"description\",\"label\":\"Description\",\"type\":\"text\"}]";

// A refusal survives the client's one renewal and repetition only when both are refused.
constexpr int kRefusalsForAnExpiredSession = 2;

// Takes the object by value, so only the copy loses its "id". The sandbox assigns the id, so it is
// dropped before comparing with an expected object that cannot know it.
QJsonObject withoutId(QJsonObject stored)
{
    stored.remove(u"id"_s);
    return stored;
}

// Posts a body exactly as given, past the client and repository, so the sandbox's own reading of
// malformed JSON can be checked. It returns only the HTTP status, and the unique_ptr deletes the
// reply when the coroutine ends.
QCoro::Task<int> postRaw(QNetworkAccessManager* nam, QString url, QString token, QByteArray body)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8());
    // The co_await suspends until the reply has finished, so the status attribute is already set
    // when it is read.
    std::unique_ptr<QNetworkReply> reply(co_await nam->post(request, body));
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Picks saveProducts or saveProduct by the flag, so data rows can start either kind of save as a
// detached task. The shared_ptr parameters are copied into the coroutine frame and keep the view
// model and presenter alive until the save ends.
QCoro::Task<> saveBy(
    std::shared_ptr<ProductViewModel> viewModel, bool all, std::shared_ptr<RecordingPresenter> presenter)
{
    if (all) {
        co_await viewModel->saveProducts(presenter);
    } else {
        co_await viewModel->saveProduct(presenter);
    }
}

QString nameOf(const Product& product)
{
    // An absent name becomes a null QJsonValue for valueText; the oneSaveAtATime rows that expect
    // QString() depend on this.
    return valueText(product.values.value(u"name"_s).value_or(QJsonValue()));
}

// Builds a signed-in sandbox with a fake clipboard, clipboard service and view model, in-memory
// secure storage and a backend repository. All of them are shared, so the view models it makes and
// the test observe the same objects.
struct Rig {
    Rig()
    {
        // The body runs after every member initializer, so the repository already holds
        // fixture.client when the session is signed in.
        fixture.signIn();
        // With polling stopped, the clipboard is read only when a test calls _checkClipboard, so
        // the clipboard items are exactly the ones the test adds. This relies on the service
        // having a child QTimer with this object name.
        clipboardService->findChild<QTimer*>(u"clipboardPollingTimer"_s)->stop();
    }

    // Each call builds a new view model over the rig's shared client, clipboard view model,
    // repository and storage, with the schema parsed from kSchema. The caller owns the result;
    // tests that start detached saves move it into a shared_ptr.
    std::unique_ptr<ProductViewModel> makeViewModel()
    {
        return std::make_unique<ProductViewModel>(fixture.client, clipboardViewModel,
            FieldSchema::fromBackendFields(QJsonDocument::fromJson(QByteArray(kSchema)).array()), repository, storage);
    }

    // Places text on the fake clipboard and has the service read it once. The newest item is then
    // marked as used, which makes it the item a successful save is expected to remove. constLast
    // assumes that this read appended an item.
    void addUsedClipboardItem(const QString& content)
    {
        clipboard->setText(content);
        test::runTask(clipboardService->_checkClipboard());
        clipboardService->items().constLast()->setIsUsed(true);
    }

    // Products named "P1".."Pn", each with something to send.
    static void fill(ProductViewModel& viewModel, int count)
    {
        // The view model starts with one product, so addProduct runs only from the second on. For
        // count 3 the names are P1, P2 and P3 at indexes 0 to 2.
        for (int i = 0; i < count; ++i) {
            if (i > 0) {
                viewModel.addProduct();
            }
            viewModel.updateField(i, u"name"_s, u"P%1"_s.arg(i + 1));
        }
    }

    // Declared first because members are initialized in declaration order, and storage and
    // repository read fixture.keychainStore and fixture.client.
    test::BackofficeFixture fixture;
    std::shared_ptr<test::FakeSystemClipboard> clipboard = std::make_shared<test::FakeSystemClipboard>();
    std::shared_ptr<ClipboardService> clipboardService = std::make_shared<ClipboardService>(clipboard);
    std::shared_ptr<ClipboardViewModel> clipboardViewModel
        = std::make_shared<ClipboardViewModel>(std::make_shared<ClipboardManager>(), clipboardService);
    // The MemoryKeychain shares fixture.keychainStore, so whatever this storage writes can also be
    // read through the fixture.
    std::shared_ptr<SecureStorageService> storage = test::signedInAs(std::make_shared<SecureStorageService>(
        std::make_shared<SecureStorage>(std::make_unique<MemoryKeychain>(fixture.keychainStore))));
    std::shared_ptr<BackendRepository> repository = std::make_shared<BackendRepository>(fixture.client);
    // Records popups, notices, loading counters and duplicate questions instead of showing them.
    // Tests read its fields to see what the user would have been shown.
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
};

} // namespace

class TestProductSave : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs init before each test function, so the macro applies to every test.
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    // Qt Test calls cleanup after each test function, whether it passed or failed.
    void cleanup() { test::resetServices(); }

    // Traces the conversion of typed text into JSON. "1.299,99" (dot for thousands, comma for
    // decimals) becomes 1299.99, and "3" for the many2one becomes the number 3. "True" becomes
    // true, while the monetary "12,50" is sent as the text it was typed. The empty description is
    // left out, "active": true is added, and the attributes map each name to its list of values.
    void theBodyHoldsConvertedValuesAndAttributes()
    {
        Rig rig;
        auto viewModel = rig.makeViewModel();
        viewModel->updateField(0, u"name"_s, u"Desk lamp"_s);
        viewModel->updateField(0, u"list_price"_s, u"1.299,99"_s);
        viewModel->updateField(0, u"categ_id"_s, u"3"_s);
        viewModel->updateField(0, u"weight"_s, u"2.5"_s);
        viewModel->updateField(0, u"is_kit"_s, u"True"_s);
        viewModel->updateField(0, u"cost"_s, u"12,50"_s);
        viewModel->updateField(0, u"description"_s, QString()); // empty: not sent
        viewModel->addAttribute(0, u"Color"_s, {u"Red"_s, u"Blue"_s});
        viewModel->addAttribute(0, u"Size"_s, {u"M"_s});
        test::runTask(viewModel->saveProduct(rig.presenter));

        const QJsonArray stored = rig.fixture.backoffice->storedProducts();
        QCOMPARE(stored.size(), 1);
        const QJsonObject expected{
            {u"name"_s, u"Desk lamp"_s},
            {u"list_price"_s, 1299.99},
            {u"categ_id"_s, 3},
            {u"weight"_s, 2.5},
            {u"is_kit"_s, true},
            {u"cost"_s, u"12,50"_s},
            {u"active"_s, true},
            {u"attributes"_s,
                QJsonObject{{u"Color"_s, QJsonArray{u"Red"_s, u"Blue"_s}}, {u"Size"_s, QJsonArray{u"M"_s}}}},
        };
        QCOMPARE(withoutId(stored.first().toObject()), expected);
        // Numbers travel as JSON numbers, not texts.
        QVERIFY(stored.first().toObject().value(u"categ_id").isDouble());
        // One opening of the loading indicator, and none still open at the end.
        QCOMPARE(rig.presenter->loadingShown, 1);
        QCOMPARE(rig.presenter->loadingOpen, 0);
    }

    // With no addAttribute call, the body has no attributes key at all, not even an empty object.
    void withoutAttributesNoAttributesKeyIsSent()
    {
        Rig rig;
        auto viewModel = rig.makeViewModel();
        viewModel->updateField(0, u"name"_s, u"Plain"_s);
        test::runTask(viewModel->saveProduct(rig.presenter));
        const QJsonObject stored = rig.fixture.backoffice->storedProducts().first().toObject();
        QVERIFY(!stored.contains(u"attributes"));
    }

    // Sets up two products and two clipboard items, only one of them used. Saving the current
    // product (index 0) removes that product and the used item, so "Chair" becomes current and
    // only "not used" remains.
    void successRemovesTheProductAndTheUsedClipboardItems()
    {
        Rig rig;
        auto viewModel = rig.makeViewModel();
        rig.addUsedClipboardItem(u"Desk lamp"_s);
        // This second text is read without setIsUsed, so it stays unused and must survive the
        // save.
        rig.clipboard->setText(u"not used"_s);
        test::runTask(rig.clipboardService->_checkClipboard());
        viewModel->updateField(0, u"name"_s, u"Desk lamp"_s);
        viewModel->addProduct();
        viewModel->updateField(1, u"name"_s, u"Chair"_s);
        viewModel->setCurrentProductIndex(0);

        test::runTask(viewModel->saveProduct(rig.presenter));
        QCOMPARE(rig.presenter->popups.size(), 1);
        QCOMPARE(rig.presenter->popups.first().title, u"Success"_s);
        QCOMPARE(viewModel->products().size(), 1);
        QCOMPARE(viewModel->currentProduct().values.value(u"name"_s), std::optional(QJsonValue(u"Chair"_s)));
        QCOMPARE(rig.clipboardViewModel->clipboardItems().size(), 1);
        QCOMPARE(rig.clipboardViewModel->clipboardItems().first()->text().value_or(QString()), u"not used"_s);
    }

    // A 201 whose body is only {} still counts as saved. The success popup appears and the product
    // leaves, so the product shown afterwards has no name.
    void anEmptyAnswerCountsAsSaved()
    {
        Rig rig;
        Backoffice::Fault empty;
        empty.status = 201;
        empty.body = QByteArrayLiteral("{}");
        rig.fixture.backoffice->injectFault(kProductsPath, 1, empty);
        auto viewModel = rig.makeViewModel();
        viewModel->updateField(0, u"name"_s, u"Lamp"_s);
        test::runTask(viewModel->saveProduct(rig.presenter));
        QCOMPARE(rig.presenter->popups.first().title, u"Success"_s);
        QVERIFY(!viewModel->currentProduct().values.has(u"name"_s));
    }

    // A 500 leaves everything as it was: the product with its typed weight, the used clipboard
    // item and an empty store. One error popup names the product and shows the server-error text,
    // and the auth flag stays unset.
    void aServerFailureKeepsTheProduct()
    {
        Rig rig;
        rig.addUsedClipboardItem(u"Lamp"_s);
        rig.fixture.backoffice->injectFault(kProductsPath, 1, test::messageFault(500));
        auto viewModel = rig.makeViewModel();
        viewModel->updateField(0, u"name"_s, u"Lamp"_s);
        viewModel->updateField(0, u"weight"_s, u"2.5"_s);
        test::runTask(viewModel->saveProduct(rig.presenter));

        QCOMPARE(rig.presenter->popups.size(), 1);
        const auto& popup = rig.presenter->popups.first();
        QCOMPARE(popup.title, u"Error saving product Lamp"_s);
        QCOMPARE(popup.message, u"Server error. Please try again later."_s);
        QCOMPARE(popup.icon, ResultIcon::Error);
        QCOMPARE(popup.color, ResultColor::kError);
        // The weight is still the typed text "2.5", not the converted number that the body would
        // carry.
        QCOMPARE(viewModel->currentProduct().values.value(u"weight"_s), std::optional(QJsonValue(u"2.5"_s)));
        QCOMPARE(rig.clipboardViewModel->clipboardItems().size(), 1);
        QVERIFY(!viewModel->hasAuthError());
        QCOMPARE(rig.presenter->loadingOpen, 0); // closed on failure too
        QVERIFY(rig.fixture.backoffice->storedProducts().isEmpty());
    }

    // Both the first request and its repetition after renewal are refused. The save ends with
    // hasAuthError set and no popup, the product stays, and the loading indicator is closed.
    void anExpiredSessionSetsTheFlagWithoutADialog()
    {
        Rig rig;
        rig.fixture.backoffice->injectFault(
            kProductsPath, kRefusalsForAnExpiredSession, test::messageFault(401, "Session expired"));
        auto viewModel = rig.makeViewModel();
        viewModel->updateField(0, u"name"_s, u"Lamp"_s);
        test::runTask(viewModel->saveProduct(rig.presenter));
        QVERIFY(viewModel->hasAuthError());
        QVERIFY(rig.presenter->popups.isEmpty());
        QCOMPARE(viewModel->currentProduct().values.value(u"name"_s), std::optional(QJsonValue(u"Lamp"_s)));
        QCOMPARE(rig.presenter->loadingOpen, 0);
    }

    // Only one 401 is queued, so the repetition after renewal is answered normally. The product is
    // stored and no auth error is flagged.
    void aRefusalCuredByRenewalStillSaves()
    {
        Rig rig;
        rig.fixture.backoffice->injectFault(kProductsPath, 1, test::messageFault(401, "Session expired"));
        auto viewModel = rig.makeViewModel();
        viewModel->updateField(0, u"name"_s, u"Lamp"_s);
        test::runTask(viewModel->saveProduct(rig.presenter));
        QVERIFY(!viewModel->hasAuthError());
        QCOMPARE(rig.fixture.backoffice->storedProducts().size(), 1);
    }

    // A new product holds "active" (sent as true in the body test), so it is cleared first. With
    // the name also empty there is nothing to send: the presenter gets the notice, and no request
    // reaches the endpoint.
    void nothingToSendSendsNothing()
    {
        Rig rig;
        auto viewModel = rig.makeViewModel();
        viewModel->updateProduct(u"active"_s, std::nullopt);
        viewModel->updateField(0, u"name"_s, QString());
        test::runTask(viewModel->saveProduct(rig.presenter));
        QCOMPARE(rig.presenter->notices, QStringList{u"No product data to save"_s});
        QCOMPARE(rig.fixture.backoffice->requestCount(kProductsPath), 0);
    }

    void saveAllOfFiveWithFourFailures()
    {
        Rig rig;
        // A default Fault lets this request be answered as the sandbox normally would. Queued
        // faults are used in order, one per request, as this test's counts show: P1 passes and P2
        // to P5 get 500.
        rig.fixture.backoffice->injectFault(kProductsPath, 1, Backoffice::Fault{}); // answered normally
        rig.fixture.backoffice->injectFault(kProductsPath, 4, test::messageFault(500));
        auto viewModel = rig.makeViewModel();
        Rig::fill(*viewModel, 5);
        test::runTask(viewModel->saveProducts(rig.presenter));

        // Only three failures are listed by name, and the fourth is summed up as "...and 1 more".
        // The four failed products stay, with P2 first, and exactly one product is stored.
        QCOMPARE(rig.presenter->popups.size(), 1);
        const auto& popup = rig.presenter->popups.first();
        QCOMPARE(popup.title, u"Partial Success"_s);
        const QString error = u"Server error. Please try again later."_s;
        // arg replaces all three %1 markers with the same error text.
        QCOMPARE(popup.message,
            u"1 product saved successfully.\n4 failed:\n• P2: %1\n• P3: %1\n• P4: %1\n"
            u"...and 1 more\nFailed products remain in the list."_s.arg(error));
        QCOMPARE(popup.icon, ResultIcon::Warning);
        QCOMPARE(popup.color, ResultColor::kPartial);
        QCOMPARE(viewModel->products().size(), 4);
        QCOMPARE(viewModel->products().first().values.value(u"name"_s), std::optional(QJsonValue(u"P2"_s)));
        QCOMPARE(rig.fixture.backoffice->storedProducts().size(), 1);
        QCOMPARE(rig.presenter->loadingOpen, 0);
    }

    // After Clip All the page stays on the product the user was on; when that one was saved, the
    // next one is shown (the one before when it was last).
    void clipAllKeepsTheCurrentProduct_data()
    {
        // Each character queues one answer for the matching product, in list order.
        QTest::addColumn<QString>("outcomes"); // per product in list order: s saved, f failed
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("shown");
        // Worked cases: in "fsff" with current 1, P2 is saved and leaves, so the list is P1, P3,
        // P4 and the next one, P3, is shown. In "fffs" with current 3, the last product P4 is
        // saved, so the one before it, P3, is shown.
        QTest::newRow("saved before the current") << u"sfff"_s << 2 << u"P3"_s;
        QTest::newRow("the current saved") << u"fsff"_s << 1 << u"P3"_s;
        QTest::newRow("saved after the current") << u"ffsf"_s << 1 << u"P2"_s;
        QTest::newRow("the current, last, saved") << u"fffs"_s << 3 << u"P3"_s;
        QTest::newRow("all but the current saved") << u"sfss"_s << 1 << u"P2"_s;
    }

    void clipAllKeepsTheCurrentProduct()
    {
        QFETCH(QString, outcomes);
        QFETCH(int, current);
        QFETCH(QString, shown);
        Rig rig;
        // "s" queues a normal answer and "f" a 500, so the outcome string decides which products
        // are saved.
        for (const QChar outcome : outcomes) {
            rig.fixture.backoffice->injectFault(
                kProductsPath, 1, outcome == u's' ? Backoffice::Fault{} : test::messageFault(500));
        }
        auto viewModel = rig.makeViewModel();
        Rig::fill(*viewModel, int(outcomes.size()));
        viewModel->setCurrentProductIndex(current);
        test::runTask(viewModel->saveProducts(rig.presenter));

        // Only the failed products remain, so the count of "f" is the expected list size.
        QCOMPARE(viewModel->products().size(), outcomes.count(u'f'));
        QCOMPARE(nameOf(viewModel->currentProduct()), shown);
    }

    // A second save asked for while one runs does nothing: each product is created once, and the
    // product after the saved one stays.
    void oneSaveAtATime_data()
    {
        QTest::addColumn<bool>("firstAll");
        QTest::addColumn<bool>("secondAll");
        // created is 1 for a single save and 2 for save all of two products. left is the name of
        // the product shown at the end: P2 after a single save of P1, and no name once both have
        // left.
        QTest::addColumn<int>("created");
        QTest::addColumn<QString>("left");
        QTest::newRow("save twice") << false << false << 1 << u"P2"_s;
        QTest::newRow("save all twice") << true << true << 2 << QString();
        QTest::newRow("save, then save all") << false << true << 1 << u"P2"_s;
        QTest::newRow("save all, then save") << true << false << 2 << QString();
    }

    void oneSaveAtATime()
    {
        QFETCH(bool, firstAll);
        QFETCH(bool, secondAll);
        QFETCH(int, created);
        QFETCH(QString, left);
        Rig rig;
        std::shared_ptr<ProductViewModel> viewModel = rig.makeViewModel();
        Rig::fill(*viewModel, 2);
        viewModel->setCurrentProductIndex(0);
        // Counts savingChanged emissions over the whole test.
        QSignalSpy saving(viewModel.get(), &ProductViewModel::savingChanged);

        // The isSaving check just after shows this save is still running. The second save is
        // therefore started during the first one and must have no effect.
        startDetached(saveBy(viewModel, firstAll, rig.presenter));
        QVERIFY(viewModel->isSaving());
        startDetached(saveBy(viewModel, secondAll, rig.presenter));
        // QTRY_VERIFY runs the event loop until the condition holds or its timeout passes, which
        // lets the request finish.
        QTRY_VERIFY(!viewModel->isSaving());

        QCOMPARE(rig.fixture.backoffice->requestCount(kProductsPath), created);
        QCOMPARE(rig.fixture.backoffice->storedProducts().size(), created);
        QCOMPARE(viewModel->products().size(), 1);
        QCOMPARE(nameOf(viewModel->currentProduct()), left);
        QCOMPARE(rig.presenter->popups.size(), 1);
        // One emission when saving starts and one when it ends; a second save that really ran
        // would add more.
        QCOMPARE(saving.size(), 2); // started once, ended once
    }

    // The saved product leaves the list by its identity: when the list changed while it was sent,
    // the product now at its old place stays.
    void theSavedProductLeavesByIdentity()
    {
        Rig rig;
        std::shared_ptr<ProductViewModel> viewModel = rig.makeViewModel();
        // fill with 1 and then addProduct gives two products: P1 and an empty one.
        Rig::fill(*viewModel, 1);
        viewModel->addProduct();
        viewModel->setCurrentProductIndex(0);

        startDetached(saveBy(viewModel, false, rig.presenter));
        QVERIFY(viewModel->isSaving());
        // Meanwhile the user removes the product being sent and types into the one that takes its place.
        const Product first = viewModel->products().at(0);
        // Removing index 0 moves the empty product into place 0, and it is then given a name.
        // Removing by the old index when the save ends would hit this product; removing by
        // identity leaves it in place.
        viewModel->removeProduct(0);
        viewModel->updateField(0, u"name"_s, u"Typed meanwhile"_s);
        QTRY_VERIFY(!viewModel->isSaving());

        QCOMPARE(rig.fixture.backoffice->storedProducts().size(), 1);
        QCOMPARE(
            rig.fixture.backoffice->storedProducts().first().toObject().value(u"name"_s).toString(), nameOf(first));
        QCOMPARE(viewModel->products().size(), 1);
        QCOMPARE(nameOf(viewModel->products().first()), u"Typed meanwhile"_s);
    }

    // Three products are queued this way: P1 passes, then P2 and its repetition are both refused.
    // Save all stops at P2 with the auth flag set and never sends P3, so the endpoint sees three
    // requests. The single popup reports the one product saved.
    void anExpiredSessionStopsSaveAll()
    {
        Rig rig;
        rig.addUsedClipboardItem(u"P1"_s);
        rig.fixture.backoffice->injectFault(kProductsPath, 1, Backoffice::Fault{});
        rig.fixture.backoffice->injectFault(
            kProductsPath, kRefusalsForAnExpiredSession, test::messageFault(401, "Session expired"));
        auto viewModel = rig.makeViewModel();
        Rig::fill(*viewModel, 3);
        test::runTask(viewModel->saveProducts(rig.presenter));

        QVERIFY(viewModel->hasAuthError());
        QCOMPARE(viewModel->products().size(), 2); // the first was saved; the third was never tried
        QCOMPARE(viewModel->products().first().values.value(u"name"_s), std::optional(QJsonValue(u"P2"_s)));
        QCOMPARE(rig.fixture.backoffice->storedProducts().size(), 1);
        QCOMPARE(rig.fixture.backoffice->requestCount(kProductsPath), 3); // P1, P2 and its repetition
        // The used clipboard item is gone even though the run stopped early, because one product
        // was saved.
        QVERIFY(rig.clipboardViewModel->clipboardItems().isEmpty());
        QCOMPARE(rig.presenter->popups.size(), 1);
        QCOMPARE(rig.presenter->popups.first().message, u"All 1 product saved successfully!"_s);
    }

    // Posts bodies directly. A JSON array and truncated JSON both get 400 and store nothing. A
    // valid object with the same token and path gets 201, which shows the 400s come from the
    // bodies.
    void theSandboxRefusesABodyThatIsNotAnObject()
    {
        Rig rig;
        const QString url = rig.fixture.server.baseUrl() + kProductsPath;
        // value() throws std::bad_optional_access when there is no token; the rig signed in, so
        // one is expected.
        const QString token = rig.fixture.client->accessToken().value();
        QCOMPARE(test::runTask(postRaw(rig.fixture.nam.get(), url, token, QByteArrayLiteral("[1,2]"))), 400);
        QCOMPARE(test::runTask(postRaw(rig.fixture.nam.get(), url, token, QByteArrayLiteral("{\"name\":"))), 400);
        QVERIFY(rig.fixture.backoffice->storedProducts().isEmpty());
        QCOMPARE(test::runTask(postRaw(rig.fixture.nam.get(), url, token, QByteArrayLiteral("{\"name\":\"A\"}"))), 201);
    }

    void signOutRemovesTheSessionEvenWhenTheServerIsGone()
    {
        Rig rig;
        // Credentials are saved first, so signOut can be seen to delete them.
        test::runTask(rig.storage->saveCrmCredentials(u"key"_s, u"db"_s, u"2"_s, u"https://odoo.example"_s));
        // The stored session of a server that cannot be reached any more.
        rig.fixture.keychainStore->insert(u"session_origin"_s, u"http://127.0.0.1:9"_s);
        auto offline = std::make_shared<BackendApiClient>(
            u"http://127.0.0.1:9"_s, rig.fixture.nam, std::make_unique<MemoryKeychain>(rig.fixture.keychainStore));
        test::runTask(offline->loadTokens());
        QVERIFY(offline->accessToken());
        // Only the client and the storage are supplied; the other services are null or empty.
        const SessionService session(SessionServices{offline, nullptr, nullptr, nullptr, rig.storage, {}, {}});
        // signOut must clear the token and the credentials even though its server call cannot
        // connect.
        test::runTask(session.signOut(std::make_shared<BackendRepository>(offline)));
        QVERIFY(!offline->accessToken());
        // fixture.stored reads the shared keychain store, so this checks that the persisted token
        // is gone, not only the one in memory.
        QVERIFY(!rig.fixture.stored(u"access_token"));
        QVERIFY(!test::runTask(rig.storage->getCrmCredentials()));
    }

    void theProductPageGetsTheBackofficeRepository()
    {
        Rig rig;
        // The app's default services are registered first. The rig's singletons registered
        // afterwards replace them, so getActiveRepository and createProductViewModel resolve to
        // the rig's objects.
        AppServices::registerServices(ServiceLocator::instance());
        auto& registry = ServiceLocator::instance();
        QVERIFY(registry.isRegistered<BackendRepository>());
        // The test's own client, storage and clipboard replace the platform ones.
        registry.registerSingleton(rig.fixture.client);
        registry.registerSingleton(rig.storage);
        registry.registerSingleton(rig.clipboardViewModel);
        registry.registerSingleton(rig.repository);

        // Both sides are cast to the base type so that QCOMPARE compares two shared_ptrs of one
        // type; equal means they point to the same object.
        QCOMPARE(getActiveRepository(), std::static_pointer_cast<ProductRepository>(rig.repository));
        const FieldSchema schema = FieldSchema::fromBackendFields(QJsonDocument::fromJson(QByteArray(kSchema)).array());
        auto viewModel = createProductViewModel(schema);
        QCOMPARE(&viewModel->repository(), rig.repository.get());
        QCOMPARE(viewModel->fieldSchema(), schema);
        // create builds a view model through the registered factory; its repository's typeName
        // confirms the backend kind.
        auto fromFactory = registry.create<ProductViewModel, FieldSchema>(schema);
        QCOMPARE(fromFactory->repository().typeName(), u"BackendRepository"_s);

        viewModel->updateField(0, u"name"_s, u"Lamp"_s);
        test::runTask(viewModel->saveProduct(rig.presenter));
        QCOMPARE(rig.fixture.backoffice->storedProducts().size(), 1);
        // The first save of a name that is not stored yet asks no duplicate question.
        QVERIFY(rig.presenter->duplicateQuestions.isEmpty());

        // The same product again: the page is asked first; cancelled, nothing is sent and the
        // product stays; saved anyway, it is sent.
        viewModel->updateField(0, u"name"_s, u"lamp"_s);
        // "lamp" differs from the stored "Lamp" only in case, yet it is reported as a duplicate of
        // "Lamp". On Cancel nothing is sent and the typed "lamp" stays in the form.
        rig.presenter->duplicateChoice = DuplicateChoice::Cancel;
        test::runTask(viewModel->saveProduct(rig.presenter));
        QCOMPARE(rig.presenter->duplicateQuestions.size(), 1);
        QCOMPARE(rig.presenter->duplicateQuestions.first().first().existing.name, u"Lamp"_s);
        QCOMPARE(rig.fixture.backoffice->storedProducts().size(), 1);
        QCOMPARE(viewModel->products().first().values.value(u"name"_s), std::optional<QJsonValue>(u"lamp"_s));
        // SaveAnyway sends the same product, so a second one is stored.
        rig.presenter->duplicateChoice = DuplicateChoice::SaveAnyway;
        test::runTask(viewModel->saveProduct(rig.presenter));
        QCOMPARE(rig.fixture.backoffice->storedProducts().size(), 2);
    }
};

// Q_OBJECT is declared in this .cpp, so the moc output is included in this file on the next line.
QUIVERLY_TEST_MAIN(TestProductSave)
#include "tst_product_save.moc"
