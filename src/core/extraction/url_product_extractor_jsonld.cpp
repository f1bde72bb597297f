// Product data from the page's JSON-LD blocks: the Product (at the top, in a list or in an @graph),
// its offers, brand, pictures and specifications.

#include "extraction/url_product_extractor.h"

#include "base/log.h"
#include "common/ordered_json.h"
#include "extraction/json_ld_repair.h"
#include "extraction/offer_reading.h"

#include <QCborArray>
#include <QCborMap>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace quiverly
{

namespace
{

// JSON-LD nesting beyond this is not a product description but a hostile page.
constexpr int kMaxJsonLdDepth = 32;

// A JSON-LD block whose shape breaks a field reader is skipped as a whole.
struct MalformedBlock {
};

// Shops that write their JSON-LD through an HTML template escape it: "H&amp;M", "&quot;".
QString decodeEntities(const QString& text)
{
    if (!text.contains(u'&')) {
        return text;
    }
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},
        {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},
        {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},
        {QStringLiteral("nbsp"), QStringLiteral("\u00a0")},
        {QStringLiteral("reg"), QStringLiteral("®")},
        {QStringLiteral("trade"), QStringLiteral("™")},
        {QStringLiteral("copy"), QStringLiteral("©")},
        {QStringLiteral("euro"), QStringLiteral("€")},
        {QStringLiteral("pound"), QStringLiteral("£")},
        {QStringLiteral("eacute"), QStringLiteral("é")},
        {QStringLiteral("egrave"), QStringLiteral("è")},
        {QStringLiteral("agrave"), QStringLiteral("à")},
        {QStringLiteral("ccedil"), QStringLiteral("ç")},
        {QStringLiteral("uuml"), QStringLiteral("ü")},
        {QStringLiteral("ouml"), QStringLiteral("ö")},
        {QStringLiteral("auml"), QStringLiteral("ä")},
        {QStringLiteral("szlig"), QStringLiteral("ß")},
        {QStringLiteral("ndash"), QStringLiteral("–")},
        {QStringLiteral("mdash"), QStringLiteral("—")},
        {QStringLiteral("hellip"), QStringLiteral("…")},
    };
    static const QRegularExpression reference(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8});"));
    QString result;
    qsizetype last = 0;
    auto it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1);
        QString replacement;
        if (name.startsWith(u'#')) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
            const uint code = hex ? QStringView(name).mid(2).toUInt(&ok, 16) : QStringView(name).mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t character = code;
                replacement = QString::fromUcs4(&character, 1);
            }
        } else {
            replacement = named.value(name);
        }
        if (replacement.isEmpty()) {
            continue;
        }
        result += QStringView(text).mid(last, match.capturedStart() - last);
        result += replacement;
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

// The plain text form of a JSON value: numbers in their shortest form, objects as
// "{key: value, ...}" and lists as "[a, b]".
QString plainText(const QJsonValue& value, int depth = 0)
{
    if (depth > kMaxJsonLdDepth) {
        return {};
    }
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::String:
        return decodeEntities(value.toString());
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue& element : value.toArray()) {
            parts.append(plainText(element, depth + 1));
        }
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    case QJsonValue::Object: {
        QStringList parts;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            parts.append(it.key() + QStringLiteral(": ") + plainText(it.value(), depth + 1));
        }
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    }
    return {};
}

// The offer a JSON-LD product is sold at: its "offers" object, the first offer of a list that
// names a price, the offers inside an AggregateOffer, or the product itself without "offers".
QJsonObject chosenOffer(const QJsonObject& product, int depth = 0)
{
    const auto hasPrice = [](const QJsonObject& offer) {
        for (const char* key : {"price", "lowPrice", "priceSpecification"}) {
            const QJsonValue value = offer.value(QLatin1String(key));
            if (!value.isUndefined() && !value.isNull()
                && !(value.isString() && value.toString().trimmed().isEmpty())) {
                return true;
            }
        }
        return false;
    };
    const QJsonValue offers = product.value(QStringLiteral("offers"));
    if (depth > kMaxJsonLdDepth) {
        return {};
    }
    if (offers.isUndefined() || offers.isNull()) {
        return product;
    }
    if (offers.isObject()) {
        const QJsonObject offer = offers.toObject();
        if (!hasPrice(offer) && offer.contains(QStringLiteral("offers"))) {
            const QJsonObject inner = chosenOffer(offer, depth + 1);
            if (hasPrice(inner)) {
                return inner;
            }
        }
        return offer;
    }
    if (offers.isArray() && !offers.toArray().isEmpty()) {
        const QJsonArray list = offers.toArray();
        if (!list.first().isObject()) {
            throw MalformedBlock{};
        }
        for (const QJsonValue& element : list) {
            if (element.isObject() && hasPrice(element.toObject())) {
                return element.toObject();
            }
        }
        return list.first().toObject();
    }
    return {};
}

// A price field of an offer: the key itself, else in its price specification (an object or a
// list of them); for the price, an AggregateOffer's "lowPrice".
std::optional<QString> offerField(const QJsonObject& product, const QString& key)
{
    const QJsonObject offer = chosenOffer(product);
    // A price or currency given as an object or a list ("price": {}) is none.
    const QJsonValue direct = offer.value(key);
    if (auto value = direct.isObject() || direct.isArray() ? std::nullopt : UrlProductExtractor::_getString(direct)) {
        return value;
    }
    if (key == u"price") {
        if (auto low = UrlProductExtractor::_getString(offer.value(QStringLiteral("lowPrice")))) {
            return low;
        }
    }
    // The first specification that is not the price before a reduction (a struck-through or list
    // price stated beside the sale price).
    const QJsonValue specification = offer.value(QStringLiteral("priceSpecification"));
    const QJsonArray specifications = specification.isArray() ? specification.toArray() : QJsonArray{specification};
    for (const auto& entry : specifications) {
        if (!entry.isObject()) {
            continue;
        }
        const QJsonValue type = entry.toObject().value(QStringLiteral("priceType"));
        if (type.isString() && offer::isRegularPriceType(type.toString())) {
            continue;
        }
        return UrlProductExtractor::_getString(entry.toObject().value(key));
    }
    return std::nullopt;
}

// The price before a reduction that the chosen offer states.
std::optional<QString> regularPriceOf(const QJsonObject& product)
{
    return offer::regularPriceOfOffer(chosenOffer(product));
}

// The availability as a schema.org name. A product offered several times (a size or a seller per
// offer) can be bought when any of its offers can: the best state of the offers counts.
std::optional<QString> availabilityOf(const QJsonObject& product)
{
    const auto nameOf = [](const QJsonObject& offer) -> std::optional<QString> {
        const QJsonValue value = offer.value(QStringLiteral("availability"));
        return value.isString() ? offer::availabilityName(value.toString()) : std::nullopt;
    };
    QJsonValue offers = product.value(QStringLiteral("offers"));
    if (offers.isObject() && offers.toObject().value(QStringLiteral("offers")).isArray()) {
        offers = offers.toObject().value(QStringLiteral("offers"));
    }
    if (!offers.isArray()) {
        return nameOf(chosenOffer(product));
    }
    std::optional<QString> best;
    const QJsonArray list = offers.toArray();
    for (const auto& entry : list) {
        const std::optional<QString> name = entry.isObject() ? nameOf(entry.toObject()) : std::nullopt;
        if (name && (!best || offer::availabilityRank(*name) < offer::availabilityRank(*best))) {
            best = name;
        }
    }
    return best ? best : nameOf(chosenOffer(product));
}

} // namespace

// ---- JSON-LD

std::optional<QString> UrlProductExtractor::_getString(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    const QString text = plainText(value).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

std::optional<ExtractedProduct> UrlProductExtractor::_extractJsonLd(const QString& html)
{
    static const QRegularExpression blockPattern(
        QStringLiteral(R"(<script[^>]*type=["']application\/ld\+json["'][^>]*>([\s\S]*?)<\/script>)"),
        QRegularExpression::CaseInsensitiveOption);
    try {
        auto it = blockPattern.globalMatch(html);
        while (it.hasNext()) {
            const QString content = it.next().captured(1).trimmed();
            if (content.isEmpty()) {
                continue;
            }
            QString text = content;
            QJsonParseError error{};
            QJsonDocument json = QJsonDocument::fromJson(text.toUtf8(), &error);
            std::optional<QString> mended;
            if (error.error != QJsonParseError::NoError) {
                // Browsers forgive what shops leave in their blocks (wrappers, trailing commas,
                // raw line breaks, values one after the other): so does the reader.
                mended = repairJsonLd(content);
                if (!mended) {
                    continue;
                }
                text = *mended;
                json = QJsonDocument::fromJson(text.toUtf8(), &error);
                if (error.error != QJsonParseError::NoError) {
                    continue;
                }
            }
            try {
                const QJsonValue root = json.isArray() ? QJsonValue(json.array()) : QJsonValue(json.object());
                std::optional<QCborValue> ordered = parseOrderedJson(text);
                if (!ordered && !mended) {
                    // A fault the document reader lets pass (a raw line break in a text) keeps
                    // the ordered reader from the members' order: the mended text gives it.
                    if ((mended = repairJsonLd(content))) {
                        ordered = parseOrderedJson(*mended);
                    }
                }
                const auto product = parseJsonLdProduct(root, ordered ? &*ordered : nullptr, 0);
                if (product && product->hasData()) {
                    return product;
                }
            } catch (const MalformedBlock&) {
                continue;
            }
        }
    } catch (const std::exception& error) {
        qCDebug(lcExtraction).noquote() << QStringLiteral("JSON-LD reader failed: ") + QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

std::optional<ExtractedProduct> UrlProductExtractor::_parseJsonLdProduct(const QJsonValue& node, int depth)
{
    return parseJsonLdProduct(node, nullptr, depth);
}

std::optional<ExtractedProduct> UrlProductExtractor::parseJsonLdProduct(
    const QJsonValue& node, const QCborValue* ordered, int depth)
{
    if (depth > kMaxJsonLdDepth) {
        return std::nullopt;
    }
    // The ordered twin of the element `index` of `list`, when the two still have the same shape.
    const auto orderedElement
        = [](const QCborValue* twin, const QJsonArray& list, qsizetype index, QCborValue& holder) -> const QCborValue* {
        if (!twin || !twin->isArray() || twin->toArray().size() != list.size()) {
            return nullptr;
        }
        holder = twin->toArray().at(index);
        return &holder;
    };
    if (node.isObject() && node.toObject().value(QStringLiteral("@graph")).isArray()) {
        const QJsonArray graph = node.toObject().value(QStringLiteral("@graph")).toArray();
        const QCborValue orderedGraph
            = ordered && ordered->isMap() ? ordered->toMap().value(QStringLiteral("@graph")) : QCborValue();
        for (qsizetype i = 0; i < graph.size(); ++i) {
            QCborValue holder;
            const auto product
                = parseJsonLdProduct(graph.at(i), orderedElement(&orderedGraph, graph, i, holder), depth + 1);
            if (product && product->hasData()) {
                return product;
            }
        }
    }
    if (node.isArray()) {
        const QJsonArray list = node.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            QCborValue holder;
            const auto product = parseJsonLdProduct(list.at(i), orderedElement(ordered, list, i, holder), depth + 1);
            if (product && product->hasData()) {
                return product;
            }
        }
        return std::nullopt;
    }
    if (!node.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = node.toObject();
    const QJsonValue type = object.value(QStringLiteral("@type"));
    const auto hasType = [&type](const QString& name) {
        return (type.isString() && type.toString() == name) || (type.isArray() && type.toArray().contains(name));
    };
    const bool isGroup = hasType(QStringLiteral("ProductGroup"));
    if (!hasType(QStringLiteral("Product")) && !isGroup) {
        return std::nullopt;
    }
    // A product group describes the product; its first variant is the one offered by default, and
    // gives what the group leaves out (the reference, the price, the pictures of that variant).
    QJsonObject variant;
    const QJsonValue variants = object.value(QStringLiteral("hasVariant"));
    if (variants.isArray() && !variants.toArray().isEmpty() && variants.toArray().first().isObject()) {
        variant = variants.toArray().first().toObject();
    } else if (variants.isObject()) {
        variant = variants.toObject();
    }
    // Names and descriptions come from the group first; what is sold (reference, price) from the
    // default variant first.
    const auto ownOrVariant = [&object, &variant](const QString& key) {
        auto value = _getString(object.value(key));
        return value || variant.isEmpty() ? value : _getString(variant.value(key));
    };
    const auto variantOrOwn
        = [&object, &variant](std::optional<QString> (*reader)(const QJsonObject&)) -> std::optional<QString> {
        if (!variant.isEmpty()) {
            try {
                if (auto value = reader(variant)) {
                    return value;
                }
            } catch (const MalformedBlock&) {
                // A variant's broken offers leave the group's own.
            }
        }
        return reader(object);
    };
    ExtractedProduct product;
    product.name = ownOrVariant(QStringLiteral("name"));
    product.description = ownOrVariant(QStringLiteral("description"));
    product.sku = variantOrOwn([](const QJsonObject& item) {
        auto sku = _getString(item.value(QStringLiteral("sku")));
        return sku ? sku : _getString(item.value(QStringLiteral("productID")));
    });
    product.price = variantOrOwn(_extractJsonLdPrice);
    product.currency = variantOrOwn(_extractJsonLdCurrency);
    product.regularPrice = variantOrOwn(regularPriceOf);
    product.availability = variantOrOwn(availabilityOf);
    product.brand = _extractJsonLdBrand(object);
    if (!product.brand && !variant.isEmpty()) {
        product.brand = _extractJsonLdBrand(variant);
    }
    product.category = ownOrVariant(QStringLiteral("category"));
    product.imageUrls = variant.isEmpty()
        ? _extractJsonLdImages(object.value(QStringLiteral("image")))
        : deduplicateImages(_extractJsonLdImages(variant.value(QStringLiteral("image")))
            + _extractJsonLdImages(object.value(QStringLiteral("image"))));
    product.specifications = _extractJsonLdSpecifications(object);
    product.attributes = _extractJsonLdVariants(object);
    product.rawData = ordered && ordered->isMap() ? ordered->toMap() : QCborMap::fromJsonObject(object);
    if (!variant.isEmpty()) {
        // The record read into the form is the default variant's: the group's members with the
        // variant's references and offer, then the members only the variant has. The list of
        // variants itself is what the attributes say.
        static const QStringList soldMembers{QStringLiteral("sku"), QStringLiteral("productID"), QStringLiteral("gtin"),
            QStringLiteral("gtin8"), QStringLiteral("gtin12"), QStringLiteral("gtin13"), QStringLiteral("gtin14"),
            QStringLiteral("mpn"), QStringLiteral("offers")};
        const QCborValue orderedVariants = product.rawData.value(QStringLiteral("hasVariant"));
        QCborMap variantRecord;
        if (orderedVariants.isArray() && orderedVariants.toArray().first().isMap()) {
            variantRecord = orderedVariants.toArray().first().toMap();
        } else if (orderedVariants.isMap()) {
            variantRecord = orderedVariants.toMap();
        } else {
            variantRecord = QCborMap::fromJsonObject(variant);
        }
        product.rawData.remove(QStringLiteral("hasVariant"));
        product.rawData.remove(QStringLiteral("variesBy"));
        for (auto it = variantRecord.cbegin(); it != variantRecord.cend(); ++it) {
            const QString key = it.key().toString();
            if (soldMembers.contains(key) || (!product.rawData.contains(it.key()) && key != u"@type")) {
                product.rawData.insert(it.key(), it.value());
            }
        }
    }
    return product;
}

std::optional<QString> UrlProductExtractor::_extractJsonLdPrice(const QJsonObject& product)
{
    return offerField(product, QStringLiteral("price"));
}

std::optional<QString> UrlProductExtractor::_extractJsonLdCurrency(const QJsonObject& product)
{
    return offerField(product, QStringLiteral("priceCurrency"));
}

std::optional<QString> UrlProductExtractor::_extractJsonLdBrand(const QJsonObject& product)
{
    const QJsonValue brand = product.value(QStringLiteral("brand"));
    if (brand.isString()) {
        return decodeEntities(brand.toString());
    }
    if (brand.isObject()) {
        return _getString(brand.toObject().value(QStringLiteral("name")));
    }
    return std::nullopt;
}

QStringList UrlProductExtractor::_extractJsonLdImages(const QJsonValue& image)
{
    QStringList images;
    const auto fromObject = [&images](const QJsonObject& object) {
        auto address = _getString(object.value(QStringLiteral("url")));
        if (!address) {
            address = _getString(object.value(QStringLiteral("contentUrl")));
        }
        if (address) {
            images.append(*address);
        }
    };
    if (image.isString()) {
        if (!image.toString().isEmpty()) {
            images.append(decodeEntities(image.toString().trimmed()));
        }
    } else if (image.isArray()) {
        for (const QJsonValue& element : image.toArray()) {
            if (element.isString() && !element.toString().isEmpty()) {
                images.append(decodeEntities(element.toString().trimmed()));
            } else if (element.isObject()) {
                fromObject(element.toObject());
            }
        }
    } else if (image.isObject()) {
        fromObject(image.toObject());
    }
    return deduplicateImages(images);
}

std::optional<Specifications> UrlProductExtractor::_extractJsonLdSpecifications(const QJsonObject& product)
{
    const QJsonValue properties = product.value(QStringLiteral("additionalProperty"));
    if (!properties.isArray()) {
        return std::nullopt;
    }
    Specifications specs;
    for (const QJsonValue& element : properties.toArray()) {
        if (!element.isObject()) {
            continue;
        }
        const auto name = _getString(element.toObject().value(QStringLiteral("name")));
        const auto value = _getString(element.toObject().value(QStringLiteral("value")));
        if (name && value) {
            setSpecification(specs, *name, *value);
        }
    }
    if (specs.isEmpty()) {
        return std::nullopt;
    }
    return specs;
}

} // namespace quiverly
