#pragma once

#include "ai/ai_provider.h"

namespace quiverly
{

// A local Ollama server's generate API (plain HTTP, port 11434 by default), reply text in "response";
// its structured mode is a JSON schema as "format".
// A local server asks for no key. A key, when configured, goes as a bearer token: Ollama's hosted
// API (base address https://ollama.com) authenticates its API keys so.
class OllamaProvider final : public AIProvider
{
public:
    using AIProvider::AIProvider;

    AIProviderType type() const override { return AIProviderType::ollama; }

protected:
    QString defaultBaseUrl() const override { return QStringLiteral("http://127.0.0.1:11434"); }
    QString providerWord() const override { return QStringLiteral("Ollama"); }
    std::chrono::milliseconds requestTimeout() const override { return m_limits.ollamaTimeout; }
    qsizetype maxPageTextChars() const override { return kMaxOllamaPageTextChars; }
    QNetworkRequest buildRequest() const override;
    QJsonObject buildBody(const QString& prompt) const override;
    void addStructuredMode(QJsonObject& body, const QList<AIFieldDefinition>& fields) const override;
    bool refusesStructuredMode(int status, const QByteArray& body) const override;
    std::optional<QString> replyText(const QJsonObject& reply) const override;
    std::optional<AIUsage> usageOf(const QJsonObject& reply) const override;
    AIProviderException errorFor(int status, const QByteArray& body) const override;

public:
    // Local models have smaller context windows.
    static constexpr qsizetype kMaxOllamaPageTextChars = 6000;
};

} // namespace quiverly
