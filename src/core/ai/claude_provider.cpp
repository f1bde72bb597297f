/*
 * Builds and reads Messages API calls for the shared AIProvider flow. buildRequest and buildBody
 * make the plain call; addStructuredMode adds one forced tool whose input schema is the answer
 * schema. The reply readers take text either from the first content block or from the first
 * tool_use block's input. refusesStructuredMode marks which failures mean tools are not accepted,
 * and usageOf maps the reply's token counters onto AIUsage.
 */
#include "ai/claude_provider.h"

#include "ai/ai_answer_schema.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace quiverly
{

QNetworkRequest ClaudeProvider::buildRequest() const
{
    QNetworkRequest request{QUrl(base() + QStringLiteral("/v1/messages"))};
    // The key travels only in this header, encoded as UTF-8 bytes, and never in the body.
    request.setRawHeader("x-api-key", apiKey().toUtf8());
    request.setRawHeader("anthropic-version", "2023-06-01");
    return request;
}

QJsonObject ClaudeProvider::buildBody(const QString& prompt) const
{
    // The system prompt is a top-level field here rather than a message, so the messages array
    // holds just the one user turn; max_tokens caps the answer at kMaxOutputTokens.
    return QJsonObject{
        {QStringLiteral("model"), model()},
        {QStringLiteral("max_tokens"), kMaxOutputTokens},
        {QStringLiteral("system"), systemPrompt()},
        {QStringLiteral("messages"),
            QJsonArray{
                QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}}}},
    };
}

std::optional<QString> ClaudeProvider::replyText(const QJsonObject& reply) const
{
    const QJsonArray content = reply.value(u"content").toArray();
    // An empty content array, or a first block with no string "text" (a tool_use block, for
    // instance), yields nullopt rather than an empty string.
    const QJsonValue text = content.isEmpty() ? QJsonValue() : content.at(0).toObject().value(u"text");
    return text.isString() ? std::optional<QString>(text.toString()) : std::nullopt;
}

void ClaudeProvider::addStructuredMode(QJsonObject& body, const QList<AIFieldDefinition>& fields) const
{
    const QString tool(AIAnswerSchema::kName);
    // Because the tool's input_schema is the answer schema built from the fields, the arguments
    // the model passes to the tool are the answer itself.
    body.insert(QStringLiteral("tools"),
        QJsonArray{QJsonObject{{QStringLiteral("name"), tool},
            {QStringLiteral("description"), QStringLiteral("Records the product data extracted from the webpage.")},
            {QStringLiteral("input_schema"), AIAnswerSchema::jsonSchema(fields)}}});
    // tool_choice names that single tool, which forces the model to call it instead of answering
    // in free text.
    body.insert(QStringLiteral("tool_choice"),
        QJsonObject{{QStringLiteral("type"), QStringLiteral("tool")}, {QStringLiteral("name"), tool}});
}

bool ClaudeProvider::refusesStructuredMode(int status, const QByteArray& body) const
{
    constexpr int kBadRequest = 400;
    // A refusal needs both a 400 status and a body that saysUnsupported matches on "tool";
    // anything else goes down the ordinary error path.
    return status == kBadRequest && saysUnsupported(body, {"tool"});
}

std::optional<QString> ClaudeProvider::structuredReplyText(const QJsonObject& reply) const
{
    // Only the first tool_use block is read, and any text blocks placed before it are skipped.
    for (const QJsonValue& block : reply.value(u"content").toArray()) {
        const QJsonObject item = block.toObject();
        if (item.value(u"type").toString() != u"tool_use") {
            continue;
        }
        // The input as JSON text: an object parses, anything else fails as a broken answer.
        const QJsonValue input = item.value(u"input");
        if (input.isObject()) {
            return QString::fromUtf8(QJsonDocument(input.toObject()).toJson(QJsonDocument::Compact));
        }
        return input.isString() ? input.toString() : QStringLiteral("(no input object)");
    }
    // No tool call: a text answer is read as the free answer is.
    return replyText(reply);
}

std::optional<AIUsage> ClaudeProvider::usageOf(const QJsonObject& reply) const
{
    // The counters sit under "usage" as input_tokens and output_tokens. A reply without that
    // object hands usageFrom an empty object.
    return usageFrom(reply.value(u"usage").toObject(), u"input_tokens", u"output_tokens");
}

} // namespace quiverly
