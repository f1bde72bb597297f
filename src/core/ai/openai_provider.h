#pragma once

#include "ai/ai_provider.h"

namespace quiverly
{

// The Chat Completions API: bearer key, reply text in choices[0].message.content. Its structured
// mode is a strict "json_schema" response format.
class OpenAIProvider : public AIProvider
{
public:
    using AIProvider::AIProvider;

    AIProviderType type() const override { return AIProviderType::openai; }

protected:
    QString defaultBaseUrl() const override { return QStringLiteral("https://api.openai.com"); }
    QString providerWord() const override { return QStringLiteral("OpenAI"); }
    QNetworkRequest buildRequest() const override;
    QJsonObject buildBody(const QString& prompt) const override;
    void addStructuredMode(QJsonObject& body, const QList<AIFieldDefinition>& fields) const override;
    bool refusesStructuredMode(int status, const QByteArray& body) const override;
    std::optional<QString> replyText(const QJsonObject& reply) const override;
    std::optional<AIUsage> usageOf(const QJsonObject& reply) const override;
};

} // namespace quiverly
