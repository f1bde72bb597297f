// The product record, the product view model's edits and its save flows over a scripted repository.
#include "backend/backend_api_client.h"
#include "base/service_locator.h"
#include "clipboard/clipboard_view_model.h"
#include "credential_owner.h"
#include "credentials/secure_storage_service.h"
#include "fake_product_repository.h"
#include "fake_system_clipboard.h"
#include "net/http_error.h"
#include "product/backend_repository.h"
#include "product/product_view_model.h"
#include "recording_presenter.h"
#include "session/session_service.h"
#include "storage/memory_keychain.h"
#include "telemetry/error_reporting_service.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTimer>

using namespace quiverly;
using namespace Qt::StringLiterals;
using test::FakeProductRepository;
using test::RecordingPresenter;

namespace
{

// The backend schema used by most tests. uom_id defaults to an [id, label] pair, categ_id to plain
// text, and sale_ok to false. "hidden" is not visible, and uom_po_id has no default, so it can
// follow uom_id.
const char* const kSchema
    = "[{\"name\":\"name\",\"label\":\"Name\",\"type\":\"char\",\"required\":true},"
      "{\"name\":\"list_price\",\"label\":\"Sales Price\",\"type\":\"float\"},"
      "{\"name\":\"uom_id\",\"label\":\"Unit\",\"type\":\"many2one\",\"options\":[{\"value\":1,\"label\":\"Units\"}],"
      "\"defaultValue\":[1,\"Units\"]},"
      "{\"name\":\"uom_po_id\",\"label\":\"Purchase Unit\",\"type\":\"many2one\"},"
      "{\"name\":\"categ_id\",\"type\":\"many2one\",\"defaultValue\":\"Goods\"},"
      "{\"name\":\"hidden\",\"type\":\"char\",\"visible\":false},"
      "{\"name\":\"sale_ok\",\"type\":\"boolean\",\"defaultValue\":false}]";

// Only fixed-default fields carry defaults: a new product holds nothing the user entered.
const char* const kPlainSchema
    = "[{\"name\":\"name\",\"type\":\"char\"},{\"name\":\"title\",\"type\":\"char\"},"
      "{\"name\":\"uom_id\",\"type\":\"many2one\",\"defaultValue\":[1,\"Units\"]},"
      "{\"name\":\"type\",\"type\":\"selection\",\"defaultValue\":\"consu\"},{\"name\":\"qty\",\"type\":\"integer\"}]";

// Parses a schema literal from this file into FieldSchema the way the backend's field list is
// read.
FieldSchema schemaOf(const char* json)
{
    return FieldSchema::fromBackendFields(QJsonDocument::fromJson(QByteArray(json)).array());
}

// Wraps a text in the optional form ProductValues::value returns, so comparisons can be written in
// one call.
std::optional<QJsonValue> text(const QString& value)
{
    return QJsonValue(value);
}

struct Rig {
    explicit Rig(FieldSchema schema = schemaOf(kSchema), RepositoryKind kind = RepositoryKind::Backend,
        std::shared_ptr<ErrorReportingService> reporter = nullptr)
        : repository(std::make_shared<FakeProductRepository>(kind))
        , viewModel(
              client, clipboardViewModel, std::move(schema), repository, storage, nullptr, {}, std::move(reporter))
    {
        // Stopping the polling timer means clipboard items appear only through the explicit check
        // in addUsedClipboardItem, not on a timer during the test.
        clipboardService->findChild<QTimer*>(u"clipboardPollingTimer"_s)->stop();
    }

    // A clipboard item that the form has used.
    void addUsedClipboardItem(const QString& content)
    {
        // Puts the text on the fake clipboard and runs one check to completion, so the new item is
        // last in the list. It is then marked as used, because saves remove only used items.
        clipboard->setText(content);
        test::runTask(clipboardService->_checkClipboard());
        clipboardService->items().constLast()->setIsUsed(true);
    }

    std::shared_ptr<test::FakeSystemClipboard> clipboard = std::make_shared<test::FakeSystemClipboard>();
    std::shared_ptr<ClipboardService> clipboardService = std::make_shared<ClipboardService>(clipboard);
    std::shared_ptr<ClipboardViewModel> clipboardViewModel
        = std::make_shared<ClipboardViewModel>(std::make_shared<ClipboardManager>(), clipboardService);
    std::shared_ptr<MemoryKeychain::Store> keychain = std::make_shared<MemoryKeychain::Store>();
    std::shared_ptr<SecureStorageService> storage = test::signedInAs(std::make_shared<SecureStorageService>(
        std::make_shared<SecureStorage>(std::make_unique<MemoryKeychain>(keychain))));
    // Never reached: the scripted repository does the saving; the client only holds the session.
    std::shared_ptr<BackendApiClient> client = std::make_shared<BackendApiClient>(
        u"http://127.0.0.1:9"_s, std::make_shared<QNetworkAccessManager>(), std::make_unique<MemoryKeychain>(keychain));
    std::shared_ptr<FakeProductRepository> repository;
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    ProductViewModel viewModel;
    QSignalSpy changed{&viewModel, &ProductViewModel::changed};
};

// Builds the exception a repository raises for an HTTP failure, carrying the status and the JSON
// body. raisedFailuresShowTheUsersMessage uses the body's message and the 401 status.
std::exception_ptr httpFailure(int status, const char* body)
{
    return std::make_exception_ptr(HttpError(HttpError::Kind::BadResponse,
        u"POST /api/products answered with status %1"_s.arg(status), status, QByteArray(body)));
}

} // namespace

class TestProductViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    // Resets the shared services after each test so one test's registrations do not leak into the
    // next.
    void cleanup() { test::resetServices(); }

    // --- the product record -------------------------------------------------------------------

    void newProductCarriesEverySchemaFieldAndDefaults()
    {
        Rig rig;
        const ProductValues& values = rig.viewModel.currentProduct().values;
        // The keys follow the schema order with "hidden" left out. "active" is added after them
        // even though the schema lacks it, and "type" is absent because this is the Backend kind.
        QCOMPARE(values.keys(),
            (QStringList{
                u"name"_s, u"list_price"_s, u"uom_id"_s, u"uom_po_id"_s, u"categ_id"_s, u"sale_ok"_s, u"active"_s}));
        // contains checks for a key, has checks for a filled value. A new product has the key
        // "name" but no value for it.
        QVERIFY(values.contains(u"name"_s) && !values.has(u"name"_s)); // a key, not filled
        // Of the default pair [1, "Units"], only the identifier 1 is stored.
        QCOMPARE(values.value(u"uom_id"_s), std::optional(QJsonValue(1))); // identifier of [1, "Units"]
        QCOMPARE(values.value(u"categ_id"_s), text(u"Goods"_s)); // plain text default
        QCOMPARE(values.value(u"sale_ok"_s), std::optional(QJsonValue(false))); // not a direct Odoo save
        QCOMPARE(values.value(u"active"_s), std::optional(QJsonValue(true)));
        QVERIFY(!values.contains(u"hidden"_s));
        QVERIFY(!values.contains(u"type"_s));
        QVERIFY(rig.viewModel.currentProduct().attributes.isEmpty());
    }

    void directOdooProductAddsTheOdooDefaultsUnlessGiven()
    {
        // The OdooDirect kind adds type "consu", purchase_ok true and active true. A default the
        // schema gives, such as sale_ok false, is kept over the added one.
        Rig rig(schemaOf(kSchema), RepositoryKind::OdooDirect);
        const ProductValues& values = rig.viewModel.currentProduct().values;
        QCOMPARE(values.value(u"type"_s), text(u"consu"_s));
        QCOMPARE(values.value(u"sale_ok"_s), std::optional(QJsonValue(false))); // the schema's default wins
        QCOMPARE(values.value(u"purchase_ok"_s), std::optional(QJsonValue(true)));
        QCOMPARE(values.value(u"active"_s), std::optional(QJsonValue(true)));

        // A schema default of false for "active" overrides the added true.
        Rig inactive(schemaOf("[{\"name\":\"active\",\"type\":\"boolean\",\"defaultValue\":false}]"));
        QCOMPARE(inactive.viewModel.currentProduct().values.value(u"active"_s), std::optional(QJsonValue(false)));
    }

    void filterKeepsWhatIsWorthSending()
    {
        // filterProduct drops unfilled values (nullopt) and empty texts. It keeps 0, false and an
        // empty array, and returns a new set while leaving its input as it was.
        BackendRepository repository(nullptr);
        ProductValues values;
        values.insert(u"absent"_s, std::nullopt);
        values.insert(u"empty"_s, text(QString()));
        values.insert(u"zero"_s, QJsonValue(0));
        values.insert(u"no"_s, QJsonValue(false));
        values.insert(u"list"_s, QJsonArray());
        values.insert(u"name"_s, text(u"Lamp"_s));
        const ProductValues filtered = repository.filterProduct(values);
        QCOMPARE(filtered.keys(), (QStringList{u"zero"_s, u"no"_s, u"list"_s, u"name"_s}));
        QCOMPARE(values.size(), 6); // the input is untouched

        ProductValues blank;
        blank.insert(u"a"_s, text(QString()));
        blank.insert(u"b"_s, text(QString()));
        // A set made only of empty texts filters down to nothing.
        QVERIFY(repository.filterProduct(blank).isEmpty());
    }

    // --- list operations --------------------------------------------------------------------------

    void removeProductKeepsTheCurrentIndexWhereItCan()
    {
        // This builds three products at indices 0 to 2 and makes index 1 current. Removing index 0
        // leaves the index at 1, which now holds "third", with one changed signal.
        Rig rig;
        rig.viewModel.addProduct();
        rig.viewModel.addProduct();
        rig.viewModel.updateField(2, u"name"_s, u"third"_s);
        rig.viewModel.setCurrentProductIndex(1);
        rig.changed.clear();
        rig.viewModel.removeProduct(0);
        QCOMPARE(rig.viewModel.products().size(), 2);
        QCOMPARE(rig.viewModel.currentProductIndex(), 1); // not shifted: now the third product
        QCOMPARE(rig.viewModel.currentProduct().values.value(u"name"_s), text(u"third"_s));
        QCOMPARE(rig.changed.size(), 1);

        // Removing the current product at the end moves the index back to 0. The out-of-range
        // removals at 5 and -1 change nothing and emit no signal, so the count stays at 2.
        rig.viewModel.removeProduct(1); // the current one, at the end
        QCOMPARE(rig.viewModel.currentProductIndex(), 0);
        rig.viewModel.removeProduct(5);
        rig.viewModel.removeProduct(-1);
        QCOMPARE(rig.changed.size(), 2);

        rig.viewModel.updateField(0, u"name"_s, u"only"_s);
        // The list never becomes empty: removing the only product puts a new empty one at index 0.
        rig.viewModel.removeProduct(0); // the last one: a new empty product takes its place
        QCOMPARE(rig.viewModel.products().size(), 1);
        QVERIFY(!rig.viewModel.currentProduct().values.has(u"name"_s));
        QCOMPARE(rig.viewModel.currentProductIndex(), 0);
    }

    void currentIndexAndClearAll()
    {
        Rig rig;
        rig.viewModel.addProduct();
        // addProduct makes the new product current.
        QCOMPARE(rig.viewModel.currentProductIndex(), 1);
        rig.changed.clear();
        // Both indices are out of range for two products, so they are ignored without a changed
        // signal.
        rig.viewModel.setCurrentProductIndex(2);
        rig.viewModel.setCurrentProductIndex(-1);
        QCOMPARE(rig.changed.size(), 0);
        rig.viewModel.setCurrentProductIndex(0);
        QCOMPARE(rig.viewModel.currentProductIndex(), 0);
        // clearAll leaves a single new product at index 0.
        rig.viewModel.clearAll();
        QCOMPARE(rig.viewModel.products().size(), 1);
        QCOMPARE(rig.viewModel.currentProductIndex(), 0);
    }

    void updateFieldFollowsTheSchema()
    {
        Rig rig;
        rig.changed.clear();
        // An unknown field, or an index past the single product, is ignored without a signal.
        rig.viewModel.updateField(0, u"not_a_field"_s, u"x"_s);
        rig.viewModel.updateField(3, u"name"_s, u"x"_s);
        QCOMPARE(rig.changed.size(), 0);
        QVERIFY(!rig.viewModel.currentProduct().values.contains(u"not_a_field"_s));

        // An empty text is stored as a value, while nullopt keeps the key but leaves it unfilled.
        // Each call emits one changed signal, two in all.
        rig.viewModel.updateField(0, u"name"_s, QString());
        QCOMPARE(rig.viewModel.currentProduct().values.value(u"name"_s), text(QString())); // empty, not absent
        rig.viewModel.updateField(0, u"name"_s, std::nullopt);
        QVERIFY(rig.viewModel.currentProduct().values.contains(u"name"_s));
        QVERIFY(!rig.viewModel.currentProduct().values.has(u"name"_s));
        QCOMPARE(rig.changed.size(), 2);

        // updateProduct writes without the schema check (an extracted image).
        rig.viewModel.updateProduct(u"image_1920"_s, u"aGVsbG8="_s);
        QCOMPARE(rig.viewModel.currentProduct().values.value(u"image_1920"_s), text(u"aGVsbG8="_s));
    }

    void purchaseUnitFollowsTheSalesUnit()
    {
        Rig rig;
        rig.viewModel.updateField(0, u"uom_id"_s, u"7"_s);
        QCOMPARE(rig.viewModel.currentProduct().values.value(u"uom_po_id"_s), text(u"7"_s));
        rig.viewModel.updateField(0, u"uom_po_id"_s, u"9"_s);
        rig.viewModel.updateField(0, u"uom_id"_s, u"8"_s);
        QCOMPARE(rig.viewModel.currentProduct().values.value(u"uom_po_id"_s), text(u"9"_s)); // set on its own
        rig.viewModel.updateField(0, u"uom_id"_s, std::nullopt);
        QCOMPARE(rig.viewModel.currentProduct().values.value(u"uom_po_id"_s), text(u"9"_s));
        rig.viewModel.updateField(0, u"uom_po_id"_s, QString()); // emptied: follows again
        rig.viewModel.updateField(0, u"uom_id"_s, u"5"_s);
        QCOMPARE(rig.viewModel.currentProduct().values.value(u"uom_po_id"_s), text(u"5"_s));
    }

    void attributesMerge()
    {
        Rig rig;
        // Values for an existing attribute are appended without duplicates, giving Red, Blue,
        // Green. Names keep the order they were first added in.
        rig.viewModel.addAttribute(0, u"Color"_s, {u"Red"_s, u"Blue"_s});
        rig.viewModel.addAttribute(0, u"Size"_s, {u"M"_s});
        rig.viewModel.addAttribute(0, u"Color"_s, {u"Blue"_s, u"Green"_s});
        const ProductAttributes& attributes = rig.viewModel.currentProduct().attributes;
        QCOMPARE(attributes.value(u"Color"_s), (QStringList{u"Red"_s, u"Blue"_s, u"Green"_s}));
        QCOMPARE(attributes.keys(), (QStringList{u"Color"_s, u"Size"_s}));
        rig.changed.clear();
        // Index 4 does not exist and "Weight" is not an attribute, so neither call emits changed.
        rig.viewModel.addAttribute(4, u"Color"_s, {u"Pink"_s});
        rig.viewModel.removeAttributeByName(0, u"Weight"_s);
        QCOMPARE(rig.changed.size(), 0);
        rig.viewModel.removeAttributeByName(0, u"Color"_s);
        QCOMPARE(rig.viewModel.currentProduct().attributes.keys(), (QStringList{u"Size"_s}));
        QCOMPARE(rig.changed.size(), 1);
    }

    void hasAnyFilledData()
    {
        // kPlainSchema has only fixed defaults, so a new product counts as holding no user data.
        Rig rig(schemaOf(kPlainSchema));
        QVERIFY(!rig.viewModel.hasAnyFilledData()); // only fixed defaults
        rig.viewModel.updateField(0, u"name"_s, QString());
        QVERIFY(!rig.viewModel.hasAnyFilledData()); // an empty text does not count
        rig.viewModel.updateField(0, u"name"_s, u"Lamp"_s);
        QVERIFY(rig.viewModel.hasAnyFilledData());
        rig.viewModel.updateField(0, u"name"_s, std::nullopt);
        // An attribute alone counts as filled data after the name is cleared.
        rig.viewModel.addAttribute(0, u"Color"_s, {u"Red"_s});
        QVERIFY(rig.viewModel.hasAnyFilledData());
        rig.viewModel.clearAll();
        // Two products count as filled data even when both are empty.
        rig.viewModel.addProduct(); // two products, both empty
        QVERIFY(rig.viewModel.hasAnyFilledData());
    }

    void isAuthError_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("expected");
        // Matching ignores case and looks for phrases such as "unauthorized", "session expired"
        // and "please login", or a 401 status in the text. A 403 or an unrelated failure is not an
        // auth error.
        QTest::newRow("unauthorized any case") << u"Request UNAUTHORIZED"_s << true;
        QTest::newRow("session expired") << u"Session expired"_s << true;
        QTest::newRow("please login") << u"Please Login first"_s << true;
        QTest::newRow("please authenticate") << u"please authenticate"_s << true;
        QTest::newRow("not authenticated") << u"User not authenticated"_s << true;
        QTest::newRow("status") << u"HttpError: POST /api/products answered with status 401"_s << true;
        QTest::newRow("other failure") << u"Invalid price"_s << false;
        QTest::newRow("forbidden") << u"403 Forbidden"_s << false;
    }
    void isAuthError()
    {
        QFETCH(QString, message);
        QFETCH(bool, expected);
        QCOMPARE(ProductViewModel::isAuthError(message), expected);
    }

    void failedDetailsListThreeAndCountTheRest()
    {
        // The first three failures are listed as "• name: error", and the remaining two are summed
        // up as "...and 2 more".
        const QString details = ProductViewModel::_formatFailedDetails(
            {u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s}, {u"e1"_s, u"e2"_s, u"e3"_s, u"e4"_s, u"e5"_s});
        QCOMPARE(details, u"• A: e1\n• B: e2\n• C: e3\n...and 2 more"_s);
        QCOMPARE(ProductViewModel::_formatFailedDetails({u"A"_s}, {u"e"_s}), u"• A: e"_s);
    }

    // --- saving over a scripted repository (results of the direct connectors) -----------------

    void saveSendsConvertedValuesAndRemovesUsedClipboardItems()
    {
        // The used clipboard item must be removed by a successful save. The price "1.299,99" is
        // sent as the number 1299.99, and the uom_id default is sent as its identifier 1.
        Rig rig;
        rig.addUsedClipboardItem(u"Lamp"_s);
        rig.viewModel.updateField(0, u"name"_s, u"Lamp"_s);
        rig.viewModel.updateField(0, u"list_price"_s, u"1.299,99"_s);
        rig.viewModel.addAttribute(0, u"Color"_s, {u"Red"_s});
        test::runTask(rig.viewModel.saveProduct(rig.presenter));

        QCOMPARE(rig.repository->calls.size(), 1);
        const ProductValues& sent = rig.repository->calls.first().values;
        QCOMPARE(sent.value(u"list_price"_s), std::optional(QJsonValue(1299.99)));
        QCOMPARE(sent.value(u"uom_id"_s), std::optional(QJsonValue(1)));
        // uom_po_id has no value, so it is filtered out of what is sent.
        QVERIFY(!sent.contains(u"uom_po_id"_s)); // unfilled: not sent
        QCOMPARE(rig.repository->calls.first().attributes.value(u"Color"_s), QStringList{u"Red"_s});
        QCOMPARE(rig.presenter->popups.size(), 1);
        QCOMPARE(rig.presenter->popups.first().title, u"Success"_s);
        QCOMPARE(rig.presenter->popups.first().message, u"Product saved successfully"_s);
        QCOMPARE(rig.presenter->popups.first().icon, ResultIcon::CheckCircle);
        QCOMPARE(rig.presenter->popups.first().color, ResultColor::kSuccess);
        // After success the saved product is replaced by a new empty one.
        QVERIFY(!rig.viewModel.currentProduct().values.has(u"name"_s)); // replaced by a new empty product
        QVERIFY(rig.clipboardViewModel->clipboardItems().isEmpty());
    }

    // What is typed while a product is being sent is not lost: the product stays in the list with
    // the new values as unsaved changes (the server got the values of the moment it was sent).
    void editsTypedDuringASaveStay_data()
    {
        QTest::addColumn<bool>("saveAll");
        QTest::newRow("save") << false;
        QTest::newRow("save all") << true;
    }

    void editsTypedDuringASaveStay()
    {
        QFETCH(bool, saveAll);
        Rig rig;
        rig.repository->answerLater = true;
        rig.viewModel.updateField(0, u"name"_s, u"Lamp"_s);
        if (saveAll) {
            rig.viewModel.addProduct();
            rig.viewModel.updateField(1, u"name"_s, u"Chair"_s);
            rig.viewModel.setCurrentProductIndex(0);
        }
        auto saving = saveAll ? rig.viewModel.saveProducts(rig.presenter) : rig.viewModel.saveProduct(rig.presenter);
        // The started task has already sent the first product before runTask resumes it.
        QCOMPARE(rig.repository->calls.size(), 1); // the first product is on its way
        rig.viewModel.updateField(0, u"name"_s, u"Lamp, brass"_s);
        test::runTask(std::move(saving));

        // The server received the value from the moment of sending, and the later edit stays in
        // the list as an unsaved change.
        QCOMPARE(rig.repository->calls.first().values.value(u"name"_s), std::optional(QJsonValue(u"Lamp"_s)));
        QCOMPARE(rig.viewModel.products().size(), 1);
        QCOMPARE(rig.viewModel.products().first().values.value(u"name"_s), std::optional(QJsonValue(u"Lamp, brass"_s)));
        if (saveAll) {
            // In the save-all row the second product, "Chair", is sent after the first resumes,
            // saved, and removed from the list.
            QCOMPARE(rig.repository->calls.size(), 2); // the other one was saved and left the list
        }
    }

    void failureResults_data()
    {
        QTest::addColumn<QJsonValue>("result");
        QTest::addColumn<QString>("shown");
        // The "Error: " prefix is removed before display. The text "false" and the boolean false
        // both show "Unknown error".
        QTest::newRow("error text") << QJsonValue(u"Error: Invalid price"_s) << u"Invalid price"_s;
        QTest::newRow("false text") << QJsonValue(u"false"_s) << u"Unknown error"_s;
        QTest::newRow("false") << QJsonValue(false) << u"Unknown error"_s;
    }
    void failureResults()
    {
        QFETCH(QJsonValue, result);
        QFETCH(QString, shown);
        Rig rig;
        rig.addUsedClipboardItem(u"Lamp"_s);
        rig.viewModel.updateField(0, u"name"_s, u"Lamp"_s);
        // Each save takes the next scripted answer from this list.
        rig.repository->answers = {result};
        test::runTask(rig.viewModel.saveProduct(rig.presenter));
        QCOMPARE(rig.presenter->popups.size(), 1);
        QCOMPARE(rig.presenter->popups.first().title, u"Error saving product Lamp"_s);
        QCOMPARE(rig.presenter->popups.first().message, shown);
        QCOMPARE(rig.presenter->popups.first().color, ResultColor::kError);
        // A failed save keeps the product, keeps the used clipboard item, and does not set the
        // auth flag.
        QCOMPARE(rig.viewModel.currentProduct().values.value(u"name"_s), text(u"Lamp"_s)); // kept
        QCOMPARE(rig.clipboardViewModel->clipboardItems().size(), 1);
        QVERIFY(!rig.viewModel.hasAuthError());
    }

    void authFailureTextSetsTheFlagWithoutADialog()
    {
        Rig rig;
        rig.viewModel.updateField(0, u"name"_s, u"Lamp"_s);
        // An auth failure text sets hasAuthError and emits one changed signal. It shows no popup
        // and keeps the product.
        rig.repository->answers = {QJsonValue(u"Error: Request Unauthorized"_s)};
        rig.changed.clear();
        test::runTask(rig.viewModel.saveProduct(rig.presenter));
        QVERIFY(rig.viewModel.hasAuthError());
        QVERIFY(rig.presenter->popups.isEmpty());
        QCOMPARE(rig.changed.size(), 1);
        QCOMPARE(rig.viewModel.products().size(), 1);
        rig.viewModel.clearAuthError();
        QVERIFY(!rig.viewModel.hasAuthError());
    }

    void nothingToSendShowsTheNotice()
    {
        // "active" is not in this one-field schema, so updateField would ignore it. updateProduct,
        // which skips the schema check, is used to clear it.
        Rig rig(schemaOf("[{\"name\":\"name\",\"type\":\"char\"}]"));
        // "active" is always filled; a product holding nothing else still has data worth sending,
        // so take it away to reach the empty case.
        rig.viewModel.updateProduct(u"active"_s, std::nullopt);
        rig.viewModel.updateField(0, u"name"_s, QString());
        rig.changed.clear();
        test::runTask(rig.viewModel.saveProduct(rig.presenter));
        // With nothing worth sending, only a notice with its key is shown. The repository is never
        // called and changed is not emitted.
        QCOMPARE(rig.presenter->notices, QStringList{u"No product data to save"_s});
        QCOMPARE(rig.presenter->noticeKeys, QStringList{u"tooltip_no_product_data"_s});
        QVERIFY(rig.repository->calls.isEmpty());
        QCOMPARE(rig.changed.size(), 0);
    }

    void productNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        // The error dialog uses the title when one is given, then the name, then "Product". The
        // save-all summary uses the name, or "Product" followed by the position, such as "Product
        // 1".
        QTest::addColumn<QString>("single"); // the error dialog's name
        QTest::addColumn<QString>("summary"); // the save-all summary's name
        QTest::newRow("both") << u"N"_s << u"T"_s << u"T"_s << u"N"_s;
        QTest::newRow("name only") << u"N"_s << QString() << u"N"_s << u"N"_s;
        QTest::newRow("none") << QString() << QString() << u"Product"_s << u"Product 1"_s;
    }
    void productNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, single);
        QFETCH(QString, summary);
        Rig rig(schemaOf(kPlainSchema));
        rig.viewModel.updateField(0, u"name"_s, name);
        rig.viewModel.updateField(0, u"title"_s, title);
        // qty is filled so that even the row with no name or title still has data to send and
        // reaches the repository.
        rig.viewModel.updateField(0, u"qty"_s, u"1"_s);
        // Two answers are scripted, one for the single save and one for the save-all that follows.
        rig.repository->answers = {QJsonValue(u"Error: bad"_s), QJsonValue(u"Error: bad"_s)};
        test::runTask(rig.viewModel.saveProduct(rig.presenter));
        test::runTask(rig.viewModel.saveProducts(rig.presenter));
        QCOMPARE(rig.presenter->popups.size(), 2);
        QCOMPARE(rig.presenter->popups.at(0).title, u"Error saving product "_s + single);
        QCOMPARE(rig.presenter->popups.at(1).message, u"Failed to save 1 product:\n• %1: bad"_s.arg(summary));
    }

    void saveAllSummaries_data()
    {
        QTest::addColumn<int>("products");
        QTest::addColumn<QStringList>("results"); // "ok" or an "Error: ..." text, per product
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QRgb>("color");
        QTest::addColumn<int>("remaining");
        // remaining is the list size afterwards. When every product is saved, one new empty
        // product is left. In the partial row the two failed products stay. An empty JSON object
        // counts as success, and "false" shows "Unknown error".
        QTest::newRow("all saved") << 2 << QStringList{u"ok"_s, u"ok"_s} << u"Success"_s
                                   << u"All 2 products saved successfully!"_s << ResultColor::kSuccess << 1;
        QTest::newRow("one saved") << 1 << QStringList{u"ok"_s} << u"Success"_s
                                   << u"All 1 product saved successfully!"_s << ResultColor::kSuccess << 1;
        QTest::newRow("partial") << 3 << QStringList{u"Error: e1"_s, u"ok"_s, u"false"_s} << u"Partial Success"_s
                                 << u"1 product saved successfully.\n2 failed:\n• P1: e1\n• P3: Unknown error\n"
                                    u"Failed products remain in the list."_s
                                 << ResultColor::kPartial << 2;
        QTest::newRow("one failure only") << 1 << QStringList{u"Error: e1"_s} << u"Error"_s
                                          << u"Failed to save 1 product:\n• P1: e1"_s << ResultColor::kError << 1;
    }
    void saveAllSummaries()
    {
        QFETCH(int, products);
        QFETCH(QStringList, results);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QRgb, color);
        QFETCH(int, remaining);
        Rig rig;
        for (int i = 0; i < products; ++i) {
            if (i > 0) {
                rig.viewModel.addProduct();
            }
            rig.viewModel.updateField(i, u"name"_s, u"P%1"_s.arg(i + 1));
        }
        for (const QString& result : results) {
            // "ok" becomes an empty object, and any other text is passed through as a failure
            // result.
            rig.repository->answers.append(result == u"ok" ? QJsonValue(QJsonObject{}) : QJsonValue(result));
        }
        test::runTask(rig.viewModel.saveProducts(rig.presenter));
        QCOMPARE(rig.presenter->popups.size(), 1);
        QCOMPARE(rig.presenter->popups.first().title, title);
        QCOMPARE(rig.presenter->popups.first().message, message);
        QCOMPARE(rig.presenter->popups.first().color, color);
        QCOMPARE(rig.viewModel.products().size(), remaining);
    }

    void saveAllSkipsProductsWithNothingToSend()
    {
        // The only product holds nothing once "active" is cleared, so it is skipped. The summary
        // still reports success with a count of 0.
        Rig rig(schemaOf("[{\"name\":\"name\",\"type\":\"char\"}]"));
        rig.viewModel.updateProduct(u"active"_s, std::nullopt);
        test::runTask(rig.viewModel.saveProducts(rig.presenter));
        QVERIFY(rig.repository->calls.isEmpty());
        QCOMPARE(rig.presenter->popups.first().message, u"All 0 products saved successfully!"_s);
    }

    void raisedFailuresShowTheUsersMessage()
    {
        Rig rig;
        rig.viewModel.updateField(0, u"name"_s, u"Lamp"_s);
        // For a raised HttpError, the "message" from its JSON body is shown under the product's
        // name.
        rig.repository->answers = {httpFailure(422, "{\"message\":\"Price must be positive\"}")};
        test::runTask(rig.viewModel.saveProduct(rig.presenter));
        QCOMPARE(rig.presenter->popups.first().title, u"Error saving product Lamp"_s);
        QCOMPARE(rig.presenter->popups.first().message, u"Price must be positive"_s);

        // A 401 sets the auth flag and adds no second popup, so the count stays at 1.
        rig.repository->answers = {httpFailure(401, "{\"message\":\"Session expired\"}")};
        test::runTask(rig.viewModel.saveProduct(rig.presenter));
        QVERIFY(rig.viewModel.hasAuthError());
        QCOMPARE(rig.presenter->popups.size(), 1);
    }

    void saveReportsFailuresToTheErrorReporter()
    {
        // Failures are queued on the reporter given to the Rig. The context names the save flow
        // and the repository's class.
        const auto reporter = std::make_shared<ErrorReportingService>(nullptr);
        Rig rig(schemaOf(kSchema), RepositoryKind::Backend, reporter);
        rig.viewModel.updateField(0, u"name"_s, u"Lamp"_s);
        rig.repository->answers = {QJsonValue(u"Error: Invalid price"_s)};
        test::runTask(rig.viewModel.saveProduct(rig.presenter));
        const auto& queue = reporter->queue();
        QCOMPARE(queue.size(), 1);
        QCOMPARE(queue.first().value(u"message").toString(), u"Product save failed: Invalid price"_s);
        QCOMPARE(queue.first().value(u"context").toString(), u"saveProduct, crmType=FakeProductRepository"_s);
        QCOMPARE(queue.first().value(u"severity").toString(), u"error"_s);
    }

    void nothingIsShownOnAPageThatHasGone()
    {
        Rig rig;
        rig.viewModel.updateField(0, u"name"_s, u"Lamp"_s);
        // With shown false the presenter's page is gone, so neither save flow shows anything. A
        // null presenter is also accepted, and the failed product stays in the list.
        rig.presenter->shown = false;
        rig.repository->answers = {QJsonValue(u"Error: bad"_s)};
        test::runTask(rig.viewModel.saveProduct(rig.presenter));
        test::runTask(rig.viewModel.saveProducts(rig.presenter));
        QVERIFY(rig.presenter->popups.isEmpty());
        test::runTask(rig.viewModel.saveProduct(nullptr)); // no page at all
        QCOMPARE(rig.viewModel.products().size(), 1);
    }

    // --- session ------------------------------------------------------------------------------------

    void apiKeyAndUidAndUserDetailsComeFromTheSession()
    {
        Rig rig;
        // Before any tokens are saved there is no key pair. Afterwards, the first element is the
        // saved access token.
        QVERIFY(!test::runTask(rig.viewModel.getApiKeyAndUid()));
        test::runTask(rig.client->saveTokens(u"access"_s, u"refresh"_s, u"ann@example.com"_s, u"Ann"_s, u"admin"_s));
        const auto pair = test::runTask(rig.viewModel.getApiKeyAndUid());
        QVERIFY(pair);
        QCOMPARE(pair->first, u"access"_s);
        rig.changed.clear();
        // loadUserInfo copies the name, email and role saved with the tokens and emits changed
        // once.
        test::runTask(rig.viewModel.loadUserInfo());
        QCOMPARE(rig.viewModel.userName(), std::optional(u"Ann"_s));
        QCOMPARE(rig.viewModel.userEmail(), std::optional(u"ann@example.com"_s));
        QCOMPARE(rig.viewModel.userRole(), std::optional(u"admin"_s));
        QCOMPARE(rig.changed.size(), 1);
    }

    void signOutClearsCrmCredentialsEvenWhenTheRepositoryFails()
    {
        Rig rig;
        test::runTask(rig.storage->saveCrmCredentials(u"key"_s, u"db"_s, u"2"_s, u"https://odoo.example"_s));
        test::runTask(rig.storage->saveShopifyCredentials(u"token"_s, std::nullopt, u"shop.example"_s));
        QVERIFY(test::runTask(rig.storage->getCrmCredentials()));
        test::runTask(rig.client->saveTokens(u"access"_s, u"refresh"_s));
        // The fake's logout call fails. The sign-out must still clear the client's tokens, the
        // keychain entry, and both the CRM and Shopify credentials.
        rig.repository->failLogout = true;
        const SessionService session(SessionServices{rig.client, nullptr, nullptr, nullptr, rig.storage, {}, {}});
        test::runTask(session.signOut(rig.viewModel.sharedRepository()));
        // The repository's logout is tried exactly once, even though it fails.
        QCOMPARE(rig.repository->logoutCount, 1);
        QVERIFY(!rig.client->accessToken()); // the failed sign-out fell back to removing the tokens
        QVERIFY(!rig.keychain->contains(u"access_token"_s));
        QVERIFY(!test::runTask(rig.storage->getCrmCredentials()));
        QVERIFY(!test::runTask(rig.storage->getShopifyCredentials()));
    }
};

QUIVERLY_TEST_MAIN(TestProductViewModel)
#include "tst_product_view_model.moc"
