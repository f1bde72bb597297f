#pragma once

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace quiverly::sandbox
{

// The AI providers' wire formats, one per emulation.
enum class AIWire { claude, openai, gemini, mistral, ollama };

// What a request asks in its provider's structured mode: OpenAI's and Mistral's "json_schema"
// response format, Anthropic's forced tool call, Gemini's JSON response type with a response
// schema, Ollama's schema "format".
struct StructuredRequest {
    // Whether the answer must follow a schema (a JSON mode without one only asks for JSON).
    bool schema = false;
    // Whether the answer must be JSON at all (schema or JSON mode).
    bool json = false;
    // Anthropic: the forced tool's name.
    QString toolName;
    // The schema's properties in order: name and description.
    QList<QPair<QString, QString>> fields;
};

// A structured-mode parameter the provider refuses, in its words: the answer's status and its
// message; OpenAI names the offending parameter and an error code too.
struct StructuredProblem {
    int status = 400;
    QString message;
    QString param;
    QString code;
    // Mistral's validation answers (422) list the failing location instead of one message.
    QStringList location;
};

// Reads and checks the structured-mode part of a request body as the provider does. A request
// without it gives an empty StructuredRequest.
struct StructuredReading {
    StructuredRequest request;
    std::optional<StructuredProblem> problem;
};
StructuredReading readStructuredRequest(AIWire wire, const QJsonObject& body);

// The refusal of a model that has no structured mode ("legacy-" models of the emulation), as each
// provider words it; the status is 400.
StructuredProblem structuredModeRefusal(AIWire wire, const QString& model);

} // namespace quiverly::sandbox
