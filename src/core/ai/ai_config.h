#pragma once

#include "ai/ai_provider_config.h"

#include <QJsonObject>
#include <QList>

namespace quiverly
{

// The company's AI configuration as served by the back-office.
struct AIConfig {
    bool enabled = false;
    QList<AIProviderConfig> providers;

    // Reads the configuration map; throws AppException when an entry is unreadable.
    static AIConfig fromJson(const QJsonObject& json);
    // Used when the configuration cannot be loaded.
    static AIConfig disabled() { return {}; }

    QJsonObject toJson() const;
    // The enabled entries by ascending priority; equal priorities keep their list order.
    QList<AIProviderConfig> enabledProviders() const;
    bool isAvailable() const;

    // The configuration map with every "apiKey" value replaced, for log lines.
    static QJsonValue withoutApiKeys(const QJsonValue& value);
};

} // namespace quiverly
