#pragma once

#include "backend/backend_answers.h"
#include "base/app_exception.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quiverly
{

// A failure of the provider sign-in flow; text form "OAuthException: message".
QUIVERLY_DECLARE_EXCEPTION(OAuthException);

// The signed-in user, read from the `user` object of a sign-in answer.
struct AuthUser {
    QString id;
    QString email;
    QString name;
    QString role;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> avatar;
    std::optional<QDateTime> lastLogin;

    // Throws FormatException when `id`, `email` or `role` is missing or not text.
    static AuthUser fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// The signed-in user's company, read from the `company` object of a sign-in answer.
struct AuthCompany {
    QString id;
    QString name;
    std::optional<QString> displayName;
    QString crmType;
    bool isCrmConfigured = false;
    std::optional<QJsonObject> settings;
    std::optional<QJsonObject> features;

    // Throws FormatException when `id`, `name` or `crmType` is missing or not text.
    static AuthCompany fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
};

// One outcome of a sign-in operation. Sign-in operations never fail: a failure is `success` false
// with `error` set (and `httpStatus` when the server answered with an error status).
struct AuthResult {
    bool success = false;
    std::optional<AuthUser> user;
    std::optional<AuthCompany> company;
    std::optional<QString> error;
    bool requiresTwoFactor = false;
    std::optional<QString> tempToken;
    std::optional<QString> method;
    // HTTP status of the failure, so that screens can offer status-specific actions (401, 409).
    std::optional<int> httpStatus;
};

} // namespace quiverly
