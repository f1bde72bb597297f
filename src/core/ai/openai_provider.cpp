/*
 * Builds and reads Chat Completions calls for the shared AIProvider flow; MistralProvider inherits
 * this wire format. The system prompt and the user prompt are sent as two messages. Structured
 * mode adds a strict json_schema response format named after the answer schema. Answers come from
 * the first choice's message content, and token counts from the usage object.
 */
#include "ai/openai_provider.h"

#include "ai/ai_answer_schema.h"

#include <QJsonArray>

namespace quiverly
{

QNetworkRequest OpenAIProvider::buildRequest() const
{
    QNetworkRequest request{QUrl(base() + QStringLiteral("/v1/chat/completions"))};
    // The key always goes as a bearer token in the Authorization header.
    request.setRawHeader("Authorization", "Bearer " + apiKey().toUtf8());
    return request;
}

QJsonObject OpenAIProvider::buildBody(const QString& prompt) const
{
    // max_tokens caps the answer at kMaxOutputTokens whatever the model.
    return QJsonObject{
        {QStringLiteral("model"), model()},
        {QStringLiteral("max_tokens"), kMaxOutputTokens},
        {QStringLiteral("messages"),
            QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                           {QStringLiteral("content"), systemPrompt()}},
                QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}}}},
    };
}

std::optional<QString> OpenAIProvider::replyText(const QJsonObject& reply) const
{
    const QJsonArray choices = reply.value(u"choices").toArray();
    // A missing choices array, or content that is null or not a string, gives nullopt.
    const QJsonValue text
        = choices.isEmpty() ? QJsonValue() : choices.at(0).toObject().value(u"message").toObject().value(u"content");
    return text.isString() ? std::optional<QString>(text.toString()) : std::nullopt;
}

void OpenAIProvider::addStructuredMode(QJsonObject& body, const QList<AIFieldDefinition>& fields) const
{
    // With strict set, the answer must follow the schema exactly. The name comes from
    // AIAnswerSchema::kName, the same name the tool carries in ClaudeProvider.
    body.insert(QStringLiteral("response_format"),
        QJsonObject{{QStringLiteral("type"), QStringLiteral("json_schema")},
            {QStringLiteral("json_schema"),
                QJsonObject{{QStringLiteral("name"), QString(AIAnswerSchema::kName)},
                    {QStringLiteral("schema"), AIAnswerSchema::jsonSchema(fields)},
                    {QStringLiteral("strict"), true}}}});
}

bool OpenAIProvider::refusesStructuredMode(int status, const QByteArray& body) const
{
    constexpr int kBadRequest = 400;
    // A refusal needs a 400 whose body saysUnsupported matches on response_format or json_schema.
    // MistralProvider overrides this to accept 422 as well.
    return status == kBadRequest && saysUnsupported(body, {"response_format", "json_schema"});
}

std::optional<AIUsage> OpenAIProvider::usageOf(const QJsonObject& reply) const
{
    // prompt_tokens becomes the input count and completion_tokens the output count.
    return usageFrom(reply.value(u"usage").toObject(), u"prompt_tokens", u"completion_tokens");
}

} // namespace quiverly
