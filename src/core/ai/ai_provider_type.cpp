/*
 * Maps each provider kind to its lowercase name through one table, so naming and parsing agree.
 */
#include "ai/ai_provider_type.h"

#include <array>

namespace quiverly
{

namespace
{

constexpr std::array<std::pair<AIProviderType, const char*>, 5> kNames = {{
    {AIProviderType::claude, "claude"},
    {AIProviderType::openai, "openai"},
    {AIProviderType::gemini, "gemini"},
    {AIProviderType::mistral, "mistral"},
    {AIProviderType::ollama, "ollama"},
}};

} // namespace

QString aiProviderTypeName(AIProviderType type)
{
    for (const auto& [value, name] : kNames) {
        if (value == type) {
            return QString::fromLatin1(name);
        }
    }
    // Reached only for a value outside the table, such as an integer cast to the enum; it falls
    // back to claude, as parsing does.
    return QStringLiteral("claude");
}

AIProviderType aiProviderTypeFromString(const QString& text)
{
    for (const auto& [value, name] : kNames) {
        // Case sensitive: "openai" gives openai, "OpenAI" falls through to claude.
        if (text == QLatin1String(name)) {
            return value;
        }
    }
    return AIProviderType::claude;
}

} // namespace quiverly
