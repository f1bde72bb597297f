/*
 * Builds and reads generateContent calls for the shared AIProvider flow. The model name goes into
 * the request path, and both the system prompt and the user prompt travel as parts arrays.
 * Structured mode adds a JSON response type and a schema in Gemini's subset to the same
 * generationConfig that holds the output cap. Answers are read from the first candidate's first
 * part, and token counts from usageMetadata.
 */
#include "ai/gemini_provider.h"

#include "ai/ai_answer_schema.h"

#include <QJsonArray>

namespace quiverly
{

QNetworkRequest GeminiProvider::buildRequest() const
{
    // Unlike the other providers here, the model is named in the address rather than in the body.
    QNetworkRequest request{
        QUrl(base() + QStringLiteral("/v1beta/models/") + model() + QStringLiteral(":generateContent"))};
    request.setRawHeader("x-goog-api-key", apiKey().toUtf8());
    return request;
}

QJsonObject GeminiProvider::buildBody(const QString& prompt) const
{
    // Wraps one text in the parts array shape, which both the system instruction and the user
    // content use.
    const auto parts = [](const QString& text) { return QJsonArray{QJsonObject{{QStringLiteral("text"), text}}}; };
    return QJsonObject{
        {QStringLiteral("systemInstruction"), QJsonObject{{QStringLiteral("parts"), parts(systemPrompt())}}},
        {QStringLiteral("contents"), QJsonArray{QJsonObject{{QStringLiteral("parts"), parts(prompt)}}}},
        {QStringLiteral("generationConfig"), QJsonObject{{QStringLiteral("maxOutputTokens"), kMaxOutputTokens}}},
    };
}

std::optional<QString> GeminiProvider::replyText(const QJsonObject& reply) const
{
    const QJsonArray candidates = reply.value(u"candidates").toArray();
    if (candidates.isEmpty()) {
        return std::nullopt;
    }
    const QJsonArray parts = candidates.at(0).toObject().value(u"content").toObject().value(u"parts").toArray();
    // No candidates, a first candidate without parts, or a first part whose text is not a string
    // each yield nullopt.
    const QJsonValue text = parts.isEmpty() ? QJsonValue() : parts.at(0).toObject().value(u"text");
    return text.isString() ? std::optional<QString>(text.toString()) : std::nullopt;
}

void GeminiProvider::addStructuredMode(QJsonObject& body, const QList<AIFieldDefinition>& fields) const
{
    // value() returns a copy, so the config is read, extended and written back as a whole.
    // Inserting a fresh object instead would drop maxOutputTokens.
    QJsonObject config = body.value(u"generationConfig").toObject();
    config.insert(QStringLiteral("responseMimeType"), QStringLiteral("application/json"));
    config.insert(QStringLiteral("responseSchema"), AIAnswerSchema::geminiSchema(fields));
    body.insert(QStringLiteral("generationConfig"), config);
}

bool GeminiProvider::refusesStructuredMode(int status, const QByteArray& body) const
{
    constexpr int kBadRequest = 400;
    // The error text is matched against several spellings, including lower-cased camel-case forms,
    // so any of them in a 400 body counts as a refusal.
    return status == kBadRequest
        && saysUnsupported(body,
            {"json mode", "response_schema", "responseschema", "response_mime_type", "responsemimetype",
                "controlled generation"});
}

std::optional<AIUsage> GeminiProvider::usageOf(const QJsonObject& reply) const
{
    // promptTokenCount becomes the input count and candidatesTokenCount the output count.
    return usageFrom(reply.value(u"usageMetadata").toObject(), u"promptTokenCount", u"candidatesTokenCount");
}

} // namespace quiverly
