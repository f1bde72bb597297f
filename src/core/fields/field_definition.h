#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace quiverly
{

// One entry a field offers: a selection field's choice (value, label) or a many-to-one field's
// record (id, name).
struct FieldChoice {
    QString value;
    QString label;
    bool operator==(const FieldChoice&) const = default;
};

// A field's definition as the screens read it: the typed view of the schema's JSON definition
// (FieldSchema keeps the JSON, which the saving and the AI prompt read as it stands). Values of
// the wrong kind read as empty; choices whose value or label is not a text are written out.
struct FieldDefinition {
    QString label; // `string`
    QString type;
    bool required = false;
    bool optional = false;
    QString help;
    QString relation;
    // `selection`: entries as [value, label] pairs, {value, label} objects or bare values (a bare
    // value is its own label, an object without a label shows its value).
    QList<FieldChoice> selection;
    // `options` of a many-to-one field, {id, name} each: value = id, label = name.
    QList<FieldChoice> options;
    double order = 0;
    QJsonValue defaultValue;

    static FieldDefinition fromJson(const QJsonObject& definition);
    // A JSON value as the text a choice shows: texts as they are, numbers and the like written out.
    static QString textOf(const QJsonValue& value);

    bool operator==(const FieldDefinition&) const = default;
};

} // namespace quiverly
