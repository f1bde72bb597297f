/*
 * Builds the typed FieldDefinition from a schema definition's JSON object. Scalar keys that are
 * missing or of the wrong kind fall back to empty text, false or 0 through QJsonValue's defaults.
 * The two choice lists are normalised by helpers that accept several entry shapes, and textOf
 * turns each choice's value and label into text.
 */
#include "fields/field_definition.h"

#include "common/json_fields.h"

#include <QJsonArray>

namespace quiverly
{

namespace
{

QList<FieldChoice> selectionOf(const QJsonValue& selection)
{
    QList<FieldChoice> choices;
    const QJsonArray entries = selection.toArray();
    choices.reserve(entries.size());
    for (const QJsonValue& entry : entries) {
        if (entry.isArray()) {
            const QJsonArray pair = entry.toArray();
            // A shorter pair still yields a choice: its missing elements are undefined values,
            // which textOf passes to valueText like any non-text.
            choices.append({FieldDefinition::textOf(pair.at(0)), FieldDefinition::textOf(pair.at(1))});
        } else if (entry.isObject()) {
            const QJsonObject object = entry.toObject();
            // An object without "value" gets a null text. Its label falls back to the value when
            // the label is absent or null, so {"value": 3} gives value and label both textOf(3).
            const QString value
                = object.contains(u"value") ? FieldDefinition::textOf(object.value(u"value")) : QString();
            const QJsonValue label = object.value(u"label");
            choices.append({value, label.isUndefined() || label.isNull() ? value : FieldDefinition::textOf(label)});
        } else {
            choices.append({FieldDefinition::textOf(entry), FieldDefinition::textOf(entry)});
        }
    }
    return choices;
}

QList<FieldChoice> optionsOf(const QJsonValue& options)
{
    QList<FieldChoice> result;
    // A non-array `options` gives an empty list. A non-object entry reads as an empty object, so
    // its id and name come from undefined values.
    for (const QJsonValue& entry : options.toArray()) {
        const QJsonObject object = entry.toObject();
        result.append({FieldDefinition::textOf(object.value(u"id")), FieldDefinition::textOf(object.value(u"name"))});
    }
    return result;
}

} // namespace

QString FieldDefinition::textOf(const QJsonValue& value)
{
    return value.isString() ? value.toString() : valueText(value);
}

FieldDefinition FieldDefinition::fromJson(const QJsonObject& definition)
{
    FieldDefinition field;
    field.label = definition.value(u"string").toString();
    field.type = definition.value(u"type").toString();
    field.required = definition.value(u"required").toBool(false);
    field.optional = definition.value(u"optional").toBool(false);
    field.help = definition.value(u"help").toString();
    field.relation = definition.value(u"relation").toString();
    field.selection = selectionOf(definition.value(u"selection"));
    field.options = optionsOf(definition.value(u"options"));
    field.order = definition.value(u"order").toDouble(0);
    const QJsonValue defaultValue = definition.value(u"defaultValue");
    // An absent key is stored as a null value, the same as an explicit null, so both definitions
    // compare equal.
    field.defaultValue = defaultValue.isUndefined() ? QJsonValue() : defaultValue;
    return field;
}

} // namespace quiverly
