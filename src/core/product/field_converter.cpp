/*
 * Turns a product's entered values into the JSON values a destination's field schema expects.
 * processProductDataWithFields passes each value through convertValue, with the field's definition
 * or with none when the schema lacks the key. convertValue chooses by label first (price, product
 * type), then by type (whole numbers, real numbers, booleans), and returns anything else
 * unchanged. Price text goes through reverseFormatNumber, which decides which separator is the
 * decimal one.
 */
#include "product/field_converter.h"

#include "common/price_reader.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace quiverly
{

namespace
{

bool isPriceLabel(const QString& label)
{
    return label == u"Prix de vente" || label == u"Sales Price" || label == u"list_price" || label == u"price";
}

bool isProductTypeLabel(const QString& label)
{
    return label == u"Type de produit" || label == u"Product Type";
}

} // namespace

// After trimming, only an optional sign and digits pass, so "12.0" and "1e3" give nothing;
// toLongLong's ok flag also rejects digits beyond qint64's range.
std::optional<qint64> parseWholeNumber(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?\\d+$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 number = trimmed.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

std::optional<double> parseRealNumber(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString trimmed = text.trimmed();
    if (!pattern.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const double number = trimmed.toDouble(&ok);
    // JSON has no infinity: a value too large to hold counts as unreadable.
    return ok && std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

ProductValues processProductDataWithFields(const ProductValues& values, const FieldSchema& fields)
{
    ProductValues converted;
    for (const QString& key : values.keys()) {
        if (fields.contains(key)) {
            const QJsonObject definition = fields.definition(key);
            // A key missing from the schema is passed without a definition, so it comes back
            // exactly as given, absent values included.
            converted.insert(key, convertValue(values.value(key), &definition));
        } else {
            converted.insert(key, convertValue(values.value(key), nullptr));
        }
    }
    return converted;
}

std::optional<QJsonValue> convertValue(const std::optional<QJsonValue>& value, const QJsonObject* definition)
{
    if (!definition) {
        return value;
    }
    const QString label = definition->value(u"string").toString();
    const QString type = definition->value(u"type").toString();
    const QString text = value ? valueText(*value) : QString();
    if (isPriceLabel(label)) {
        // An unfilled price stays unfilled rather than being sent as a price of 0.
        return value ? std::optional<QJsonValue>(reverseFormatNumber(text)) : std::nullopt;
    }
    if (isProductTypeLabel(label) && !value) {
        return QJsonValue(QStringLiteral("product"));
    }
    // Text such as "3.5" or "abc" leaves the field absent (unfilled) rather than sending 0.
    if (type == u"many2one" || type == u"integer") {
        const auto number = value ? parseWholeNumber(text) : std::nullopt;
        return number ? std::optional<QJsonValue>(QJsonValue(*number)) : std::nullopt;
    }
    if (type == u"float" || type == u"decimal") {
        const auto number = value ? parseRealNumber(text) : std::nullopt;
        return number ? std::optional<QJsonValue>(QJsonValue(*number)) : std::nullopt;
    }
    if (type == u"boolean") {
        // Only "true" in any letter case gives true; any other text, and an absent value (empty
        // text), gives false.
        return QJsonValue(text.toLower() == u"true");
    }
    return value;
}

double reverseFormatNumber(const QString& text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar ch : text) {
        if (!ch.isSpace()) {
            cleaned.append(ch);
        }
    }
    const qsizetype commas = cleaned.count(u',');
    const qsizetype points = cleaned.count(u'.');
    // With both separators present, the later one is the decimal one: "1,299.99" loses its commas
    // and becomes 1299.99.
    if (commas > 0 && points > 0) {
        // Counting separators misreads "1.299,99" (one of each); the last one is the decimal one.
        if (cleaned.lastIndexOf(u',') > cleaned.lastIndexOf(u'.')) {
            cleaned.remove(u'.');
            cleaned.replace(u',', u'.');
        } else {
            cleaned.remove(u',');
        }
    } else if (commas >= 2) {
        cleaned.remove(u',');
    } else if (commas == 1) {
        cleaned.replace(u',', u'.');
    }
    // Text that still does not parse, such as "abc", gives 0.0.
    return parseRealNumber(cleaned).value_or(0.0);
}

QString _extractNumericValue(const QString& text, bool allowDecimal)
{
    // A copied price reads as the price reader reads it ("2 999,00 €", "1,899", "160,00 zł"); a text
    // without digits ("free") fills nothing rather than 0.
    if (std::none_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.isDigit(); })) {
        return {};
    }
    const QString decimal = PriceReader::read(text).decimalText;
    // Without decimals, only the text before the first point is kept: "1899.50" gives "1899".
    return allowDecimal ? decimal : decimal.section(u'.', 0, 0);
}

} // namespace quiverly
