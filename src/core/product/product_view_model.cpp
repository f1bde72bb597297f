/*
 * Holds the products the user prepares on the product page and applies every edit to that list.
 * Each edit emits changed(), which both redraws the page and schedules a draft write. New products
 * start from the schema's defaults plus a few fixed ones. The list is refilled with an empty
 * product whenever it would become empty, and the current index is kept inside it. The session
 * part reads the stored key and the user's details, then binds the drafts to the signed-in
 * account.
 */
#include "product/product_view_model.h"

#include "auth/error_messages.h"
#include "backend/backend_api_client.h"
#include "base/app_exception.h"
#include "base/log.h"
#include "clipboard/clipboard_view_model.h"
#include "credentials/secure_storage_service.h"
#include "l10n/app_localizations.h"
#include "product/draft_store.h"
#include "product/duplicate_lookup.h"
#include "product/product_presenter.h"
#include "product/product_repository.h"
#include "telemetry/error_reporting_service.h"

#include <QPointer>

namespace quiverly
{

namespace
{

// The fields that carry fixed defaults: filling them does not count as the user's data.
bool isFixedDefaultField(const QString& name)
{
    return name == u"type" || name == u"uom_id" || name == u"sale_ok" || name == u"purchase_ok" || name == u"active";
}

} // namespace

ProductViewModel::ProductViewModel(std::shared_ptr<BackendApiClient> apiClient,
    std::shared_ptr<ClipboardViewModel> clipboardViewModel, FieldSchema fieldSchema,
    std::shared_ptr<ProductRepository> repository, std::shared_ptr<SecureStorageService> secureStorage,
    std::shared_ptr<DraftStore> drafts, QString draftCompany, std::shared_ptr<ErrorReportingService> errorReporting,
    QObject* parent)
    : QObject(parent)
    , m_apiClient(std::move(apiClient))
    , m_clipboardViewModel(std::move(clipboardViewModel))
    , m_fieldSchema(std::move(fieldSchema))
    , m_repository(std::move(repository))
    , m_secureStorage(std::move(secureStorage))
    , m_errorReporting(std::move(errorReporting))
    , m_drafts(std::move(drafts))
    , m_draftCompany(std::move(draftCompany))
{
    // _createEmptyProduct(), called on the next line, dereferences the repository.
    Q_ASSERT(m_repository);
    // The list starts with one product, so currentProduct() at index 0 is valid from the start.
    m_products.append(_createEmptyProduct());
    m_draftTimer.setSingleShot(true);
    m_draftTimer.setInterval(kDraftWriteDelayMs);
    connect(&m_draftTimer, &QTimer::timeout, this, &ProductViewModel::writeDrafts);
    connect(this, &ProductViewModel::changed, this, &ProductViewModel::scheduleDraftWrite);
    if (m_drafts) {
        // Draft write failures reach the page as draftsNotKept().
        connect(m_drafts.get(), &DraftStore::writeFailed, this, &ProductViewModel::draftsNotKept);
    }
}

ProductViewModel::~ProductViewModel()
{
    // Writes a change still waiting on the draft timer, so edits made within the last delay are
    // not lost.
    flushDrafts();
}

// --- product record ------------------------------------------------------------------------------

Product ProductViewModel::_createEmptyProduct() const
{
    // A new Product takes a fresh key from nextKey().
    Product product;
    for (const QString& name : m_fieldSchema.names()) {
        const QJsonValue defaultValue = m_fieldSchema.definition(name).value(u"defaultValue");
        // A null or missing default leaves the field unfilled, but its key is still inserted, so
        // values keep the schema's order.
        if (defaultValue.isNull() || defaultValue.isUndefined()) {
            product.values.insert(name, std::nullopt);
        } else {
            product.values.insert(name, _extractDefaultValue(name, defaultValue));
        }
    }
    // has() is false for a missing key and for an unfilled one, so a default from the schema
    // always wins over these fixed values.
    auto setUnlessFilled = [&product](const QString& key, const QJsonValue& value) {
        if (!product.values.has(key)) {
            product.values.insert(key, value);
        }
    };
    // Only a direct Odoo destination gets these defaults. Every destination gets "active".
    if (m_repository->isDirectOdoo()) {
        setUnlessFilled(QStringLiteral("type"), QStringLiteral("consu"));
        setUnlessFilled(QStringLiteral("sale_ok"), true);
        setUnlessFilled(QStringLiteral("purchase_ok"), true);
    }
    setUnlessFilled(QStringLiteral("active"), true);
    return product;
}

std::optional<QJsonValue> ProductViewModel::_extractDefaultValue(
    const QString& fieldName, const QJsonValue& defaultValue) const
{
    // A many-to-one default comes as [identifier, display name]; the record keeps the identifier.
    if (m_fieldSchema.definition(fieldName).value(u"type").toString() == u"many2one" && defaultValue.isArray()
        && !defaultValue.toArray().isEmpty()) {
        // Example: a default of [7, "Units"] stores 7. An empty array skips this branch and is
        // kept as the array itself.
        return defaultValue.toArray().first();
    }
    // Callers may pass null; _createEmptyProduct() filters it out before calling, so this covers
    // other callers.
    if (defaultValue.isNull() || defaultValue.isUndefined()) {
        return std::nullopt;
    }
    return defaultValue;
}

// --- list and edits ------------------------------------------------------------------------------

void ProductViewModel::addProduct()
{
    m_products.append(_createEmptyProduct());
    // The new product becomes the current one.
    m_currentProductIndex = m_products.size() - 1;
    Q_EMIT changed();
}

void ProductViewModel::removeProduct(qsizetype index)
{
    if (index < 0 || index >= m_products.size()) {
        return;
    }
    m_products.removeAt(index);
    if (m_products.isEmpty()) {
        m_products.append(_createEmptyProduct());
        // The index stays; with one product it can only have been 0.
        m_currentProductIndex = 0;
    } else if (m_currentProductIndex >= m_products.size()) {
        // Example: with three products and current index 2, removing index 2 leaves current index
        // 1. Removing an earlier index does not move the index, so it then shows the product that
        // followed.
        m_currentProductIndex = m_products.size() - 1;
    }
    Q_EMIT changed();
}

qsizetype ProductViewModel::indexOfProduct(quint64 key) const
{
    // A linear search by key, because positions change as products are added and removed.
    for (qsizetype i = 0; i < m_products.size(); ++i) {
        if (m_products.at(i).key == key) {
            return i;
        }
    }
    return -1;
}

void ProductViewModel::setCurrentProductIndex(qsizetype index)
{
    if (index < 0 || index >= m_products.size()) {
        return;
    }
    m_currentProductIndex = index;
    Q_EMIT changed();
}

void ProductViewModel::updateField(qsizetype index, const QString& fieldName, const std::optional<QString>& value)
{
    // An unknown field or an index out of range is ignored, and changed() is not emitted.
    if (index < 0 || index >= m_products.size() || !m_fieldSchema.contains(fieldName)) {
        return;
    }
    ProductValues& values = m_products[index].values;
    // Clearing stores nullopt but keeps the key in its place.
    const std::optional<QJsonValue> stored = value ? std::optional<QJsonValue>(*value) : std::nullopt;
    values.insert(fieldName, stored);
    // Clearing "uom_id" leaves "uom_po_id" as it is.
    if (fieldName == u"uom_id" && value) {
        const QString purchaseUnit = QStringLiteral("uom_po_id");
        const std::optional<QJsonValue> current = values.value(purchaseUnit);
        // Example: "uom_po_id" missing or holding "" takes the new unit; one already set to
        // another unit keeps it.
        if (!current || valueText(*current).isEmpty()) {
            values.insert(purchaseUnit, stored);
        }
    }
    Q_EMIT changed();
}

void ProductViewModel::updateProduct(const QString& fieldName, const std::optional<QString>& value)
{
    if (m_currentProductIndex < 0 || m_currentProductIndex >= m_products.size()) {
        return;
    }
    // The key is inserted even when the schema lacks it; a new key is appended at the end.
    m_products[m_currentProductIndex].values.insert(
        fieldName, value ? std::optional<QJsonValue>(*value) : std::nullopt);
    Q_EMIT changed();
}

void ProductViewModel::addAttribute(qsizetype index, const QString& name, const QStringList& values)
{
    if (index < 0 || index >= m_products.size()) {
        return;
    }
    ProductAttributes& attributes = m_products[index].attributes;
    if (attributes.contains(name)) {
        // Example: an existing ["Red"] merged with ["Blue", "Red"] becomes ["Red", "Blue"]. A new
        // attribute takes its values as given, repeats included.
        QStringList merged = attributes.value(name);
        for (const QString& value : values) {
            if (!merged.contains(value)) {
                merged.append(value);
            }
        }
        attributes.insert(name, merged);
    } else {
        attributes.insert(name, values);
    }
    Q_EMIT changed();
}

void ProductViewModel::removeAttributeByName(qsizetype index, const QString& name)
{
    // Nothing removed means no changed() signal.
    if (index < 0 || index >= m_products.size() || !m_products.at(index).attributes.contains(name)) {
        return;
    }
    m_products[index].attributes.remove(name);
    Q_EMIT changed();
}

void ProductViewModel::clearAll()
{
    // The new product has a new key, so work still running for the old products finds them at
    // index -1.
    m_products = {_createEmptyProduct()};
    m_currentProductIndex = 0;
    Q_EMIT changed();
}

bool ProductViewModel::hasAnyFilledData() const
{
    // Two or more products always count as data, whatever they hold.
    if (m_products.size() >= 2) {
        return true;
    }
    if (m_products.isEmpty()) {
        return false;
    }
    const Product& product = m_products.first();
    for (const QString& key : product.values.keys()) {
        if (isFixedDefaultField(key)) {
            continue;
        }
        const std::optional<QJsonValue> value = product.values.value(key);
        // Only null, unfilled and empty text are skipped. A number, false or an array counts as
        // filled, including one taken from a schema default.
        if (!value || value->isNull() || (value->isString() && value->toString().isEmpty())) {
            continue;
        }
        return true;
    }
    // With no filled value left, any attribute still counts.
    return !product.attributes.isEmpty();
}
// --- session -------------------------------------------------------------------------------------

QCoro::Task<std::optional<std::pair<QString, QString>>> ProductViewModel::getApiKeyAndUid()
{
    // A local copy keeps the storage alive across the suspension even if the view model is
    // destroyed meanwhile.
    const std::shared_ptr<SecureStorageService> storage = m_secureStorage;
    try {
        const std::optional<ApiKeyAndUid> stored = co_await storage->getApiKeyAndUid();
        // A key without a user id counts as missing.
        if (stored && stored->uid) {
            co_return std::make_pair(stored->apiKey, *stored->uid);
        }
    } catch (...) {
        // A failed read is logged and gives no key, the same as a missing one.
        qCDebug(lcProduct).noquote() << QStringLiteral("Could not read the stored key: ")
                + describeException(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<> ProductViewModel::loadUserInfo()
{
    // The QPointer notices if the view model is destroyed while the request is suspended.
    const QPointer<ProductViewModel> self(this);
    const std::shared_ptr<BackendApiClient> client = m_apiClient;
    StoredUserInfo info;
    if (!client) {
        co_return;
    }
    try {
        // When this throws, `info` stays default-constructed, and its fields still overwrite the
        // stored ones below.
        info = co_await client->getStoredUserInfo();
    } catch (...) {
        qCDebug(lcProduct).noquote() << QStringLiteral("Could not read the user details: ")
                + describeException(std::current_exception());
    }
    // Members are touched only after this check.
    if (!self) {
        co_return;
    }
    m_userName = info.name;
    m_userEmail = info.email;
    m_userRole = info.role;
    Q_EMIT changed();
    // Drafts are filed under the e-mail address and the server (a staging and a production server
    // keep their own). When the keychain did not give the address, they are filed under the
    // account the session signed in (server, company and user), so that they are still kept.
    if (m_userEmail && !m_userEmail->isEmpty()) {
        // The bare e-mail address is passed as the former account key. A missing company passes
        // empty text, which restoreDrafts replaces with the company given at construction.
        restoreDrafts(QStringLiteral("%1 on %2").arg(*m_userEmail, client->origin()), info.company.value_or(QString()),
            *m_userEmail);
    } else if (const std::optional<CredentialOwner> owner
        = m_secureStorage ? m_secureStorage->owner() : std::optional<CredentialOwner>()) {
        qCDebug(lcProduct).noquote() << QStringLiteral("No stored e-mail: drafts are kept for the signed-in user");
        // Without the user details' company, the signed-in account's company id is used. With
        // neither an e-mail nor an owner, the drafts are not bound to an account.
        restoreDrafts(
            QStringLiteral("user:%1@%2").arg(owner->userId, owner->origin), info.company.value_or(owner->companyId));
    }
}

} // namespace quiverly
