#pragma once

#include "ai/ai_provider_type.h"

#include <QCborMap>
#include <QString>

namespace quiverly
{

// The answer of a provider that succeeded: the fields of its JSON answer (in the order written),
// which configuration entry answered, and the milliseconds the call took.
struct AIExtractionResult {
    QCborMap data;
    QString providerName;
    AIProviderType provider = AIProviderType::claude;
    qint64 latencyMs = 0;
};

} // namespace quiverly
