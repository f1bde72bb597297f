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

} // namespace quiverly
