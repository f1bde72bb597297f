/*
 * Holds a provider failure's optional details and its fallback flag. It also judges, from a
 * message text or an answer status, whether the next provider may be tried.
 */
#include "ai/ai_provider_exception.h"

#include <array>

namespace quiverly
{

AIProviderException::AIProviderException(QString message, std::optional<QString> details, bool shouldFallback)
    : AppException(std::move(message))
    , m_details(std::move(details))
    , m_shouldFallback(shouldFallback)
{
}

QString AIProviderException::describe() const
{
    // With details "HTTP 500", the text becomes the base form followed by " (HTTP 500)".
    QString text = toString();
    if (m_details) {
        text += QStringLiteral(" (") + *m_details + u')';
    }
    return text;
}

bool AIProviderException::shouldFallbackForError(const QString& message)
{
    static constexpr std::array<const char*, 17> kPatterns = {"rate_limit", "rate limit", "insufficient_quota",
        "quota exceeded", "context_length", "too many tokens", "token limit", "overloaded", "capacity", "timeout",
        "timed out", "invalid_api_key", "authentication", "service_unavailable", "503", "529", "429"};
    // The match is a lowercase substring test, so "Rate Limit reached" matches. Any text
    // containing "503", "529" or "429" also matches, wherever those digits stand.
    const QString lower = message.toLower();
    for (const char* pattern : kPatterns) {
        if (lower.contains(QLatin1String(pattern))) {
            return true;
        }
    }
    return false;
}

bool AIProviderException::shouldFallbackForStatus(int status)
{
    constexpr int kTooManyRequests = 429;
    constexpr int kFirstServerError = 500;
    constexpr int kLastServerError = 599;
    // Bounds are inclusive: 429, 500 and 599 give true; 404 and 600 give false.
    return status == kTooManyRequests || (status >= kFirstServerError && status <= kLastServerError);
}

} // namespace quiverly
