/*
 * Builds and reads calls to a server's generate endpoint for the shared AIProvider flow. Each call
 * is one non-streaming request with system and prompt fields and an output cap in options.
 * Structured mode sends a schema under "format", and the answer comes back in "response". Every
 * HTTP failure becomes a fallback-allowed exception with a fixed message, and token counts are
 * read from top-level counters.
 */
#include "ai/ollama_provider.h"

#include "ai/ai_answer_schema.h"

namespace quiverly
{

QNetworkRequest OllamaProvider::buildRequest() const
{
    QNetworkRequest request{QUrl(base() + QStringLiteral("/api/generate"))};
    // An empty key sends no Authorization header at all, which a local server expects.
    if (!apiKey().isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + apiKey().toUtf8());
    }
    return request;
}

QJsonObject OllamaProvider::buildBody(const QString& prompt) const
{
    // "stream": false makes the server return one JSON object instead of a stream of chunks, which
    // is the shape replyText reads.
    return QJsonObject{
        {QStringLiteral("model"), model()},
        {QStringLiteral("system"), systemPrompt()},
        {QStringLiteral("prompt"), prompt},
        {QStringLiteral("stream"), false},
        {QStringLiteral("options"), QJsonObject{{QStringLiteral("num_predict"), kMaxOutputTokens}}},
    };
}

std::optional<QString> OllamaProvider::replyText(const QJsonObject& reply) const
{
    const QJsonValue text = reply.value(u"response");
    // Unlike the other providers, an empty response string counts as no answer.
    return text.isString() && !text.toString().isEmpty() ? std::optional<QString>(text.toString()) : std::nullopt;
}

AIProviderException OllamaProvider::errorFor(int status, const QByteArray& /*body: not read*/) const
{
    // The body is ignored and the fallback flag is set for every status.
    return AIProviderException(
        QStringLiteral("Ollama request failed"), QStringLiteral("HTTP %1. Is Ollama running?").arg(status), true);
}

void OllamaProvider::addStructuredMode(QJsonObject& body, const QList<AIFieldDefinition>& fields) const
{
    body.insert(QStringLiteral("format"), AIAnswerSchema::jsonSchema(fields));
}

bool OllamaProvider::refusesStructuredMode(int status, const QByteArray& body) const
{
    // A server older than the schema formats takes only the word "json" and cannot read an object.
    constexpr int kBadRequest = 400;
    return status == kBadRequest && saysUnsupported(body, {"format"});
}

std::optional<AIUsage> OllamaProvider::usageOf(const QJsonObject& reply) const
{
    // The counters sit at the top level of the reply, so the whole reply goes to usageFrom.
    return usageFrom(reply, u"prompt_eval_count", u"eval_count");
}

} // namespace quiverly
