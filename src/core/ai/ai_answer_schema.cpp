/*
 * Builds the answer schemas of both dialects through one path: distinct() drops unnamed and
 * repeated fields, property() turns each field into a property, and build() wraps them in an
 * object schema. Every name is listed as required, and the dialect's own member is added.
 * ordered() works on answers rather than schemas, putting the asked fields first.
 */
#include "ai/ai_answer_schema.h"

#include <QJsonArray>
#include <QSet>

namespace quiverly
{

namespace
{

enum class Dialect { jsonSchema, gemini };

// The distinct, named fields in their order.
QList<AIFieldDefinition> distinct(const QList<AIFieldDefinition>& fields)
{
    QList<AIFieldDefinition> kept;
    QSet<QString> seen;
    for (const AIFieldDefinition& field : fields) {
        if (!field.name.isEmpty() && !seen.contains(field.name)) {
            seen.insert(field.name);
            kept.append(field);
        }
    }
    return kept;
}

// "text" and any unknown or empty type become string.
QString baseType(const QString& aiType)
{
    if (aiType == u"number") {
        return QStringLiteral("number");
    }
    if (aiType == u"boolean") {
        return QStringLiteral("boolean");
    }
    if (aiType == u"array") {
        return QStringLiteral("array");
    }
    return QStringLiteral("string");
}

// Optionality means "may be null", not "may be absent": build lists every name as required. JSON
// Schema expresses it with the type list [type, "null"], Gemini with "nullable": true.
QJsonObject property(const AIFieldDefinition& field, Dialect dialect)
{
    const QString type = baseType(field.type);
    QJsonObject schema;
    if (dialect == Dialect::gemini) {
        schema.insert(QStringLiteral("type"), type.toUpper());
        if (!field.required) {
            schema.insert(QStringLiteral("nullable"), true);
        }
    } else if (field.required) {
        schema.insert(QStringLiteral("type"), type);
    } else {
        schema.insert(QStringLiteral("type"), QJsonArray{type, QStringLiteral("null")});
    }
    if (!field.label.isEmpty()) {
        schema.insert(QStringLiteral("description"), field.label);
    }
    // Array items are always strings, matching imageUrls.
    if (type == u"array") {
        schema.insert(QStringLiteral("items"),
            QJsonObject{{QStringLiteral("type"),
                dialect == Dialect::gemini ? QStringLiteral("STRING") : QStringLiteral("string")}});
    }
    return schema;
}

QJsonObject build(const QList<AIFieldDefinition>& fields, Dialect dialect)
{
    QJsonObject properties;
    QJsonArray names;
    for (const AIFieldDefinition& field : distinct(fields)) {
        properties.insert(field.name, property(field, dialect));
        names.append(field.name);
    }
    QJsonObject schema{
        {QStringLiteral("type"), dialect == Dialect::gemini ? QStringLiteral("OBJECT") : QStringLiteral("object")},
        {QStringLiteral("properties"), properties},
        {QStringLiteral("required"), names},
    };
    if (dialect == Dialect::gemini) {
        // Gemini orders its answer by this list (JSON objects have no order of their own).
        schema.insert(QStringLiteral("propertyOrdering"), names);
    } else {
        // Strict modes then reject members that are not asked fields.
        schema.insert(QStringLiteral("additionalProperties"), false);
    }
    return schema;
}

} // namespace

QJsonObject AIAnswerSchema::jsonSchema(const QList<AIFieldDefinition>& fields)
{
    return build(fields, Dialect::jsonSchema);
}

QJsonObject AIAnswerSchema::geminiSchema(const QList<AIFieldDefinition>& fields)
{
    return build(fields, Dialect::gemini);
}

// Example: fields [name, price] and answer {brand:"X", price:null, name:"Y"} give {name:"Y",
// brand:"X"}; the null price is dropped and brand follows. The contains check stops the second
// pass from re-inserting a key already placed.
QCborMap AIAnswerSchema::ordered(const QCborMap& answer, const QList<AIFieldDefinition>& fields)
{
    QCborMap result;
    const auto keep = [&result](const QCborValue& key, const QCborValue& value) {
        if (!value.isNull() && !value.isUndefined() && !result.contains(key)) {
            result.insert(key, value);
        }
    };
    for (const AIFieldDefinition& field : fields) {
        const QCborValue key(field.name);
        if (answer.contains(key)) {
            keep(key, answer.value(key));
        }
    }
    for (auto it = answer.cbegin(); it != answer.cend(); ++it) {
        keep(it.key(), it.value());
    }
    return result;
}

} // namespace quiverly
