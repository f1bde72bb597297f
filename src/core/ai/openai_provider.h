#pragma once

#include "ai/ai_provider.h"

namespace quiverly
{

// The Chat Completions API: bearer key, reply text in choices[0].message.content.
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
    std::optional<QString> replyText(const QJsonObject& reply) const override;
};

} // namespace quiverly
