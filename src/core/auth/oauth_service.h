#pragma once

#include "auth/auth_models.h"
#include "auth/browser_auth_session.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>

#include <memory>
#include <optional>

namespace quiverly
{

class BackendApiClient;

// Turns the back-office sign-in calls into the operations the screens use. No operation fails
// towards its caller: every failure comes back as an AuthResult with an error text.
class OAuthService final
{
public:
    static constexpr QStringView kCallbackScheme = u"quiverly";
    static constexpr int kStateBytes = 32;

    OAuthService(std::shared_ptr<BackendApiClient> client, std::shared_ptr<BrowserAuthSession> browser,
        QString callbackScheme = kCallbackScheme.toString());

    QCoro::Task<AuthResult> signInWithEmailPassword(QString email, QString password, bool rememberMe);
    // `consent`: technical, analytics, marketing.
    QCoro::Task<AuthResult> registerWithEmailPassword(
        QJsonObject consent, QString email, QString name, QString password);
    // With `consent` (registration mode) an unknown account is created; without it the user is told
    // to register first.
    QCoro::Task<AuthResult> signInWithOAuth(QString providerId, std::optional<QJsonObject> consent = std::nullopt);
    QCoro::Task<AuthResult> verify2FA(QString code, QString tempToken);
    // Never fails: an unreadable list is logged and gives an empty one.
    QCoro::Task<QList<OAuthProvider>> getAvailableProviders();

    // 32 bytes from the system's secure random source, URL-safe Base64 without padding (43 chars).
    static QString _generateState();
    // PKCE (RFC 7636): a fresh secret for one sign-in, and its S256 challenge.
    static QString generateCodeVerifier();
    static QString codeChallengeOf(const QString& codeVerifier);

private:
    QCoro::Task<AuthResult> runOAuth(QString providerId, std::optional<QJsonObject> consent);
    QCoro::Task<AuthResult> registerFromProfile(QJsonObject answer, QString providerId, QJsonObject consent);
    // The result of a sign-in request: the signed-in user, a second-factor step (when allowed), or
    // the failure — after which tokens stored from an unreadable answer are removed again.
    QCoro::Task<AuthResult> completeSignIn(QCoro::Task<QJsonObject> request, bool allowSecondFactor);
    // After a failure that may follow stored tokens: removes them so the next start does not sign in.
    QCoro::Task<> discardSession();

    std::shared_ptr<BackendApiClient> m_client;
    std::shared_ptr<BrowserAuthSession> m_browser;
    QString m_callbackScheme;
};

} // namespace quiverly
