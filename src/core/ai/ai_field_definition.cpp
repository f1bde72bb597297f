/*
 * Provides the two field lists the AI can be asked to fill: a fixed default list of ten product
 * fields built once, and a list translated from the company's field schema. The translation keeps
 * the schema's order and maps backend types onto the AI types. It ends with an image list field
 * when the schema has none of that name.
 */
#include "ai/ai_field_definition.h"

#include "fields/field_schema.h"

#include <QJsonObject>

namespace quiverly
{

const QList<AIFieldDefinition>& AIFieldDefinition::defaultAIFields()
{
    // A function-local static, built on the first call; only name is required.
    static const QList<AIFieldDefinition> fields = {
        {QStringLiteral("name"), QStringLiteral("string"), QStringLiteral("Product Name"), true},
        {QStringLiteral("description"), QStringLiteral("text"), QStringLiteral("Description"), false},
        {QStringLiteral("sku"), QStringLiteral("string"), QStringLiteral("SKU/Reference"), false},
        {QStringLiteral("price"), QStringLiteral("number"), QStringLiteral("Price"), false},
        {QStringLiteral("currency"), QStringLiteral("string"), QStringLiteral("Currency"), false},
        {QStringLiteral("regular_price"), QStringLiteral("number"),
            QStringLiteral("Regular price before a reduction (the struck-through price), only on a sale"), false},
        {QStringLiteral("availability"), QStringLiteral("string"),
            QStringLiteral("Availability: InStock, OutOfStock, PreOrder, BackOrder, LimitedAvailability, "
                           "Discontinued or SoldOut"),
            false},
        {QStringLiteral("brand"), QStringLiteral("string"), QStringLiteral("Brand"), false},
        {QStringLiteral("category"), QStringLiteral("string"), QStringLiteral("Category"), false},
        {QStringLiteral("imageUrls"), QStringLiteral("array"), QStringLiteral("Image URLs"), false},
    };
    return fields;
}

QList<AIFieldDefinition> AIFieldDefinition::fromBackendFields(const FieldSchema& schema)
{
    // Fields of these backend types are left out entirely.
    static const QStringList kSkipped = {
        QStringLiteral("binary"), QStringLiteral("one2many"), QStringLiteral("many2many"), QStringLiteral("many2one")};
    QList<AIFieldDefinition> fields;
    bool hasImageUrls = false;
    for (const QString& name : schema.names()) {
        const QJsonObject definition = schema.definition(name);
        const QString type = definition.value(u"type").toString();
        if (kSkipped.contains(type)) {
            continue;
        }
        // text and html become text; integer, float and monetary become number; boolean stays
        // boolean. Every other type, and a missing one, becomes string.
        QString aiType = QStringLiteral("string");
        if (type == u"text" || type == u"html") {
            aiType = QStringLiteral("text");
        } else if (type == u"integer" || type == u"float" || type == u"monetary") {
            aiType = QStringLiteral("number");
        } else if (type == u"boolean") {
            aiType = QStringLiteral("boolean");
        }
        // The label is the definition's "string" member, or the field name when that member is not
        // a string.
        const QJsonValue label = definition.value(u"string");
        fields.append({name, aiType, label.isString() ? label.toString() : name,
            definition.value(u"required") == QJsonValue(true)});
        hasImageUrls = hasImageUrls || name == u"imageUrls";
    }
    // Appended last, only when no schema field is literally named imageUrls. A schema field of
    // that name keeps its own mapped type instead of array.
    if (!hasImageUrls) {
        fields.append({QStringLiteral("imageUrls"), QStringLiteral("array"), QStringLiteral("Image URLs"), false});
    }
    return fields;
}

} // namespace quiverly
