#include "product/product.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

namespace quiverly
{

QJsonObject ProductValues::toJson() const
{
    QJsonObject object;
    for (const QString& key : keys()) {
        object.insert(key, value(key).value_or(QJsonValue(QJsonValue::Null)));
    }
    return object;
}

QJsonObject ProductAttributes::toJson() const
{
    QJsonObject object;
    for (const QString& key : keys()) {
        object.insert(key, QJsonArray::fromStringList(value(key)));
    }
    return object;
}

QString valueText(const QJsonValue& value)
{
    // Whole numbers beyond this lose precision as doubles anyway; print them as reals.
    constexpr double kLargestExactInteger = 9007199254740992.0;
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= kLargestExactInteger) {
            return QString::number(static_cast<qint64>(number));
        }
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array:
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
