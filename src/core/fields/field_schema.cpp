/*
 * Converts the back office's field list into a FieldSchema. Each visible entry with a text name is
 * rewritten by convert into the ten-key definition object that FieldDefinition::fromJson reads.
 * Names keep their order of first appearance, while a repeated name overwrites its definition.
 * convert renames keys (label to `string`, description or help to `help`) and turns the raw
 * `options` array into `selection`, and for many2one fields also into id/name `options`.
 */
#include "fields/field_schema.h"

namespace quiverly
{

namespace
{

QJsonValue textOrNull(const QJsonValue& value)
{
    return value.isString() ? value : QJsonValue(QJsonValue::Null);
}

QJsonObject convert(const QJsonObject& entry)
{
    const QString type = entry.value(u"type").toString();
    // The description wins over help only when it is a text: {"description": 5, "help": "x"} gives
    // "x".
    QJsonValue help = textOrNull(entry.value(u"description"));
    if (help.isNull()) {
        help = textOrNull(entry.value(u"help"));
    }
    QJsonValue options(QJsonValue::Null);
    const QJsonValue rawOptions = entry.value(u"options");
    // Each {value, label} option of a many2one field becomes {id, name}, the shape that optionsOf
    // in FieldDefinition reads back as value and label. For other types `options` stays null.
    if (type == u"many2one" && rawOptions.isArray()) {
        QJsonArray converted;
        for (const QJsonValue& option : rawOptions.toArray()) {
            const QJsonObject object = option.toObject();
            converted.append(QJsonObject{
                {QStringLiteral("id"), object.value(u"value")}, {QStringLiteral("name"), object.value(u"label")}});
        }
        options = converted;
    }
    const QJsonValue order = entry.value(u"order");
    const QJsonValue defaultValue = entry.value(u"defaultValue");
    // The raw options array becomes `selection` for every type, so a many2one field carries both
    // lists. A non-numeric order becomes 0, and an absent defaultValue becomes null so that all
    // ten keys are always present.
    return QJsonObject{
        {QStringLiteral("string"), textOrNull(entry.value(u"label"))},
        {QStringLiteral("type"), textOrNull(entry.value(u"type"))},
        {QStringLiteral("required"), entry.value(u"required").toBool(false)},
        {QStringLiteral("optional"), entry.value(u"optional").toBool(false)},
        {QStringLiteral("help"), help},
        {QStringLiteral("relation"), textOrNull(entry.value(u"relation"))},
        {QStringLiteral("selection"), rawOptions.isArray() ? rawOptions : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("options"), options},
        {QStringLiteral("order"), order.isDouble() ? order : QJsonValue(0)},
        {QStringLiteral("defaultValue"), defaultValue.isUndefined() ? QJsonValue(QJsonValue::Null) : defaultValue},
    };
}

} // namespace

FieldSchema FieldSchema::fromBackendFields(const QJsonArray& fields)
{
    FieldSchema schema;
    for (const QJsonValue& value : fields) {
        const QJsonObject entry = value.toObject();
        const QJsonValue visible = entry.value(u"visible");
        // Only a boolean false hides a field; a missing or non-boolean `visible` keeps it.
        if (visible.isBool() && !visible.toBool()) {
            continue;
        }
        const QJsonValue name = entry.value(u"name");
        if (!name.isString()) {
            continue;
        }
        // The name is appended only on its first appearance, and insert replaces the definition,
        // so the later entry wins at the earlier position.
        if (!schema.m_definitions.contains(name.toString())) {
            schema.m_names.append(name.toString());
        }
        schema.m_definitions.insert(name.toString(), convert(entry));
    }
    return schema;
}

} // namespace quiverly
