#pragma once

#include "base/app_exception.h"

#include <optional>

namespace quiverly
{

// A failed call of one AI provider. `shouldFallback` says whether the next provider may be tried.
// The text form is "AIProviderException: message", followed by " (details)" when there are details.
class AIProviderException : public AppException
{
public:
    AIProviderException(QString message, std::optional<QString> details, bool shouldFallback);

    QString typeName() const override { return QStringLiteral("AIProviderException"); }
    QString describe() const;

    const std::optional<QString>& details() const { return m_details; }
    bool shouldFallback() const { return m_shouldFallback; }

    // Whether a failure with this message lets the next provider be tried: rate limits, quotas,
    // context size, overload, time-outs, authentication and unavailability. Only the message counts.
    static bool shouldFallbackForError(const QString& message);
    // Whether a provider's answer status says it is busy or failing rather than refusing this
    // request: 429 (rate limit or quota, however the service words it), 529 and every 5xx.
    static bool shouldFallbackForStatus(int status);

private:
    std::optional<QString> m_details;
    bool m_shouldFallback;
};

} // namespace quiverly
