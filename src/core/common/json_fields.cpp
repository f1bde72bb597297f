/*
 * Turns parsed server answers into checked values. parseObject accepts only a JSON object, the
 * require helpers throw FormatException through one shared message builder when a key is absent or
 * holds another type, and the optional helpers pass absent or null through as nullopt. valueText
 * renders any JSON value as the text users and servers read.
 */
#include "common/json_fields.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>

#include <cmath>

namespace quiverly
{

QString valueText(const QJsonValue& value)
{
    // Whole numbers beyond this lose precision as doubles anyway; print them as reals.
    constexpr double kLargestExactInteger = 9007199254740992.0;
    // Every case returns directly except null and undefined, which fall out of the switch into the
    // empty result.
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Only finite whole numbers within ±2^53 take the integer path, so 3.0 prints "3" and the
        // cast to qint64 always fits; 2.5 goes to the shortest real form.
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= kLargestExactInteger) {
            return QString::number(static_cast<qint64>(number));
        }
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
        // Compact form keeps a nested list or object on one line with no spaces added.
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

} // namespace quiverly

namespace quiverly::json
{

namespace
{

[[noreturn]] void missing(QStringView key, QStringView type)
{
    // The message names the kind expected and the key, e.g. expected text "price" in the answer.
    throw FormatException(QStringLiteral("expected %1 \"%2\" in the answer").arg(type, key));
}

} // namespace

QJsonObject parseObject(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A body that parses but holds a list, number or text is refused just like malformed bytes.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw FormatException(QStringLiteral("the answer is not a JSON object"));
    }
    return document.object();
}

QString requireString(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString()) {
        missing(key, u"text");
    }
    return value.toString();
}

QJsonObject requireObject(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject()) {
        missing(key, u"object");
    }
    return value.toObject();
}

QJsonArray requireArray(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray()) {
        missing(key, u"list");
    }
    return value.toArray();
}

std::optional<QString> optionalString(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    // A key present with null counts as absent; a number or boolean under the key throws instead
    // of being converted.
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        missing(key, u"text");
    }
    return value.toString();
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isObject()) {
        missing(key, u"object");
    }
    return value.toObject();
}

bool isTrue(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    // Strings such as "true" and the number 1 give false.
    return value.isBool() && value.toBool();
}

} // namespace quiverly::json
