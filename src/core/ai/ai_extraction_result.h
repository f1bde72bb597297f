#pragma once

#include "ai/ai_provider_type.h"
#include "ai/ai_usage.h"

#include <QCborMap>
#include <QString>

#include <optional>

namespace quiverly
{

// The answer of a provider that succeeded: the fields of its JSON answer (in the order written),
// which configuration entry answered, the milliseconds the call took and the tokens it used
// (absent when the provider's answer did not say).
struct AIExtractionResult {
    QCborMap data;
    QString providerName;
    AIProviderType provider = AIProviderType::claude;
    qint64 latencyMs = 0;
    std::optional<AIUsage> usage;
};

} // namespace quiverly
