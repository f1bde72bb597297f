#pragma once

#include <QList>
#include <QString>

namespace quiverly
{

class FieldSchema;

// One field the AI is asked to fill: the key of its JSON answer, a type ("string", "text",
// "number", "boolean", "array"), a human description and whether it is required.
struct AIFieldDefinition {
    QString name;
    QString type;
    QString label;
    bool required = false;

    bool operator==(const AIFieldDefinition&) const = default;

    // The built-in list used when the caller gives none.
    static const QList<AIFieldDefinition>& defaultAIFields();
    // The company's field schema as AI fields: relation and binary fields left out, types mapped
    // to the five AI types, "imageUrls" appended when the schema has no field of that name.
    static QList<AIFieldDefinition> fromBackendFields(const FieldSchema& schema);
};

} // namespace quiverly
