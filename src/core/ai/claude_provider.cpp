#include "ai/claude_provider.h"

#include <QJsonArray>

namespace quiverly
{

QNetworkRequest ClaudeProvider::buildRequest() const
{
    QNetworkRequest request{QUrl(base() + QStringLiteral("/v1/messages"))};
    request.setRawHeader("x-api-key", apiKey().toUtf8());
    request.setRawHeader("anthropic-version", "2023-06-01");
    return request;
}

QJsonObject ClaudeProvider::buildBody(const QString& prompt) const
{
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
    const QJsonValue text = content.isEmpty() ? QJsonValue() : content.at(0).toObject().value(u"text");
    return text.isString() ? std::optional<QString>(text.toString()) : std::nullopt;
}

} // namespace quiverly
