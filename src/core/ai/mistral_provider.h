#pragma once

#include "ai/openai_provider.h"

namespace quiverly
{

// Mistral's chat completions: the OpenAI wire format, with its own error body (a top-level "message").
class MistralProvider final : public OpenAIProvider
{
public:
    using OpenAIProvider::OpenAIProvider;

    AIProviderType type() const override { return AIProviderType::mistral; }

protected:
    QString defaultBaseUrl() const override { return QStringLiteral("https://api.mistral.ai"); }
    QString providerWord() const override { return QStringLiteral("Mistral"); }
    AIProviderException errorFor(int status, const QByteArray& body) const override;
    // Mistral refuses a request it cannot validate with 422 as well as 400.
    bool refusesStructuredMode(int status, const QByteArray& body) const override;
};

} // namespace quiverly
