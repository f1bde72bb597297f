#pragma once

#include "ai/ai_provider_type.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quiverly
{

// One provider entry of the company's AI configuration, with the names of its JSON keys.
struct AIProviderConfig {
    QString id;
    AIProviderType provider = AIProviderType::claude;
    // Display name of the entry.
    QString name;
    QString apiKey;
    QString model;
    // Replaces the provider's standard API address when present.
    std::optional<QString> baseUrl;
    bool enabled = true;
    // Lower values are tried first.
    int priority = 0;

    // Reads one entry; a required key that is missing or of another type throws AppException
    // (the message names the key, never its value).
    static AIProviderConfig fromJson(const QJsonObject& json);
    // The same keys; "baseUrl" only when present. Holds the API key: never log it.
    QJsonObject toJson() const;
    // "AIProviderConfig(name: …, provider: …, model: …)" (no key).
    QString toString() const;
};

} // namespace quiverly
