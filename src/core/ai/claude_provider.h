#pragma once

#include "ai/ai_provider.h"

namespace quiverly
{

// The Messages API: key in "x-api-key", reply text in content[0].text.
class ClaudeProvider final : public AIProvider
{
public:
    using AIProvider::AIProvider;

    AIProviderType type() const override { return AIProviderType::claude; }

protected:
    QString defaultBaseUrl() const override { return QStringLiteral("https://api.anthropic.com"); }
    QString providerWord() const override { return QStringLiteral("Claude"); }
    QNetworkRequest buildRequest() const override;
    QJsonObject buildBody(const QString& prompt) const override;
    std::optional<QString> replyText(const QJsonObject& reply) const override;
};

} // namespace quiverly
