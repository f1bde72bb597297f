#pragma once

#include "ai/ai_provider.h"

namespace quiverly
{

// The generateContent API: key in the "x-goog-api-key" header (never in the address, where logs and
// proxies keep it), reply text in candidates[0].content.parts[0].text.
class GeminiProvider final : public AIProvider
{
public:
    using AIProvider::AIProvider;

    AIProviderType type() const override { return AIProviderType::gemini; }

protected:
    QString defaultBaseUrl() const override { return QStringLiteral("https://generativelanguage.googleapis.com"); }
    QString providerWord() const override { return QStringLiteral("Gemini"); }
    QNetworkRequest buildRequest() const override;
    QJsonObject buildBody(const QString& prompt) const override;
    std::optional<QString> replyText(const QJsonObject& reply) const override;
};

} // namespace quiverly
