/*
 * Converts one provider entry between the JSON form and AIProviderConfig. fromJson takes id,
 * provider, name, apiKey and model as required texts. It takes baseUrl, enabled and priority as
 * optional keys: when a key is absent or null, the field keeps its struct default. toJson writes
 * those optional keys back, and toString gives a short label without the key.
 */
#include "ai/ai_provider_config.h"

#include "base/app_exception.h"

namespace quiverly
{

namespace
{

QString requiredString(const QJsonObject& json, QStringView key)
{
    // Reached for each required key; a number or a null stored under "id" fails the same way as a
    // missing key.
    const QJsonValue value = json.value(key);
    if (!value.isString()) {
        throw AppException(QStringLiteral("AI provider entry: \"%1\" is missing or not a text").arg(key));
    }
    return value.toString();
}

} // namespace

AIProviderConfig AIProviderConfig::fromJson(const QJsonObject& json)
{
    AIProviderConfig config;
    config.id = requiredString(json, u"id");
    // The provider text is not checked: an unknown or differently cased kind such as "Claude"
    // silently becomes claude.
    config.provider = aiProviderTypeFromString(requiredString(json, u"provider"));
    config.name = requiredString(json, u"name");
    config.apiKey = requiredString(json, u"apiKey");
    config.model = requiredString(json, u"model");
    const QJsonValue baseUrl = json.value(u"baseUrl");
    if (baseUrl.isString()) {
        config.baseUrl = baseUrl.toString();
    } else if (!baseUrl.isUndefined() && !baseUrl.isNull()) {
        throw AppException(QStringLiteral("AI provider entry: \"baseUrl\" is not a text"));
    }
    const QJsonValue enabled = json.value(u"enabled");
    if (enabled.isBool()) {
        config.enabled = enabled.toBool();
    } else if (!enabled.isUndefined() && !enabled.isNull()) {
        throw AppException(QStringLiteral("AI provider entry: \"enabled\" is not a boolean"));
    }
    const QJsonValue priority = json.value(u"priority");
    // A whole number is taken as is. A fraction such as 2.5 is not refused here; it becomes
    // QJsonValue::toInt's default, 0.
    if (priority.isDouble()) {
        config.priority = priority.toInt();
    } else if (!priority.isUndefined() && !priority.isNull()) {
        throw AppException(QStringLiteral("AI provider entry: \"priority\" is not a number"));
    }
    return config;
}

QJsonObject AIProviderConfig::toJson() const
{
    // The five required keys are always written, the API key among them.
    QJsonObject json{{QStringLiteral("id"), id}, {QStringLiteral("provider"), aiProviderTypeName(provider)},
        {QStringLiteral("name"), name}, {QStringLiteral("apiKey"), apiKey}, {QStringLiteral("model"), model}};
    if (baseUrl) {
        json.insert(QStringLiteral("baseUrl"), *baseUrl);
    }
    // enabled and priority are always written, so an entry read without them comes back with
    // explicit true and 0.
    json.insert(QStringLiteral("enabled"), enabled);
    json.insert(QStringLiteral("priority"), priority);
    return json;
}

QString AIProviderConfig::toString() const
{
    return QStringLiteral("AIProviderConfig(name: ") + name + QStringLiteral(", provider: ")
        + aiProviderTypeName(provider) + QStringLiteral(", model: ") + model + u')';
}

} // namespace quiverly
