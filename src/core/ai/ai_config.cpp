/*
 * Reads, writes and queries the company AI configuration. fromJson treats missing or null members
 * as defaults but throws AppException on a wrong type, and reads each provider through
 * AIProviderConfig::fromJson. enabledProviders gives the order providers are tried in. isAvailable
 * needs both the master switch and at least one enabled provider.
 */
#include "ai/ai_config.h"

#include "base/app_exception.h"

#include <QJsonArray>

#include <algorithm>

namespace quiverly
{

AIConfig AIConfig::fromJson(const QJsonObject& json)
{
    AIConfig config;
    const QJsonValue enabled = json.value(u"enabled");
    // A missing or null "enabled" keeps the default false.
    if (enabled.isBool()) {
        config.enabled = enabled.toBool();
    } else if (!enabled.isUndefined() && !enabled.isNull()) {
        throw AppException(QStringLiteral("AI configuration: \"enabled\" is not a boolean"));
    }
    const QJsonValue providers = json.value(u"providers");
    if (providers.isArray()) {
        // Any single non-object entry rejects the whole configuration, not just that entry.
        for (const QJsonValue& entry : providers.toArray()) {
            if (!entry.isObject()) {
                throw AppException(QStringLiteral("AI configuration: a provider entry is not an object"));
            }
            config.providers.append(AIProviderConfig::fromJson(entry.toObject()));
        }
    } else if (!providers.isUndefined() && !providers.isNull()) {
        throw AppException(QStringLiteral("AI configuration: \"providers\" is not a list"));
    }
    return config;
}

QJsonObject AIConfig::toJson() const
{
    QJsonArray list;
    for (const AIProviderConfig& provider : providers) {
        list.append(provider.toJson());
    }
    return QJsonObject{{QStringLiteral("enabled"), enabled}, {QStringLiteral("providers"), list}};
}

QList<AIProviderConfig> AIConfig::enabledProviders() const
{
    QList<AIProviderConfig> list;
    std::copy_if(providers.cbegin(), providers.cend(), std::back_inserter(list),
        [](const AIProviderConfig& p) { return p.enabled; });
    // Lower priority numbers come first, and stable_sort keeps list order among equals. Example:
    // priorities [2, 1, 1] give the second entry, then the third, then the first.
    std::stable_sort(list.begin(), list.end(),
        [](const AIProviderConfig& a, const AIProviderConfig& b) { return a.priority < b.priority; });
    return list;
}

bool AIConfig::isAvailable() const
{
    return enabled && !enabledProviders().isEmpty();
}

// Walks objects and arrays recursively, so an "apiKey" at any depth is replaced by "***", whatever
// its value type; scalars come back unchanged.
QJsonValue AIConfig::withoutApiKeys(const QJsonValue& value)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() == u"apiKey") {
                it.value() = QStringLiteral("***");
            } else {
                it.value() = withoutApiKeys(it.value());
            }
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray list;
        for (const QJsonValue& item : value.toArray()) {
            list.append(withoutApiKeys(item));
        }
        return list;
    }
    return value;
}

} // namespace quiverly
