#pragma once

#include "ai/ai_provider.h"

namespace quiverly
{

// The generateContent API: key in the "x-goog-api-key" header (never in the address, where logs and
// proxies keep it), reply text in candidates[0].content.parts[0].text. Its structured mode is the
// JSON response type with a response schema in Gemini's OpenAPI subset.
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
    void addStructuredMode(QJsonObject& body, const QList<AIFieldDefinition>& fields) const override;
    bool refusesStructuredMode(int status, const QByteArray& body) const override;
    std::optional<QString> replyText(const QJsonObject& reply) const override;
    std::optional<AIUsage> usageOf(const QJsonObject& reply) const override;
};

} // namespace quiverly
