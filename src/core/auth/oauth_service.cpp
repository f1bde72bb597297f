/*
 * Turns the back-office sign-in calls into results the screens can show. Email, registration and
 * second-factor calls hand their request to completeSignIn, which reads the answer as a signed-in
 * user, a second-factor step or a failure. Provider sign-in first makes a fresh state and PKCE
 * verifier, opens the browser session and waits for its callback. It then checks the returned code
 * and state, exchanges them through the client, and either registers, asks for a second factor or
 * signs in. When tokens may already be stored but the answer cannot be read, the stored session is
 * removed again before the failure is reported.
 */
#include "auth/oauth_service.h"

#include "auth/error_messages.h"
#include "backend/backend_api_client.h"
#include "base/log.h"
#include "common/json_fields.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace quiverly
{

namespace
{

// Throws FormatException unless both user and company are objects, so a result with success set
// always carries both; callers catch the throw and remove the session the client stored.
AuthResult signedIn(const QJsonObject& answer)
{
    AuthResult result;
    if (!answer.value(u"user").isObject()) {
        throw FormatException(QStringLiteral("the answer has no user"));
    }
    if (!answer.value(u"company").isObject()) {
        throw FormatException(QStringLiteral("the answer has no company"));
    }
    result.user = AuthUser::fromJson(answer.value(u"user").toObject());
    result.company = AuthCompany::fromJson(answer.value(u"company").toObject());
    result.success = true;
    return result;
}

// tempToken and method are copied only when they are strings; success is not set here.
AuthResult secondFactor(const QJsonObject& answer)
{
    AuthResult result;
    result.requiresTwoFactor = true;
    const QJsonValue temp = answer.value(u"tempToken");
    const QJsonValue method = answer.value(u"method");
    if (temp.isString()) {
        result.tempToken = temp.toString();
    }
    if (method.isString()) {
        result.method = method.toString();
    }
    return result;
}

// The error text and the HTTP status both come from the same captured exception.
AuthResult failed(const std::exception_ptr& error)
{
    AuthResult result;
    result.error = getUserFriendlyErrorMessage(error);
    result.httpStatus = httpStatusOf(error);
    return result;
}

// Absent for a missing key and for any non-string value, so callers choose their own fallback with
// value_or.
std::optional<QString> textOf(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

OAuthService::OAuthService(
    std::shared_ptr<BackendApiClient> client, std::shared_ptr<BrowserAuthSession> browser, QString callbackScheme)
    : m_client(std::move(client))
    , m_browser(std::move(browser))
    , m_callbackScheme(std::move(callbackScheme))
{
}

// 32 bytes encode to 43 characters (32 × 4 / 3 = 42.67, rounded up, with no '=' padding), all
// URL-safe, so the value goes into a query unescaped.
QString OAuthService::_generateState()
{
    QByteArray bytes(kStateBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString OAuthService::generateCodeVerifier()
{
    // 32 random bytes give the 43 characters of base64url the RFC asks for at least.
    return _generateState();
}

// The verifiers made here are plain base64url, so the Latin-1 conversion before hashing loses
// nothing.
QString OAuthService::codeChallengeOf(const QString& codeVerifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(codeVerifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Logs and swallows its own failure, so a failure path can call it without losing the error it is
// reporting.
QCoro::Task<> OAuthService::discardSession()
{
    try {
        co_await m_client->clearTokens();
    } catch (...) {
        qCDebug(lcAuth).noquote() << QStringLiteral("Could not remove the session: ")
                + describeException(std::current_exception());
    }
}

// The failure is kept and handled after the try block because co_await is not allowed inside a
// handler. The session is removed only when the request itself succeeded; a second-factor answer
// returns before sessionStored is set, and a failed request leaves it false.
QCoro::Task<AuthResult> OAuthService::completeSignIn(QCoro::Task<QJsonObject> request, bool allowSecondFactor)
{
    std::exception_ptr failure;
    bool sessionStored = false;
    try {
        const QJsonObject answer = co_await std::move(request);
        // Only email and password sign-in allows this; the other callers send such an answer
        // straight on to signedIn.
        if (allowSecondFactor && json::isTrue(answer, u"requiresTwoFactor")) {
            co_return secondFactor(answer);
        }
        // The client stored the answer's tokens before this point.
        sessionStored = true;
        co_return signedIn(answer);
    } catch (...) {
        failure = std::current_exception();
    }
    if (sessionStored) {
        co_await discardSession();
    }
    co_return failed(failure);
}

QCoro::Task<AuthResult> OAuthService::signInWithEmailPassword(QString email, QString password, bool rememberMe)
{
    co_return co_await completeSignIn(m_client->login(email, password, rememberMe), true);
}

QCoro::Task<AuthResult> OAuthService::registerWithEmailPassword(
    QJsonObject consent, QString email, QString name, QString password)
{
    co_return co_await completeSignIn(m_client->registerAccount(consent, email, name, password), false);
}

QCoro::Task<AuthResult> OAuthService::verify2FA(QString code, QString tempToken)
{
    co_return co_await completeSignIn(m_client->verify2FA(code, tempToken), false);
}

QCoro::Task<AuthResult> OAuthService::signInWithOAuth(QString providerId, std::optional<QJsonObject> consent)
{
    std::exception_ptr failure;
    try {
        co_return co_await runOAuth(providerId, consent);
    } catch (...) {
        failure = std::current_exception();
    }
    const QString text = describeException(failure);
    AuthResult result;
    // Cancellation is recognised by its text, such as the browser session's "CANCELED: …" message;
    // that result gets a fixed text and no HTTP status.
    if (text.contains(QLatin1String("CANCELED")) || text.contains(QLatin1String("cancelled"))) {
        result.error = QStringLiteral("Authentication cancelled");
    } else {
        result.error = text;
        result.httpStatus = httpStatusOf(failure);
    }
    qCDebug(lcAuth).noquote() << QStringLiteral("Provider sign-in failed: ") + *result.error;
    co_return result;
}

QCoro::Task<AuthResult> OAuthService::runOAuth(QString providerId, std::optional<QJsonObject> consent)
{
    // A new state and verifier for every attempt; the state goes out in the address and must come
    // back unchanged in the callback.
    const QString state = _generateState();
    // A code read by another program (from a process list, say) is useless without this secret,
    // which never leaves the process until the exchange.
    const QString codeVerifier = generateCodeVerifier();
    // The provider id is percent-encoded so it stays a single path segment; the state and the
    // challenge are base64url and need no escaping.
    const QUrl authorize(m_client->baseUrl() + QStringLiteral("/api/auth/oauth/")
        + QString::fromLatin1(QUrl::toPercentEncoding(providerId)) + QStringLiteral("/authorize?state=") + state
        + QStringLiteral("&code_challenge=") + codeChallengeOf(codeVerifier)
        + QStringLiteral("&code_challenge_method=S256"));
    // Throws when the browser cannot be opened or the sign-in is closed; signInWithOAuth turns
    // that into a result.
    const QUrl callback = co_await m_browser->authenticate(authorize, m_callbackScheme);
    const QUrlQuery query(callback);
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty()) {
        throw OAuthException(QStringLiteral("No authorization code received"));
    }
    // hasQueryItem is checked too, so a callback without any state is refused rather than compared
    // as text.
    if (!query.hasQueryItem(QStringLiteral("state"))
        || query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state) {
        throw OAuthException(QStringLiteral("State mismatch - possible CSRF attack"));
    }

    // The verifier is sent only now, together with the code and state it belongs to.
    const QJsonObject answer = co_await m_client->handleOAuthCallback(code, providerId, state, codeVerifier);
    // With consent and a profile, the account is created from the profile. Otherwise the user is
    // told to register first, with the profile's email in the message when it has one.
    if (json::isTrue(answer, u"requiresRegistration")) {
        const std::optional<QJsonObject> profile = json::optionalObject(answer, u"oauthProfile");
        if (consent && profile) {
            co_return co_await registerFromProfile(answer, providerId, *consent);
        }
        const QString email = profile ? textOf(*profile, u"email").value_or(QString()) : QString();
        AuthResult result;
        result.error = QStringLiteral("No account found for ") + email
            + QStringLiteral(". Please register first, then sign in with ") + providerId + QLatin1Char('.');
        co_return result;
    }
    if (json::isTrue(answer, u"requiresTwoFactor")) {
        co_return secondFactor(answer);
    }
    // Mirrors completeSignIn: an unreadable answer removes the stored session, and the exception
    // is rethrown so signInWithOAuth reports its text and status.
    std::exception_ptr failure;
    try {
        co_return signedIn(answer);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await discardSession();
    std::rethrow_exception(failure);
}

// The provider falls back to the id used for the sign-in, and the name falls back to the email.
// First name, last name and avatar stay absent when the profile lacks them.
QCoro::Task<AuthResult> OAuthService::registerFromProfile(QJsonObject answer, QString providerId, QJsonObject consent)
{
    const QJsonObject profile = answer.value(u"oauthProfile").toObject();
    OAuthRegistration registration;
    registration.email = textOf(profile, u"email").value_or(QString());
    registration.provider = textOf(profile, u"provider").value_or(providerId);
    registration.providerId = textOf(profile, u"providerId").value_or(QString());
    registration.name = textOf(profile, u"name").value_or(registration.email);
    registration.firstName = textOf(profile, u"firstName");
    registration.lastName = textOf(profile, u"lastName");
    registration.avatar = textOf(profile, u"avatar");
    registration.consent = consent;
    registration.oauthVerificationToken = answer.value(u"oauthVerificationToken").toString();

    // Registration answers are not allowed a second-factor step.
    co_return co_await completeSignIn(m_client->registerWithOAuth(registration), false);
}

QCoro::Task<QList<OAuthProvider>> OAuthService::getAvailableProviders()
{
    QList<OAuthProvider> providers;
    try {
        providers = co_await m_client->getOAuthProviders();
    } catch (...) {
        qCDebug(lcAuth).noquote() << QStringLiteral("Failed to load OAuth providers: ")
                + describeException(std::current_exception());
        // Leaves the list empty on any failure.
        providers.clear();
    }
    co_return providers;
}

} // namespace quiverly
