#pragma once

#include "ai/ai_provider.h"

namespace quiverly
{

// The Messages API: key in "x-api-key", reply text in content[0].text. Its structured mode is a
// forced call of one tool whose input schema is the answer's: the answer is the "input" of the
// "tool_use" block.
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
    void addStructuredMode(QJsonObject& body, const QList<AIFieldDefinition>& fields) const override;
    bool refusesStructuredMode(int status, const QByteArray& body) const override;
    std::optional<QString> replyText(const QJsonObject& reply) const override;
    std::optional<QString> structuredReplyText(const QJsonObject& reply) const override;
    std::optional<AIUsage> usageOf(const QJsonObject& reply) const override;
};

} // namespace quiverly
