#pragma once

#include "ai/ai_provider_type.h"
#include "ai/ai_usage.h"
#include "extraction/extracted_product.h"

#include <QCborMap>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace quiverly
{

// The outcome of one analysis: the data and the way it was found. The AI fields are set only when
// the method is ai; `fallbackReason` says why the rule-based path was taken.
struct ExtractionResult {
    std::optional<QCborMap> data;
    ExtractionMethod method = ExtractionMethod::ruleBased;
    std::optional<QString> providerName;
    std::optional<AIProviderType> provider;
    std::optional<qint64> latencyMs;
    // The tokens of the answering provider's call (AI only, when the provider reported them).
    std::optional<AIUsage> usage;
    std::optional<QString> fallbackReason;
    std::optional<QString> error;
    // Data key → where its value came from (the AI, or the page where the check filled or
    // corrected it).
    QMap<QString, FieldSource> fieldSources;
    // Keys whose AI value was replaced by what the page's machine-readable data states.
    QStringList takenFromPage;

    bool hasData() const { return data && !data->isEmpty(); }

    // The rule-based product as a result: "No data extracted" when it is absent or empty.
    static ExtractionResult fromRuleBased(const std::optional<ExtractedProduct>& product);

    // One object with the keys method ("ai" / "ruleBased"), providerName, provider, latencyMs,
    // fallbackReason, error and data; absent values are null. "usage" ({"inputTokens",
    // "outputTokens"}) is added when the answer reported it.
    QJsonObject toJson() const;
};

} // namespace quiverly
