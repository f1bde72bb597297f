/*
 * Turns a product form's values and attributes into a Shopify product object and sends it through
 * ShopifyDirectService. buildProduct first copies flattened "variants[0]." fields onto plain keys,
 * reads Odoo-style keys wherever the shop's own are missing, formats prices to two decimals, and
 * builds either a single variant or, after checking the option and variant limits, one variant per
 * combination of attribute values. Products the shop would not take are refused with a translated
 * ProductRefused before anything is sent. createProduct surrounds the build and send with the
 * page's loading dialog, returns the id or an "Error: " text, and rethrows cancellations.
 */
#include "crm/shopify_direct_repository.h"

#include "base/app_exception.h"
#include "base/log.h"
#include "common/price_reader.h"
#include "crm/shopify_direct_service.h"
#include "l10n/app_localizations.h"
#include "product/product_presenter.h"

#include <QRegularExpression>

#include <cmath>

namespace quiverly
{

namespace
{

// Used both for formatting and by the single-comma rule in _formatPrice, where up to two digits
// after a comma make it a decimal separator.
constexpr int kPriceDecimals = 2;

// A product the shop would not take, refused before anything is sent; the message is for the
// user, in the interface language.
class ProductRefused : public AppException
{
public:
    using AppException::AppException;
};

// The value of the first of `keys` that holds one (present and not null).
std::optional<QJsonValue> firstOf(const ProductValues& values, std::initializer_list<QStringView> keys)
{
    // The keys are tried in order: {"title": null, "name": "Mug"} with keys title, name gives
    // "Mug". An empty text counts as a value and hides the keys after it.
    for (QStringView key : keys) {
        const std::optional<QJsonValue> value = values.value(key.toString());
        if (value && !value->isNull() && !value->isUndefined()) {
            return value;
        }
    }
    return std::nullopt;
}

QString textOf(const std::optional<QJsonValue>& value)
{
    // No value gives an empty text.
    return value ? valueText(*value) : QString();
}

QString twoDecimals(double amount)
{
    // Fixed notation rounded to two places: 12.5 gives "12.50" and 3.14159 gives "3.14".
    return QString::number(amount, 'f', kPriceDecimals);
}

QString baseSku(const ProductValues& values)
{
    // Odoo's "default_code" wins over "sku" when both hold a value.
    return textOf(firstOf(values, {u"default_code", u"sku"}));
}

// Refuses attributes that would make more options or variants than a shop takes, before any
// variant is built (ten attributes of ten values would otherwise build ten billion of them).
void checkVariantLimits(const ProductAttributes& attributes)
{
    const AppLocalizations l10n = AppLocalizations::of();
    if (attributes.size() > ShopifyDirectRepository::kMaxOptions) {
        throw ProductRefused(l10n.translate(u"shopify_too_many_options",
            {{QStringLiteral("max"), QString::number(ShopifyDirectRepository::kMaxOptions)},
                {QStringLiteral("count"), QString::number(attributes.size())}}));
    }
    // The count is the product of the value counts: 3 sizes and 4 colours make 12. An attribute
    // with no values makes it 0, which passes.
    qint64 variants = 1;
    for (const QString& name : attributes.keys()) {
        // At most three factors, each below 2^31: the product cannot overflow.
        variants *= attributes.value(name).size();
    }
    if (variants > ShopifyDirectRepository::kMaxVariants) {
        throw ProductRefused(l10n.translate(u"shopify_too_many_variants",
            {{QStringLiteral("max"), QString::number(ShopifyDirectRepository::kMaxVariants)},
                {QStringLiteral("count"), QString::number(variants)}}));
    }
}

} // namespace

ShopifyDirectRepository::ShopifyDirectRepository(std::shared_ptr<ShopifyDirectService> service)
    : m_service(std::move(service))
{
}

ProductValues ShopifyDirectRepository::_normalizeVariantFields(const ProductValues& values)
{
    // {"variants[0].price": "9.99"} also gains "price": "9.99"; a plain key already present is
    // kept, and the flat keys stay in the copy.
    ProductValues normalized = values;
    for (QStringView key : {u"price", u"compare_at_price", u"sku", u"barcode"}) {
        const QString flat = QStringLiteral("variants[0].") + key.toString();
        if (values.contains(flat) && !values.contains(key.toString())) {
            normalized.insert(key.toString(), values.value(flat));
        }
    }
    return normalized;
}

QString ShopifyDirectRepository::_formatPrice(const std::optional<QJsonValue>& value)
{
    // No value, a null or an empty or blank text all give "0.00"; a JSON number is formatted
    // directly, so 19.9 gives "19.90".
    static const QString zero = twoDecimals(0);
    if (!value || value->isNull() || value->isUndefined()) {
        return zero;
    }
    if (value->isDouble()) {
        return twoDecimals(value->toDouble());
    }
    const QString original = valueText(*value).trimmed();
    if (original.isEmpty()) {
        return zero;
    }
    QString text;
    // Spaces and the five currency signs are dropped before the separators are counted: "€
    // 1.234,56" becomes "1.234,56".
    for (const QChar c : original) {
        if (!c.isSpace() && c != u'$' && c != u'€' && c != u'£' && c != u'¥' && c != u'₹') {
            text.append(c);
        }
    }
    if (text.isEmpty()) {
        return zero;
    }
    const qsizetype commas = text.count(u',');
    const qsizetype points = text.count(u'.');
    static const QRegularExpression pointGroups(QStringLiteral("^\\d{1,3}(\\.\\d{3})+$"));
    // With both separators, the one that comes last is the decimal separator: "1.234,56" gives
    // 1234.56 and "1,234.56" gives 1234.56.
    if (commas >= 1 && points >= 1) {
        if (text.lastIndexOf(u'.') < text.lastIndexOf(u',')) {
            // European form: points group thousands, the comma is the decimal separator.
            text.remove(u'.');
            text.replace(u',', u'.');
        } else {
            text.remove(u',');
        }
    } else if (commas == 1 && points == 0) {
        // "12,5" has one digit after the comma and becomes 12.5; "1,234" has three and becomes
        // 1234.
        const qsizetype decimals = text.size() - text.indexOf(u',') - 1;
        if (decimals <= kPriceDecimals) {
            text.replace(u',', u'.');
        } else {
            text.remove(u',');
        }
    } else if (commas > 1 && points == 0) {
        // "1,234,567" gives 1234567.
        text.remove(u',');
    } else if (points > 1 && commas == 0 && pointGroups.match(text).hasMatch()) {
        // "1.234.567": several points in groups of three digits separate thousands.
        text.remove(u'.');
    }
    bool ok = false;
    const double amount = text.toDouble(&ok);
    if (ok && std::isfinite(amount)) {
        return twoDecimals(amount);
    }
    const auto hasDigits
        = [](QStringView part) { return std::any_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); }); };
    // Forms the rules above do not cover (currency codes and names, apostrophes, "TTC"): the
    // price reader the rest of the application uses, as long as its amount is the only number
    // written ("12/2024" or "1.2.3" are not prices).
    const PriceReading reading = PriceReader::read(original);
    // amountStart below zero means the reader did not find where its amount sits in the text, so
    // its amount is not used.
    if (reading.amount && std::isfinite(*reading.amount) && reading.amountStart >= 0) {
        const QString rest = original.left(reading.amountStart) + original.mid(reading.amountEnd);
        if (!hasDigits(rest)) {
            return twoDecimals(*reading.amount);
        }
    }
    // Text with no digit at all, such as "free", is read as no price.
    if (!hasDigits(original)) {
        return zero;
    }
    // Publishing the product at 0.00 would be worse than not saving it.
    throw ProductRefused(
        AppLocalizations::of().translate(u"shopify_price_unreadable", {{QStringLiteral("price"), original}}));
}

std::optional<QString> ShopifyDirectRepository::_compareAtPrice(const ProductValues& normalized, const QString& price)
{
    const std::optional<QJsonValue> value = firstOf(normalized, {u"compare_at_price", u"compare_list_price"});
    // An absent or blank value means no price before a reduction.
    if (!value || valueText(*value).trimmed().isEmpty()) {
        return std::nullopt;
    }
    try {
        const QString formatted = _formatPrice(value);
        // The price before a reduction is only shown above the price.
        if (formatted.toDouble() > price.toDouble()) {
            return formatted;
        }
    } catch (const ProductRefused&) {
        // An unreadable price before a reduction is left out: the product still sells at its price.
        qCDebug(lcCrm).noquote() << QStringLiteral("The compare-at price is not a number; it is left out");
    }
    return std::nullopt;
}

QJsonArray ShopifyDirectRepository::_convertAttributesToOptions(const ProductAttributes& attributes)
{
    QJsonArray options;
    // Shopify's option1, option2 and so on follow the order of options in this array, so it must
    // use the same keys() order as _generateVariantsFromAttributes.
    for (const QString& name : attributes.keys()) {
        options.append(QJsonObject{{QStringLiteral("name"), name},
            {QStringLiteral("values"), QJsonArray::fromStringList(attributes.value(name))}});
    }
    return options;
}

QJsonArray ShopifyDirectRepository::_generateVariantsFromAttributes(
    const ProductValues& normalized, const ProductAttributes& attributes)
{
    // The price, compare-at price and base SKU are worked out once and shared by every variant.
    const QString price = _formatPrice(firstOf(normalized, {u"price", u"list_price"}));
    const std::optional<QString> compareAt = _compareAtPrice(normalized, price);
    const QString sku = baseSku(normalized);
    if (attributes.isEmpty()) {
        // buildProduct handles products without attributes itself; this one-variant result has no
        // barcode.
        QJsonObject variant{{QStringLiteral("price"), price}, {QStringLiteral("sku"), sku},
            {QStringLiteral("inventory_management"), QStringLiteral("shopify")}};
        if (compareAt) {
            variant.insert(QStringLiteral("compare_at_price"), *compareAt);
        }
        return QJsonArray{variant};
    }
    // Starts with one empty combination and multiplies it by each attribute in turn: Size [S, M]
    // then Color [Red, Blue] gives S/Red, S/Blue, M/Red, M/Blue. An attribute with no values
    // leaves no combinations and so no variants.
    QList<QJsonObject> combinations{QJsonObject()};
    int index = 1;
    for (const QString& name : attributes.keys()) {
        const QString option = QStringLiteral("option") + QString::number(index++);
        QList<QJsonObject> next;
        for (const QJsonObject& combination : combinations) {
            for (const QString& value : attributes.value(name)) {
                QJsonObject extended = combination;
                extended.insert(option, value);
                next.append(extended);
            }
        }
        combinations = std::move(next);
    }
    QJsonArray variants;
    for (qsizetype k = 0; k < combinations.size(); ++k) {
        QJsonObject variant = combinations.at(k);
        variant.insert(QStringLiteral("price"), price);
        if (compareAt) {
            variant.insert(QStringLiteral("compare_at_price"), *compareAt);
        }
        // SKUs are numbered from 1 in combination order: base "MUG" gives "MUG-1" to "MUG-4"; an
        // empty base gives an empty SKU on each variant.
        variant.insert(QStringLiteral("sku"), sku.isEmpty() ? QString() : sku + u'-' + QString::number(k + 1));
        variant.insert(QStringLiteral("inventory_management"), QStringLiteral("shopify"));
        variants.append(variant);
    }
    return variants;
}

QJsonObject ShopifyDirectRepository::buildProduct(const ProductValues& values, const ProductAttributes& attributes)
{
    const ProductValues normalized = _normalizeVariantFields(values);
    QJsonObject product;
    // Values whose text is empty are left out, so the product has no title rather than an empty
    // one.
    const auto setWhenText = [&product](const QString& key, const std::optional<QJsonValue>& value) {
        if (value && !valueText(*value).isEmpty()) {
            product.insert(key, *value);
        }
    };
    setWhenText(QStringLiteral("title"), firstOf(normalized, {u"title", u"name"}));
    setWhenText(QStringLiteral("body_html"), firstOf(normalized, {u"body_html", u"description"}));
    // The shop's own field names come first, as for the title: a form built for the shop fills
    // "product_type", "vendor" and "images", one built for Odoo "categ_id", "seller_ids" and
    // "image_1920".
    if (const std::optional<QJsonValue> category = firstOf(normalized, {u"product_type", u"categ_id"})) {
        // Whatever kind of value was found, valueText turns it into the text sent.
        product.insert(QStringLiteral("product_type"), valueText(*category));
    }
    if (const std::optional<QJsonValue> sellers = firstOf(normalized, {u"vendor", u"seller_ids"})) {
        // From a list only the first seller is used; an empty list, or a value that is neither a
        // list nor a text, sets no vendor.
        if (sellers->isArray() && !sellers->toArray().isEmpty()) {
            product.insert(QStringLiteral("vendor"), valueText(sellers->toArray().first()));
        } else if (sellers->isString()) {
            product.insert(QStringLiteral("vendor"), *sellers);
        }
    }
    if (const std::optional<QJsonValue> active = firstOf(normalized, {u"active"})) {
        // Only a JSON true makes the product active; false, or a text such as "true", makes it a
        // draft.
        product.insert(
            QStringLiteral("status"), active->toBool(false) ? QStringLiteral("active") : QStringLiteral("draft"));
    }
    if (const std::optional<QJsonValue> tags = firstOf(normalized, {u"tags"})) {
        product.insert(QStringLiteral("tags"), *tags);
    }

    if (attributes.isEmpty()) {
        const QString price = _formatPrice(firstOf(normalized, {u"price", u"list_price"}));
        QJsonObject variant{
            {QStringLiteral("price"), price},
            {QStringLiteral("sku"), baseSku(normalized)},
            {QStringLiteral("barcode"), textOf(firstOf(normalized, {u"barcode"}))},
            {QStringLiteral("inventory_management"), QStringLiteral("shopify")},
        };
        if (const std::optional<QString> compareAt = _compareAtPrice(normalized, price)) {
            variant.insert(QStringLiteral("compare_at_price"), *compareAt);
        }
        product.insert(QStringLiteral("variants"), QJsonArray{variant});
    } else {
        // Checked before the variants are built, so an oversized product fails with a
        // ProductRefused before any work or network call.
        checkVariantLimits(attributes);
        product.insert(QStringLiteral("options"), _convertAttributesToOptions(attributes));
        product.insert(QStringLiteral("variants"), _generateVariantsFromAttributes(normalized, attributes));
    }

    // The image is read from the values as given: a web address is fetched by the shop, anything
    // else is the image itself in Base64, possibly as a data address.
    if (const std::optional<QJsonValue> image = firstOf(values, {u"image_1920", u"images"})) {
        if (!image->isString()) {
            qCDebug(lcCrm).noquote() << QStringLiteral(
                "The image value is not a text; the product is sent without an image");
        } else {
            QString text = image->toString();
            QJsonObject entry;
            if (text.startsWith(u"http://") || text.startsWith(u"https://")) {
                entry.insert(QStringLiteral("src"), text);
            } else {
                static constexpr QStringView marker = u";base64,";
                // "data:image/png;base64,AAAA" sends only "AAAA"; a value without the marker is
                // sent whole.
                const qsizetype at = text.indexOf(marker);
                if (at >= 0) {
                    text = text.mid(at + marker.size());
                }
                entry.insert(QStringLiteral("attachment"), text);
            }
            product.insert(QStringLiteral("images"), QJsonArray{entry});
        }
    }
    return product;
}

QCoro::Task<QJsonValue> ShopifyDirectRepository::createProduct(
    ProductValues values, ProductAttributes attributes, std::shared_ptr<ProductPresenter> context)
{
    // Read once, so the dialog is closed exactly when it was opened, even if the page is hidden
    // meanwhile.
    const bool showsProgress = context && context->isShown();
    if (showsProgress) {
        context->showLoadingDialog();
    }
    // Keeps the service alive across the call even if a new registration replaces it meanwhile.
    const std::shared_ptr<ShopifyDirectService> service = m_service;
    std::optional<QString> failure;
    std::exception_ptr cancelled;
    qint64 productId = 0;
    try {
        // Built inside the try so that a refusal raised while building becomes an "Error: " text
        // and not an exception for the caller.
        const QJsonObject product = buildProduct(values, attributes);
        productId = co_await service->createProduct(product);
    } catch (const ProductRefused& refused) {
        // The message is already translated text for the user, so it is used as it is.
        failure = refused.message();
    } catch (...) {
        if (isCancellation(std::current_exception())) {
            // A cancellation is held back until the dialog is closed, so the dialog never outlives
            // the call.
            cancelled = std::current_exception();
        } else {
            failure = describeException(std::current_exception());
        }
    }
    if (showsProgress) {
        context->closeLoadingDialog();
    }
    if (cancelled) {
        std::rethrow_exception(cancelled); // stopped by its owner: no result to tell
    }
    if (failure) {
        qCDebug(lcCrm).noquote() << QStringLiteral("Product not created: ") + *failure;
        // Callers tell a failure by this text; on success the id goes back as a JSON number.
        co_return QJsonValue(QStringLiteral("Error: ") + *failure);
    }
    co_return QJsonValue(static_cast<double>(productId));
}

QString ShopifyDirectRepository::destinationLabel() const
{
    // The label is "Shopify (" followed by the service's shop domain and ")".
    return QStringLiteral("Shopify (%1)").arg(m_service->shopDomain());
}

void ShopifyDirectRepository::cancelRequests()
{
    // Requests already sent may still have reached the shop; only their answers are dropped.
    m_service->cancelAll();
}

QCoro::Task<> ShopifyDirectRepository::logout()
{
    // Only the token held in memory is dropped; the domain stays, so the same service can be
    // signed in again.
    m_service->clearAccessToken();
    co_return;
}

} // namespace quiverly
