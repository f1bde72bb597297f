/*
 * Converts the signed-in user and company records to and from JSON. Required fields are read
 * through the json helpers, which throw on bad input. Optional fields are written back only when
 * present, so a round trip keeps them absent rather than null.
 */
#include "auth/auth_models.h"

#include "common/json_fields.h"

namespace quiverly
{

namespace
{

// The key is skipped entirely when the value is absent, so no null entries are produced.
void insertIf(QJsonObject& json, const QString& key, const std::optional<QString>& value)
{
    if (value) {
        json.insert(key, *value);
    }
}

} // namespace

AuthUser AuthUser::fromJson(const QJsonObject& json)
{
    AuthUser user;
    user.id = json::requireString(json, u"id");
    user.email = json::requireString(json, u"email");
    // Optional on input but always written by toJson(), so a record without a name comes back with
    // "name" set to empty text.
    user.name = json::optionalString(json, u"name").value_or(QString());
    user.role = json::requireString(json, u"role");
    user.firstName = json::optionalString(json, u"firstName");
    user.lastName = json::optionalString(json, u"lastName");
    user.avatar = json::optionalString(json, u"avatar");
    // A lastLogin that is not text, or that does not parse as ISO 8601 with milliseconds, is
    // dropped quietly instead of failing the whole record.
    const QJsonValue lastLogin = json.value(u"lastLogin");
    if (lastLogin.isString()) {
        const QDateTime parsed = QDateTime::fromString(lastLogin.toString(), Qt::ISODateWithMs);
        if (parsed.isValid()) {
            user.lastLogin = parsed;
        }
    }
    return user;
}

QJsonObject AuthUser::toJson() const
{
    QJsonObject json{{QStringLiteral("id"), id}, {QStringLiteral("email"), email}, {QStringLiteral("name"), name},
        {QStringLiteral("role"), role}};
    insertIf(json, QStringLiteral("firstName"), firstName);
    insertIf(json, QStringLiteral("lastName"), lastName);
    insertIf(json, QStringLiteral("avatar"), avatar);
    if (lastLogin) {
        json.insert(QStringLiteral("lastLogin"), lastLogin->toString(Qt::ISODateWithMs));
    }
    return json;
}

AuthCompany AuthCompany::fromJson(const QJsonObject& json)
{
    AuthCompany company;
    company.id = json::requireString(json, u"id");
    company.name = json::requireString(json, u"name");
    company.displayName = json::optionalString(json, u"displayName");
    company.crmType = json::requireString(json, u"crmType");
    company.isCrmConfigured = json::isTrue(json, u"isCrmConfigured");
    company.settings = json::optionalObject(json, u"settings");
    company.features = json::optionalObject(json, u"features");
    return company;
}

QJsonObject AuthCompany::toJson() const
{
    QJsonObject json{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    insertIf(json, QStringLiteral("displayName"), displayName);
    // crmType and isCrmConfigured are always written, even when the value is empty text or false.
    json.insert(QStringLiteral("crmType"), crmType);
    json.insert(QStringLiteral("isCrmConfigured"), isCrmConfigured);
    if (settings) {
        json.insert(QStringLiteral("settings"), *settings);
    }
    if (features) {
        json.insert(QStringLiteral("features"), *features);
    }
    return json;
}

} // namespace quiverly
