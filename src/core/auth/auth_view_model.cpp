/*
 * Forwards each sign-in call to the shared OAuthService, awaits it, and passes the result straight
 * back. changed() is emitted only for successful results, and once more after each provider list
 * has been stored.
 */
#include "auth/auth_view_model.h"

#include "auth/oauth_service.h"

namespace quiverly
{

AuthViewModel::AuthViewModel(std::shared_ptr<OAuthService> service, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
{
}

AuthResult AuthViewModel::notifyOnSuccess(AuthResult result)
{
    // A failed result goes back unchanged and without a signal, so the caller reads `error` and
    // `httpStatus` from it.
    if (result.success) {
        Q_EMIT changed();
    }
    return result;
}

QCoro::Task<AuthResult> AuthViewModel::signInWithEmailPassword(QString email, QString password, bool rememberMe)
{
    co_return notifyOnSuccess(co_await m_service->signInWithEmailPassword(email, password, rememberMe));
}

QCoro::Task<AuthResult> AuthViewModel::registerWithEmailPassword(
    QJsonObject consent, QString email, QString name, QString password)
{
    co_return notifyOnSuccess(co_await m_service->registerWithEmailPassword(consent, email, name, password));
}

QCoro::Task<AuthResult> AuthViewModel::signInWithOAuth(QString providerId, std::optional<QJsonObject> consent)
{
    co_return notifyOnSuccess(co_await m_service->signInWithOAuth(providerId, consent));
}

QCoro::Task<AuthResult> AuthViewModel::verify2FA(QString code, QString tempToken)
{
    co_return notifyOnSuccess(co_await m_service->verify2FA(code, tempToken));
}

QCoro::Task<QList<OAuthProvider>> AuthViewModel::loadOAuthProviders()
{
    // If the service call throws, the exception propagates, and both the stored list and the
    // signal are skipped.
    QList<OAuthProvider> providers = co_await m_service->getAvailableProviders();
    // The list is stored before the signal is emitted, so handlers that read providers() already
    // see the new list.
    m_providers = providers;
    Q_EMIT changed();
    co_return providers;
}

} // namespace quiverly
