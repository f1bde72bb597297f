#pragma once

#include "fields/field_definition.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace quiverly
{

// The company's product fields as the application holds them: field name to definition, in the
// order of the back-office list. A definition is a JSON object with exactly the ten keys `string`,
// `type`, `required`, `optional`, `help`, `relation`, `selection`, `options`, `order`,
// `defaultValue`; an absent value is stored as null.
class FieldSchema
{
public:
    FieldSchema() = default;

    // The conversion of the back-office list `fieldSchema.fields`: fields whose `visible` is exactly
    // false are dropped; a later field with the same name replaces the earlier one in place;
    // entries without a text `name` are skipped.
    static FieldSchema fromBackendFields(const QJsonArray& fields);

    bool isEmpty() const { return m_names.isEmpty(); }
    qsizetype size() const { return m_names.size(); }
    // Field names in schema order.
    const QStringList& names() const { return m_names; }
    bool contains(const QString& name) const { return m_definitions.contains(name); }
    // The definition of `name`; an empty object when the field is unknown.
    QJsonObject definition(const QString& name) const { return m_definitions.value(name); }
    // The same, typed (an unknown field: an empty definition).
    FieldDefinition field(const QString& name) const { return FieldDefinition::fromJson(definition(name)); }

    bool operator==(const FieldSchema& other) const = default;

private:
    QStringList m_names;
    QHash<QString, QJsonObject> m_definitions;
};

} // namespace quiverly
