/*
 * Turns an ExtractedProduct into the texts and JSON that tools and logs print. Price texts are
 * read through PriceReader, both for the numeric price and for the "clean" forms. The JSON form
 * writes only the optional fields that are present, then derived values, field sources, the raw
 * record and, for a block page, its kind and reason. attributesJsonText sits beside it because a
 * QJsonObject does not keep page order.
 */
#include "extraction/extracted_product.h"

#include "common/price_reader.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace quiverly
{

QString extractionMethodText(ExtractionMethod method)
{
    return method == ExtractionMethod::ai ? QStringLiteral("ExtractionMethod.ai")
                                          : QStringLiteral("ExtractionMethod.ruleBased");
}

// Searches linearly by exact, case-sensitive name. The first equal entry gets the new value in
// place; otherwise the pair is appended at the end.
void setSpecification(Specifications& specs, const QString& name, const QString& value)
{
    for (auto& entry : specs) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    specs.append({name, value});
}

std::optional<double> ExtractedProduct::numericPrice() const
{
    if (!price) {
        return std::nullopt;
    }
    return PriceReader::amount(*price);
}

namespace
{

// Whole amounts print without decimals and others with two: 12.0 gives "12" and 12.5 gives
// "12.50". The 1e15 bound keeps the cast to qint64 in range, so larger whole values take the
// two-decimal form.
std::optional<QString> cleanAmount(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const std::optional<double> value = PriceReader::amount(*text);
    if (!value) {
        // Text that holds no amount is returned unchanged rather than dropped.
        return text;
    }
    if (*value == std::floor(*value) && std::fabs(*value) < 1e15) {
        return QString::number(static_cast<qint64>(*value));
    }
    return QString::number(*value, 'f', 2);
}

} // namespace

std::optional<QString> ExtractedProduct::cleanPrice() const
{
    return cleanAmount(price);
}

std::optional<QString> ExtractedProduct::cleanRegularPrice() const
{
    return cleanAmount(regularPrice);
}

bool ExtractedProduct::hasData() const
{
    // Currency, brand, category and the other fields alone do not count, but a present empty text
    // does.
    return name || description || sku || price || !imageUrls.isEmpty();
}

QString ExtractedProduct::toString() const
{
    // A block page prints only its kind, since nothing else is filled.
    if (blocked) {
        return QStringLiteral("ExtractedProduct(blocked: ") + blockKindName(blocked->kind) + u')';
    }
    const auto text = [](const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); };
    return QStringLiteral("ExtractedProduct(name: %1, price: %2, sku: %3, brand: %4, imageUrls: %5 images, specs: %6)")
        .arg(text(name), text(price), text(sku), text(brand))
        .arg(imageUrls.size())
        .arg(specifications ? specifications->size() : 0);
}

QByteArray attributesJsonText(const VariantAttributes& attributes)
{
    // Keys are escaped as JSON texts: a one-element list's compact form without its brackets.
    const auto quoted = [](const QJsonValue& value) {
        // For the key size, the compact list is ["size"]. Dropping the first and last byte leaves
        // "size" with its quotes and any escapes.
        const QByteArray list = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return list.mid(1, list.size() - 2);
    };
    QByteArray text = "{";
    for (const auto& [name, values] : attributes) {
        // Anything past the opening brace means a member was already written, so a comma goes
        // before every member but the first.
        if (text.size() > 1) {
            text += ',';
        }
        text += quoted(name) + ':' + QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact);
    }
    return text + '}';
}

QJsonObject extractedProductToJson(const ExtractedProduct& product)
{
    QJsonObject json;
    const auto put = [&json](const char* key, const std::optional<QString>& value) {
        if (value) {
            json.insert(QLatin1String(key), *value);
        }
    };
    put("name", product.name);
    put("description", product.description);
    put("sku", product.sku);
    put("price", product.price);
    put("currency", product.currency);
    put("regular_price", product.regularPrice);
    put("availability", product.availability);
    put("brand", product.brand);
    put("category", product.category);
    // Images are always written, as an empty array when there are none.
    json.insert(QStringLiteral("imageUrls"), QJsonArray::fromStringList(product.imageUrls));
    put("url", product.url);
    if (product.specifications) {
        QJsonArray specs;
        for (const auto& [name, value] : *product.specifications) {
            // Each specification becomes a two-element [name, value] array, so the list keeps its
            // insertion order.
            specs.append(QJsonArray{name, value});
        }
        json.insert(QStringLiteral("specifications"), specs);
    }
    if (!product.attributes.isEmpty()) {
        // Member order is lost in a JSON object: the printed form writes these in page order.
        QJsonObject attributes;
        for (const auto& [name, values] : product.attributes) {
            attributes.insert(name, QJsonArray::fromStringList(values));
        }
        json.insert(QStringLiteral("attributes"), attributes);
    }
    // Written only when the price holds an amount.
    if (const auto number = product.numericPrice()) {
        json.insert(QStringLiteral("numericPrice"), *number);
    }
    if (const auto clean = product.cleanPrice()) {
        json.insert(QStringLiteral("cleanPrice"), *clean);
    }
    // Always written, even for a block page.
    json.insert(QStringLiteral("hasData"), product.hasData());
    if (!product.fieldSources.isEmpty()) {
        QJsonObject sources;
        for (auto it = product.fieldSources.cbegin(); it != product.fieldSources.cend(); ++it) {
            sources.insert(it.key(), fieldSourceName(it.value()));
        }
        json.insert(QStringLiteral("fieldSources"), sources);
    }
    if (!product.rawData.isEmpty()) {
        json.insert(QStringLiteral("rawData"), product.rawData.toJsonObject());
    }
    if (product.blocked) {
        const QJsonObject blocked = blockedPageToJson(*product.blocked);
        // Merged at the top level last, so "blocked" and "reason" sit beside the other members.
        for (auto it = blocked.begin(); it != blocked.end(); ++it) {
            json.insert(it.key(), it.value());
        }
    }
    return json;
}

QJsonObject blockedPageToJson(const BlockedPage& blocked)
{
    return QJsonObject{
        {QStringLiteral("blocked"), blockKindName(blocked.kind)},
        {QStringLiteral("reason"), blocked.reason},
    };
}

} // namespace quiverly
