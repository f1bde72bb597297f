/*
 * Looks for a product that already exists at the place new products are saved to, before they are
 * sent. check() reads a reference, barcode and name from the product's values and picks a search
 * by the repository's concrete type: direct Odoo, direct shop or back-office. The first matching
 * record becomes a Found result with its name, the matched value and an address to open it;
 * look-up errors become Failed and cancellations Cancelled. confirmSaves() runs check() on each
 * pending product in turn, asks the presenter once about all findings, and returns whether to save
 * each product.
 */
#include "product/duplicate_lookup.h"

#include "backend/backend_api_client.h"
#include "base/app_exception.h"
#include "base/log.h"
#include "crm/odoo_direct_repository.h"
#include "crm/odoo_direct_service.h"
#include "crm/shopify_direct_repository.h"
#include "crm/shopify_direct_service.h"
#include "l10n/app_localizations.h"
#include "product/backend_repository.h"
#include "product/product_presenter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <exception>

namespace quiverly
{

namespace
{

// Returns the first listed key whose value is a scalar with non-empty trimmed text other than
// "false"; arrays, objects, null and absent keys are passed over. Example: {default_code: "  ",
// sku: " AB-1 "} gives "AB-1".
std::optional<QString> firstText(const ProductValues& values, std::initializer_list<QStringView> keys)
{
    for (const QStringView key : keys) {
        const std::optional<QJsonValue> value = values.value(key.toString());
        if (value && !value->isNull() && !value->isArray() && !value->isObject()) {
            const QString text = valueText(*value).trimmed();
            if (!text.isEmpty() && text != u"false") {
                return text;
            }
        }
    }
    return std::nullopt;
}

// simplified() trims and collapses inner runs of white space, so "Blue  Mug " equals "blue mug".
bool sameName(const QString& a, const QString& b)
{
    return a.simplified().compare(b.simplified(), Qt::CaseInsensitive) == 0;
}

// Strings are trimmed and numbers go through valueText; any other value, such as a boolean, null
// or an array, gives an empty text.
QString textOf(const QJsonValue& value)
{
    return value.isString() ? value.toString().trimmed() : (value.isDouble() ? valueText(value) : QString());
}

// Numeric ids become integer text (42.0 gives "42"), and string ids are percent-encoded for use in
// an address. Any other value gives an empty id.
QString idText(const QJsonValue& value)
{
    if (value.isDouble()) {
        return QString::number(qint64(value.toDouble()));
    }
    return value.isString() ? QString::fromLatin1(QUrl::toPercentEncoding(value.toString())) : QString();
}

// A shop's variant carries the product's reference as it is, or followed by "-N" when the product
// was created with options (one reference per combination).
bool variantHasReference(const QString& sku, const QString& reference)
{
    // Example with reference "AB-7": "ab-7" matches by the first test and "AB-7-12" by prefix and
    // suffix. "AB-7x" and "AB-7-" do not match, since the rest must be a dash followed by digits.
    if (sku.compare(reference, Qt::CaseInsensitive) == 0) {
        return true;
    }
    static const QRegularExpression suffix(QStringLiteral("^-[0-9]+$"));
    return sku.size() > reference.size() && sku.startsWith(reference, Qt::CaseInsensitive)
        && suffix.match(QStringView(sku).mid(reference.size())).hasMatch();
}

DuplicateCheck found(ExistingProduct existing)
{
    DuplicateCheck check;
    check.outcome = DuplicateCheck::Outcome::Found;
    check.existing = std::move(existing);
    return check;
}

DuplicateCheck failed(QString error)
{
    DuplicateCheck check;
    check.outcome = DuplicateCheck::Outcome::Failed;
    check.error = std::move(error);
    return check;
}

// Builds one Odoo domain condition, a [field, operator, value] triple.
QJsonArray condition(const QString& field, const QString& op, const QString& value)
{
    return QJsonArray{field, op, value};
}

// Holds what check() searches for; at least one member is set whenever a checker runs. A name
// search happens only when both reference and barcode are absent.
struct Search {
    std::optional<QString> reference;
    std::optional<QString> barcode;
    std::optional<QString> name;
};

QCoro::Task<DuplicateCheck> checkOdoo(std::shared_ptr<OdooDirectRepository> repository, Search search)
{
    OdooDirectService& service = repository->service();
    // Built by appending: a braced list of one array would copy that array instead of holding it.
    QJsonArray domain;
    // Odoo domains use prefix notation: "|" makes the next two conditions alternatives, so a
    // record matching either the reference or the barcode is returned.
    if (search.reference && search.barcode) {
        domain.append(QStringLiteral("|"));
        domain.append(condition(QStringLiteral("default_code"), QStringLiteral("="), *search.reference));
        domain.append(condition(QStringLiteral("barcode"), QStringLiteral("="), *search.barcode));
    } else if (search.reference) {
        domain.append(condition(QStringLiteral("default_code"), QStringLiteral("="), *search.reference));
    } else if (search.barcode) {
        domain.append(condition(QStringLiteral("barcode"), QStringLiteral("="), *search.barcode));
    } else {
        // "=ilike" compares whole names whatever their case; "%" and "_" in a name are wildcards
        // there, so the answers are compared again below.
        domain.append(condition(QStringLiteral("name"), QStringLiteral("=ilike"), *search.name));
    }
    // At most kMaxNameMatches records come back, whichever condition was used.
    const QJsonObject options{
        {QStringLiteral("fields"),
            QJsonArray{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("default_code"),
                QStringLiteral("barcode")}},
        {QStringLiteral("limit"), DuplicateLookup::kMaxNameMatches},
    };
    const QString model = QStringLiteral("product.template");
    const QString method = QStringLiteral("search_read");
    QJsonArray arguments;
    arguments.append(domain);
    const QJsonValue result = co_await service.execute(model, method, arguments, options);
    // An answer that is not a list, for example an object, is reported as a failure rather than as
    // nothing found.
    if (!result.isArray()) {
        co_return failed(QStringLiteral("Unexpected answer from Odoo"));
    }
    QString base = service.url();
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    for (const QJsonValue& element : result.toArray()) {
        const QJsonObject record = element.toObject();
        const QString reference = textOf(record.value(u"default_code"));
        const QString barcode = textOf(record.value(u"barcode"));
        const QString name = textOf(record.value(u"name"));
        const QString id = idText(record.value(u"id"));
        QString matched;
        // The reference is tried before the barcode, so a record matching both reports its
        // reference. In name mode, matched stays empty and only records whose name equals the
        // searched one after simplification are kept. The first record that passes is the answer.
        if (search.reference && reference == *search.reference) {
            matched = reference;
        } else if (search.barcode && barcode == *search.barcode) {
            matched = barcode;
        } else if (search.reference || search.barcode || !sameName(name, *search.name)) {
            continue;
        }
        co_return found({name, matched,
            id.isEmpty()
                ? base
                : base + QStringLiteral("/web#id=") + id + QStringLiteral("&model=product.template&view_type=form")});
    }
    co_return DuplicateCheck{};
}

QCoro::Task<DuplicateCheck> checkShopify(std::shared_ptr<ShopifyDirectRepository> repository, Search search)
{
    ShopifyDirectService& service = repository->service();
    // The admin's product page, on the shop's own origin (or the configured replacement).
    const QString origin = service.baseUrl().section(QStringLiteral("/admin/api/"), 0, 0);
    const auto addressOf = [&origin](const QJsonObject& product) -> QString {
        return origin + QStringLiteral("/admin/products/") + idText(product.value(u"id"));
    };
    const QString fields = QStringLiteral("&fields=id,title,variants");
    if (!search.reference && !search.barcode) {
        // The list filters by title; the shop's filter is not an exact comparison.
        // Arguments are named: g++ 12 may destroy temporaries of a co_await operand twice.
        const QString get = QStringLiteral("GET");
        // The title is percent-encoded into the query. With limit kMaxNameMatches, only that many
        // candidates are compared, each again with sameName, and the first equal title wins with
        // an empty matched value.
        const QString path = QStringLiteral("/products.json?limit=%1").arg(DuplicateLookup::kMaxNameMatches) + fields
            + QStringLiteral("&title=") + QString::fromLatin1(QUrl::toPercentEncoding(*search.name));
        const QJsonObject answer = co_await service._restCall(get, path);
        for (const QJsonValue& element : answer.value(u"products").toArray()) {
            const QJsonObject product = element.toObject();
            if (sameName(textOf(product.value(u"title")), *search.name)) {
                co_return found({textOf(product.value(u"title")), QString(), addressOf(product)});
            }
        }
        co_return DuplicateCheck{};
    }
    // References are not a filter of the list: it is read in pages, in order of id.
    qint64 sinceId = 0;
    // Each page asks for products with ids above the highest id seen so far. A page shorter than
    // kShopifyPageSize is the last one, so the loop ends with nothing found; after
    // kMaxShopifyPages full pages it stops and reports a failure instead of reading further.
    for (int page = 0; page < DuplicateLookup::kMaxShopifyPages; ++page) {
        const QString get = QStringLiteral("GET");
        const QString path
            = QStringLiteral("/products.json?limit=%1&since_id=%2").arg(DuplicateLookup::kShopifyPageSize).arg(sinceId)
            + fields;
        const QJsonObject answer = co_await service._restCall(get, path);
        const QJsonArray products = answer.value(u"products").toArray();
        for (const QJsonValue& element : products) {
            const QJsonObject product = element.toObject();
            // A product without an id counts as 0 here and does not move the cursor.
            sinceId = std::max(sinceId, qint64(product.value(u"id").toDouble()));
            for (const QJsonValue& variantValue : product.value(u"variants").toArray()) {
                const QJsonObject variant = variantValue.toObject();
                const QString sku = textOf(variant.value(u"sku"));
                const QString barcode = textOf(variant.value(u"barcode"));
                QString matched;
                // The variant's sku may carry a "-N" suffix, so the result reports the searched
                // reference rather than the sku; barcodes must match exactly.
                if (search.reference && !sku.isEmpty() && variantHasReference(sku, *search.reference)) {
                    matched = *search.reference;
                } else if (search.barcode && barcode == *search.barcode) {
                    matched = barcode;
                } else {
                    continue;
                }
                co_return found({textOf(product.value(u"title")), matched, addressOf(product)});
            }
        }
        if (products.size() < DuplicateLookup::kShopifyPageSize) {
            co_return DuplicateCheck{};
        }
    }
    // The limit in the message is the page size times the page count, the most products the loop
    // can read.
    co_return failed(QStringLiteral("The shop has more than %1 products")
                         .arg(DuplicateLookup::kShopifyPageSize * DuplicateLookup::kMaxShopifyPages));
}

QCoro::Task<DuplicateCheck> checkBackend(std::shared_ptr<BackendRepository> repository, Search search, QString portal)
{
    BackendApiClient& client = repository->apiClient();
    // The back-office is given the name only when neither reference nor barcode is known, the same
    // rule the other searches follow.
    const std::optional<QString> byName = search.reference || search.barcode ? std::nullopt : search.name;
    const std::optional<QJsonArray> products = co_await client.findProducts(search.reference, search.barcode, byName);
    if (!products) {
        // This back-office publishes no look-up: nothing can be checked, and that is no failure to
        // tell the user about on every save.
        co_return DuplicateCheck{};
    }
    while (portal.endsWith(u'/')) {
        portal.chop(1);
    }
    for (const QJsonValue& element : *products) {
        const QJsonObject product = element.toObject();
        // Back-office records may use either Odoo or shop field names: default_code falls back to
        // sku, and name falls back to title.
        QString reference = textOf(product.value(u"default_code"));
        if (reference.isEmpty()) {
            reference = textOf(product.value(u"sku"));
        }
        const QString barcode = textOf(product.value(u"barcode"));
        QString name = textOf(product.value(u"name"));
        if (name.isEmpty()) {
            name = textOf(product.value(u"title"));
        }
        QString matched;
        if (search.reference && reference == *search.reference) {
            matched = reference;
        } else if (search.barcode && barcode == *search.barcode) {
            matched = barcode;
        } else if (search.reference || search.barcode || !sameName(name, *search.name)) {
            continue;
        }
        const QString id = idText(product.value(u"id"));
        co_return found(
            {name, matched, portal + QStringLiteral("/dashboard/products") + (id.isEmpty() ? QString() : u'/' + id)});
    }
    co_return DuplicateCheck{};
}

} // namespace

DuplicateLookup::DuplicateLookup(std::shared_ptr<ProductRepository> repository, QString adminPortalUrl)
    : m_repository(std::move(repository))
    , m_adminPortalUrl(std::move(adminPortalUrl))
{
}

std::optional<QString> DuplicateLookup::referenceOf(const ProductValues& values)
{
    // default_code wins over sku when both have text.
    return firstText(values, {u"default_code", u"sku"});
}

std::optional<QString> DuplicateLookup::barcodeOf(const ProductValues& values)
{
    return firstText(values, {u"barcode"});
}

std::optional<QString> DuplicateLookup::nameOf(const ProductValues& values)
{
    // The name is also simplified, so inner white space is collapsed before any query or
    // comparison.
    const std::optional<QString> name = firstText(values, {u"name", u"title"});
    return name ? std::optional<QString>(name->simplified()) : std::nullopt;
}

QCoro::Task<DuplicateCheck> DuplicateLookup::check(ProductValues values) const
{
    // Held for the whole look-up: the repository owns the service or client it goes through.
    const std::shared_ptr<ProductRepository> repository = m_repository;
    // Copied into the frame before the first suspension, like the repository above.
    const QString portal = m_adminPortalUrl;
    const Search search{referenceOf(values), barcodeOf(values), nameOf(values)};
    // With nothing to search for or no destination, the result is the default one, the same result
    // a checker gives when nothing matched.
    if (!repository || (!search.reference && !search.barcode && !search.name)) {
        co_return DuplicateCheck{};
    }
    std::exception_ptr error;
    try {
        // Only the known destinations can be searched; another repository is not checked.
        if (auto odoo = std::dynamic_pointer_cast<OdooDirectRepository>(repository)) {
            // Each checker is awaited inside the try, so its exceptions are caught below rather
            // than leaving this coroutine.
            co_return co_await checkOdoo(std::move(odoo), search);
        }
        if (auto shop = std::dynamic_pointer_cast<ShopifyDirectRepository>(repository)) {
            co_return co_await checkShopify(std::move(shop), search);
        }
        if (auto backend = std::dynamic_pointer_cast<BackendRepository>(repository)) {
            co_return co_await checkBackend(std::move(backend), search, portal);
        }
    } catch (...) {
        error = std::current_exception();
    }
    // A cancellation is kept apart from failures, so confirmSaves stops silently instead of
    // showing an error.
    if (error && isCancellation(error)) {
        DuplicateCheck cancelled;
        cancelled.outcome = DuplicateCheck::Outcome::Cancelled;
        co_return cancelled;
    }
    if (error) {
        const QString message = describeException(error);
        qCDebug(lcCrm).noquote() << QStringLiteral("Duplicate look-up failed: ") + message;
        co_return failed(message);
    }
    // Reached only when the repository is none of the three known types.
    co_return DuplicateCheck{};
}

// Returns one flag per product, in the order given; true means the product is saved.
QCoro::Task<QList<bool>> DuplicateLookup::confirmSaves(
    QList<PendingSave> products, std::shared_ptr<ProductPresenter> context) const
{
    QList<bool> keep(products.size(), true);
    QList<DuplicateFinding> findings;
    QList<qsizetype> foundAt;
    QString failure;
    for (qsizetype i = 0; i < products.size(); ++i) {
        // The checks run one after another, each waiting for the previous one.
        const DuplicateCheck result = co_await check(products.at(i).values);
        if (result.outcome == DuplicateCheck::Outcome::Cancelled) {
            keep.fill(false); // stopped with its owner: nothing more is sent, nothing is said
            co_return keep;
        }
        if (result.outcome == DuplicateCheck::Outcome::Found && result.existing) {
            findings.append({products.at(i).name, *result.existing});
            foundAt.append(i);
        } else if (result.outcome == DuplicateCheck::Outcome::Failed && failure.isEmpty()) {
            failure = result.error;
        }
    }
    if (!context || !context->isShown()) {
        // Nobody can be asked: when there is a question, nothing is saved unasked (the products
        // stay in the list, as after "Cancel"); without one the save goes on as the user asked.
        if (!findings.isEmpty()) {
            keep.fill(false);
        }
        co_return keep;
    }
    // The failure notice is shown even when there are also findings to ask about.
    if (!failure.isEmpty()) {
        context->showNotice(QStringLiteral("duplicate_check_failed"),
            AppLocalizations::of().translate(u"duplicate_check_failed", {{QStringLiteral("error"), failure}}));
    }
    if (findings.isEmpty()) {
        co_return keep;
    }
    // The second argument counts the products without a finding. Example: for five products with
    // findings at 1 and 3, the question gets two findings and 3; SkipDuplicates then gives [true,
    // false, true, false, true].
    const DuplicateChoice choice = co_await context->askAboutDuplicates(findings, products.size() - findings.size());
    switch (choice) {
    case DuplicateChoice::SaveAnyway:
        break;
    case DuplicateChoice::SkipDuplicates:
        for (const qsizetype i : std::as_const(foundAt)) {
            keep[i] = false;
        }
        break;
    // Choosing to open an existing product stops the whole save, just like Cancel.
    case DuplicateChoice::OpenExisting:
    case DuplicateChoice::Cancel:
        keep.fill(false);
        break;
    }
    co_return keep;
}

} // namespace quiverly
