/*
 * Implements the sign-in and account requests of BackendApiClient. Each method builds a Call from
 * an HTTP method, a path, an optional query and an optional JSON body, awaits sendForObject, and
 * checks with json::requireString the answer fields that a later step depends on. An answer that
 * asks for two-factor or registration first is returned before anything is stored, so the caller
 * must pass its token on to verify2FA or registerWithOAuth. Every other sign-in answer goes
 * through storeSignedIn or saveTokens, so the session is stored by the time the task completes.
 */
#include "backend/backend_api_client.h"

#include "backend/backend_api_client_p.h"
#include "common/json_fields.h"
#include "storage/secure_storage_keys.h"

#include <QUrl>

namespace quiverly
{

using namespace backend_detail;

// --- sign-in ---------------------------------------------------------------------------------

QCoro::Task<QJsonObject> BackendApiClient::login(QString email, QString password, bool rememberMe)
{
    // rememberMe is added to the body only when set, so a false flag sends no such key at all.
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    if (rememberMe) {
        body.insert(QStringLiteral("rememberMe"), true);
    }
    Call call{"POST", QStringLiteral("/api/auth/login"), {}, body};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    // A two-factor answer returns before storeSignedIn, so no session is saved and any remembered
    // credentials stay as they were; the caller needs tempToken for verify2FA.
    if (json::isTrue(answer, u"requiresTwoFactor")) {
        json::requireString(answer, u"tempToken");
        co_return answer;
    }
    // The email is given to storeSignedIn here, while the OAuth and two-factor paths pass
    // std::nullopt instead.
    co_await storeSignedIn(answer, email);
    // The remember-me keys are written only after the session is stored, and m_origin is saved
    // with them to record which origin the email was remembered for; without rememberMe,
    // clearRememberedCredentials removes any earlier choice.
    if (rememberMe) {
        co_await writeKey(keys::kRememberEmail, email);
        co_await writeKey(keys::kRememberMeEnabled, QStringLiteral("true"));
        co_await writeKey(keys::kRememberOrigin, m_origin);
    } else {
        co_await clearRememberedCredentials();
    }
    co_return answer;
}

QCoro::Task<QJsonObject> BackendApiClient::registerAccount(
    QJsonObject consent, QString email, QString name, QString password)
{
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    body.insert(QStringLiteral("name"), name);
    body.insert(QStringLiteral("consent"), consent);
    Call call{"POST", QStringLiteral("/api/auth/register"), {}, body};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    // Both tokens are read before saveTokens runs, so tokens are saved only after both reads have
    // passed.
    const QString accessToken = json::requireString(answer, u"accessToken");
    const QString refreshToken = json::requireString(answer, u"refreshToken");
    co_await saveTokens(accessToken, refreshToken);
    co_return answer;
}

QCoro::Task<QJsonObject> BackendApiClient::handleOAuthCallback(
    QString code, QString provider, QString state, QString codeVerifier)
{
    QUrlQuery query;
    // The code, state and PKCE code_verifier from the OAuth redirect are all sent as query items
    // of a GET.
    addEncodedQueryItem(query, QStringLiteral("code"), code);
    addEncodedQueryItem(query, QStringLiteral("state"), state);
    addEncodedQueryItem(query, QStringLiteral("code_verifier"), codeVerifier);
    // The provider is percent-encoded so that a reserved character cannot change the path; for
    // example "a/b" becomes "a%2Fb".
    const QString path = QStringLiteral("/api/auth/oauth/") + QString::fromLatin1(QUrl::toPercentEncoding(provider))
        + QStringLiteral("/callback");
    Call call{"GET", path, query};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    // Registration is checked before two-factor, so an answer that sets both flags is treated as
    // needing registration; its oauthVerificationToken later goes into OAuthRegistration for
    // registerWithOAuth.
    if (json::isTrue(answer, u"requiresRegistration")) {
        json::requireString(answer, u"oauthVerificationToken");
        co_return answer;
    }
    if (json::isTrue(answer, u"requiresTwoFactor")) {
        json::requireString(answer, u"tempToken");
        co_return answer;
    }
    co_await storeSignedIn(answer, std::nullopt);
    co_return answer;
}

QCoro::Task<QJsonObject> BackendApiClient::registerWithOAuth(OAuthRegistration registration)
{
    QJsonObject body;
    body.insert(QStringLiteral("provider"), registration.provider);
    body.insert(QStringLiteral("providerId"), registration.providerId);
    body.insert(QStringLiteral("email"), registration.email);
    body.insert(QStringLiteral("name"), registration.name);
    // Empty optionals leave their keys out of the body instead of sending them as null.
    if (registration.firstName) {
        body.insert(QStringLiteral("firstName"), *registration.firstName);
    }
    if (registration.lastName) {
        body.insert(QStringLiteral("lastName"), *registration.lastName);
    }
    if (registration.avatar) {
        body.insert(QStringLiteral("avatar"), *registration.avatar);
    }
    body.insert(QStringLiteral("consent"), registration.consent);
    body.insert(QStringLiteral("oauthVerificationToken"), registration.oauthVerificationToken);
    Call call{"POST", QStringLiteral("/api/auth/register/oauth"), {}, body};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    const QString accessToken = json::requireString(answer, u"accessToken");
    const QString refreshToken = json::requireString(answer, u"refreshToken");
    co_await saveTokens(accessToken, refreshToken);
    co_return answer;
}

QCoro::Task<QJsonObject> BackendApiClient::verify2FA(QString code, QString tempToken)
{
    QJsonObject body;
    body.insert(QStringLiteral("tempToken"), tempToken);
    body.insert(QStringLiteral("code"), code);
    Call call{"POST", QStringLiteral("/api/auth/2fa/verify"), {}, body};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    // Unlike login, no email is passed to storeSignedIn and the remember-me keys are left
    // untouched.
    co_await storeSignedIn(answer, std::nullopt);
    co_return answer;
}

QCoro::Task<QJsonObject> BackendApiClient::getCurrentUser(int timeoutMs, QDeadlineTimer deadline)
{
    // timeoutMs and deadline are carried in the Call, so the caller can bound this request.
    Call call{"GET", QStringLiteral("/api/auth/me"), {}, std::nullopt, timeoutMs, deadline};
    co_return co_await sendForObject(std::move(call));
}

QCoro::Task<QList<OAuthProvider>> BackendApiClient::getOAuthProviders()
{
    Call call{"GET", QStringLiteral("/api/auth/providers")};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    QList<OAuthProvider> providers;
    // A single entry that is not an object aborts the whole list with FormatException instead of
    // being skipped; each object must give a string id and name.
    for (const QJsonValue& entry : json::requireArray(answer, u"providers")) {
        if (!entry.isObject()) {
            throw FormatException(QStringLiteral("a provider entry is not an object"));
        }
        const QJsonObject object = entry.toObject();
        providers.append(OAuthProvider{json::requireString(object, u"id"), json::requireString(object, u"name")});
    }
    co_return providers;
}

QCoro::Task<ConsentState> BackendApiClient::getConsent()
{
    Call call{"GET", QStringLiteral("/api/auth/consent")};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    // QJsonValue::toObject yields an empty object for a missing or non-object value, so a missing
    // consent section does not throw here.
    const QJsonObject consent = answer.value(u"consent").toObject();
    ConsentState state;
    state.required = json::isTrue(answer, u"consentRequired");
    state.analytics = json::isTrue(consent.value(u"analytics").toObject(), u"accepted");
    state.marketing = json::isTrue(consent.value(u"marketing").toObject(), u"accepted");
    co_return state;
}

QCoro::Task<> BackendApiClient::updateConsent(bool analytics, bool marketing)
{
    QJsonObject body;
    body.insert(QStringLiteral("analytics"), analytics);
    body.insert(QStringLiteral("marketing"), marketing);
    Call call{"PUT", QStringLiteral("/api/auth/consent"), {}, body};
    // The response is discarded; the task only waits for send to finish.
    co_await send(std::move(call));
}

QCoro::Task<QJsonObject> BackendApiClient::exchangeShopifyCode(QString code, QString shop)
{
    QJsonObject body;
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("shop"), shop);
    Call call{"POST", QStringLiteral("/api/auth/shopify/direct-exchange"), {}, body};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    // The Shopify answer is checked but not stored here; the caller must keep accessToken and
    // shopDomain itself.
    json::requireString(answer, u"accessToken");
    json::requireString(answer, u"shopDomain");
    co_return answer;
}

} // namespace quiverly
