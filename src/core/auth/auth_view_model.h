#pragma once

#include "auth/auth_models.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

namespace quiverly
{

class OAuthService;

// The observable front of the sign-in service that the screens hold. changed() is emitted after
// every successful sign-in operation and after the provider list has been loaded.
class AuthViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthViewModel)

public:
    explicit AuthViewModel(std::shared_ptr<OAuthService> service, QObject* parent = nullptr);

    const QList<OAuthProvider>& providers() const { return m_providers; }

    QCoro::Task<AuthResult> signInWithEmailPassword(QString email, QString password, bool rememberMe);
    QCoro::Task<AuthResult> registerWithEmailPassword(
        QJsonObject consent, QString email, QString name, QString password);
    QCoro::Task<AuthResult> signInWithOAuth(QString providerId, std::optional<QJsonObject> consent = std::nullopt);
    QCoro::Task<AuthResult> verify2FA(QString code, QString tempToken);
    QCoro::Task<QList<OAuthProvider>> loadOAuthProviders();

Q_SIGNALS:
    void changed();

private:
    AuthResult notifyOnSuccess(AuthResult result);

    std::shared_ptr<OAuthService> m_service;
    QList<OAuthProvider> m_providers;
};

} // namespace quiverly
