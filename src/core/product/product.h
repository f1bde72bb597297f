#pragma once

#include "common/json_fields.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <optional>

namespace quiverly
{

// A map that remembers the order in which keys were first inserted: product values follow the
// schema's order, and attributes stay in the order the user added them.
template <class V>
class OrderedMap
{
public:
    bool contains(const QString& key) const { return m_values.contains(key); }
    const QStringList& keys() const { return m_keys; }
    qsizetype size() const { return m_keys.size(); }
    bool isEmpty() const { return m_keys.isEmpty(); }

    // The value of `key`; a default-constructed one when the key is missing.
    V value(const QString& key) const { return m_values.value(key); }

    // Replaces the value of an existing key in place, or appends a new key.
    void insert(const QString& key, V value)
    {
        if (!m_values.contains(key)) {
            m_keys.append(key);
        }
        m_values.insert(key, std::move(value));
    }

    void remove(const QString& key)
    {
        if (m_values.remove(key) > 0) {
            m_keys.removeOne(key);
        }
    }

    bool operator==(const OrderedMap& other) const { return m_keys == other.m_keys && m_values == other.m_values; }

private:
    QStringList m_keys;
    QHash<QString, V> m_values;
};

// A product's field values. A key whose value is nullopt is a field that is not filled, which is
// not the same as one filled with an empty text.
class ProductValues : public OrderedMap<std::optional<QJsonValue>>
{
public:
    // Whether `key` holds a value (present, whatever it is).
    bool has(const QString& key) const { return value(key).has_value(); }
    // The JSON object sent to a server; unfilled values become null.
    QJsonObject toJson() const;
};

// Free variant attributes (a colour, a size) with their values.
class ProductAttributes : public OrderedMap<QStringList>
{
public:
    QJsonObject toJson() const;
};

// One product being prepared.
struct Product {
    ProductValues values;
    ProductAttributes attributes;
    // Which product this is while the user prepares it, so that work that completes later (a save,
    // a picture download) finds its product wherever the list moved it. Every new product gets its
    // own key and copies keep it; it is neither stored nor sent.
    quint64 key = nextKey();

    // Two products are equal when they hold the same values and attributes, whatever their keys.
    bool operator==(const Product& other) const { return values == other.values && attributes == other.attributes; }

    static quint64 nextKey();
};

} // namespace quiverly
