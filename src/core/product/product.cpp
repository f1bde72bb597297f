/*
 * Hands out product keys and turns the ordered value and attribute maps into JSON objects, key by
 * key.
 */
#include "product/product.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <atomic>
#include <cmath>

namespace quiverly
{

quint64 Product::nextKey()
{
    // The atomic counter is shared by all threads. The first key is 1, so 0 is never handed out.
    static std::atomic<quint64> last{0};
    return ++last;
}

QJsonObject ProductValues::toJson() const
{
    QJsonObject object;
    for (const QString& key : keys()) {
        // An unfilled value is sent as null rather than dropped.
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
