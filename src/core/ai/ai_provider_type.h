#pragma once

#include <QString>

namespace quiverly
{

// The AI provider kinds, in this order.
enum class AIProviderType { claude, openai, gemini, mistral, ollama };

// The kind's name ("claude", "openai", ...).
QString aiProviderTypeName(AIProviderType type);
// The kind whose name equals `text` exactly; any other text, the empty one included, gives claude.
AIProviderType aiProviderTypeFromString(const QString& text);

} // namespace quiverly
