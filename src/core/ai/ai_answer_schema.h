#pragma once

#include "ai/ai_field_definition.h"

#include <QCborMap>
#include <QJsonObject>
#include <QList>

namespace quiverly
{

// The shape of the AI's answer, built from the fields it is asked to fill, in the schema dialect a
// provider's structured mode reads. Every field is a property (in the fields' order, a repeated or
// empty name once / not at all), described by its label; a required field must have a value, the
// others may be null. "string" and "text" are strings, "number" numbers, "boolean" booleans,
// "array" a list of strings; an unknown type is a string.
class AIAnswerSchema
{
public:
    // The name the schema or tool goes by in a request.
    static constexpr QLatin1StringView kName{"product"};

    // JSON Schema as OpenAI's strict mode takes it (also Mistral, Anthropic's tool input and
    // Ollama's format): an object with "additionalProperties": false and every property in
    // "required"; a value that may be absent has the type list [type, "null"].
    static QJsonObject jsonSchema(const QList<AIFieldDefinition>& fields);
    // Gemini's OpenAPI subset: upper-case type names, "nullable": true, "propertyOrdering".
    static QJsonObject geminiSchema(const QList<AIFieldDefinition>& fields);

    // `answer` with the fields first, in their order, then any other member; a member that is null
    // is left out, as the free answer leaves out what it did not find.
    static QCborMap ordered(const QCborMap& answer, const QList<AIFieldDefinition>& fields);
};

} // namespace quiverly
