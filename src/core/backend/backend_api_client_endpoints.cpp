/*
 * Implements the request methods of BackendApiClient for sign-in, configuration, products, support
 * tickets, feedback and telemetry. Each builds a Call from an HTTP method, a path, an optional
 * query and an optional JSON body, then awaits either send, for the raw HttpResponse, or
 * sendForObject, for a parsed JSON object. Sign-in methods check the fields that a later step
 * needs and store the session through storeSignedIn or saveTokens, unless the answer asks for
 * two-factor or registration first. Methods returning QCoro::Task<> discard the response, so their
 * only outcome is completion or an exception from the call.
 */
#include "backend/backend_api_client.h"

#include "backend/backend_api_client_p.h"
#include "base/app_config.h"
#include "base/log.h"
#include "base/platform_info.h"
#include "base/url_utils.h"
#include "common/json_fields.h"
#include "net/network_access.h"
#include "storage/platform_storage.h"
#include "storage/secure_storage.h"
#include "storage/secure_storage_keys.h"
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QUrl>
#include <algorithm>
#include <limits>

namespace quiverly
{

using namespace backend_detail;

// --- sign-in ---------------------------------------------------------------------------------

QCoro::Task<QJsonObject> BackendApiClient::login(QString email, QString password, bool rememberMe)
{
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    // The rememberMe key is present only for a true flag.
    if (rememberMe) {
        body.insert(QStringLiteral("rememberMe"), true);
    }
    Call call{"POST", QStringLiteral("/api/auth/login"), {}, body};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    // A pending two-factor step returns early with nothing stored; the caller passes tempToken to
    // verify2FA.
    if (json::isTrue(answer, u"requiresTwoFactor")) {
        json::requireString(answer, u"tempToken");
        co_return answer;
    }
    // storeSignedIn must finish before the remember-me keys change, so a failure while storing
    // leaves the previous remember-me state in place.
    co_await storeSignedIn(answer, email);
    // m_origin is saved alongside the email to record which origin it was remembered for; without
    // rememberMe, any earlier remembered credentials are cleared.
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
    // Both tokens are read before saveTokens, so saving happens only after both reads.
    const QString accessToken = json::requireString(answer, u"accessToken");
    const QString refreshToken = json::requireString(answer, u"refreshToken");
    co_await saveTokens(accessToken, refreshToken);
    co_return answer;
}

QCoro::Task<QJsonObject> BackendApiClient::handleOAuthCallback(
    QString code, QString provider, QString state, QString codeVerifier)
{
    QUrlQuery query;
    addEncodedQueryItem(query, QStringLiteral("code"), code);
    addEncodedQueryItem(query, QStringLiteral("state"), state);
    addEncodedQueryItem(query, QStringLiteral("code_verifier"), codeVerifier);
    // Percent-encoding keeps the provider within a single path segment, e.g. "a/b" becomes
    // "a%2Fb".
    const QString path = QStringLiteral("/api/auth/oauth/") + QString::fromLatin1(QUrl::toPercentEncoding(provider))
        + QStringLiteral("/callback");
    Call call{"GET", path, query};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    // The registration flag wins over the two-factor flag when both are set; neither early return
    // stores a session.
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
    // Absent optionals leave their keys out instead of sending null.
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
    // No email is stored on this path, and the remember-me keys are not changed.
    co_await storeSignedIn(answer, std::nullopt);
    co_return answer;
}

QCoro::Task<QJsonObject> BackendApiClient::getCurrentUser(int timeoutMs, QDeadlineTimer deadline)
{
    // The deadline and timeout travel with the Call, so a caller can bound this request.
    Call call{"GET", QStringLiteral("/api/auth/me"), {}, std::nullopt, timeoutMs, deadline};
    co_return co_await sendForObject(std::move(call));
}

QCoro::Task<QJsonArray> BackendApiClient::getOAuthProviders()
{
    Call call{"GET", QStringLiteral("/api/auth/providers")};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    // The array is returned as it came after every entry is checked; a non-object entry or one
    // lacking a string id or name fails the whole call.
    const QJsonArray providers = json::requireArray(answer, u"providers");
    for (const QJsonValue& entry : providers) {
        if (!entry.isObject()) {
            throw FormatException(QStringLiteral("a provider entry is not an object"));
        }
        json::requireString(entry.toObject(), u"id");
        json::requireString(entry.toObject(), u"name");
    }
    co_return providers;
}

QCoro::Task<QJsonObject> BackendApiClient::getConsent()
{
    Call call{"GET", QStringLiteral("/api/auth/consent")};
    // The answer is returned unparsed; callers read the consent flags themselves.
    co_return co_await sendForObject(std::move(call));
}

QCoro::Task<> BackendApiClient::updateConsent(bool analytics, bool marketing)
{
    QJsonObject body;
    body.insert(QStringLiteral("analytics"), analytics);
    body.insert(QStringLiteral("marketing"), marketing);
    Call call{"PUT", QStringLiteral("/api/auth/consent"), {}, body};
    // Only the completion of send matters; the response body is ignored.
    co_await send(std::move(call));
}

QCoro::Task<QJsonObject> BackendApiClient::exchangeShopifyCode(QString code, QString shop)
{
    QJsonObject body;
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("shop"), shop);
    Call call{"POST", QStringLiteral("/api/auth/shopify/direct-exchange"), {}, body};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    // Neither field is stored here; the caller keeps them.
    json::requireString(answer, u"accessToken");
    json::requireString(answer, u"shopDomain");
    co_return answer;
}

// --- configuration ---------------------------------------------------------------------------

QCoro::Task<QJsonObject> BackendApiClient::getFieldSchema(int timeoutMs, QDeadlineTimer deadline)
{
    Call call{"GET", QStringLiteral("/api/config/fields"), {}, std::nullopt, timeoutMs, deadline};
    // The raw body goes to unwrapStrict instead of through sendForObject.
    const HttpResponse response = co_await send(std::move(call));
    co_return unwrapStrict(response.body);
}

QCoro::Task<QJsonObject> BackendApiClient::getAIConfig()
{
    Call call{"GET", QStringLiteral("/api/config/ai")};
    const HttpResponse response = co_await send(std::move(call));
    co_return unwrapStrict(response.body);
}

QCoro::Task<QJsonObject> BackendApiClient::getCrmConnectionInfo(int timeoutMs, QDeadlineTimer deadline)
{
    Call call{"GET", QStringLiteral("/api/config/crm/connection-info"), {}, std::nullopt, timeoutMs, deadline};
    const HttpResponse response = co_await send(std::move(call));
    co_return unwrapStrict(response.body);
}

QCoro::Task<QJsonObject> BackendApiClient::getLatestVersion()
{
    QUrlQuery query;
    // currentPlatformName chooses which platform's version is asked for.
    query.addQueryItem(QStringLiteral("platform"), currentPlatformName());
    Call call{"GET", QStringLiteral("/api/config/app-version"), query};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    const QJsonValue data = answer.value(u"data");
    // An object under data is returned on its own, a missing or null data returns the whole
    // answer, and any other type throws.
    if (data.isObject()) {
        co_return data.toObject();
    }
    if (!data.isUndefined() && !data.isNull()) {
        throw FormatException(QStringLiteral("the answer's \"data\" is not an object"));
    }
    co_return answer;
}

// --- products, support, telemetry ------------------------------------------------------------

QCoro::Task<QJsonValue> BackendApiClient::createProduct(QJsonObject product)
{
    Call call{"POST", QStringLiteral("/api/products"), {}, product};
    const HttpResponse response = co_await send(std::move(call));
    // Any 2xx is a saved product, whatever the body holds.
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    // A body that does not parse to an object, such as an empty one, gives Undefined instead of
    // throwing, and an object without product also gives Undefined through QJsonObject::value.
    co_return document.isObject() ? document.object().value(u"product") : QJsonValue(QJsonValue::Undefined);
}

QCoro::Task<QJsonArray> BackendApiClient::findProducts(
    std::optional<QString> reference, std::optional<QString> barcode, std::optional<QString> name)
{
    QUrlQuery query;
    // Only the filters the caller gives are added; with none, GET /api/products is sent without a
    // query.
    if (reference) {
        addEncodedQueryItem(query, QStringLiteral("reference"), *reference);
    }
    if (barcode) {
        addEncodedQueryItem(query, QStringLiteral("barcode"), *barcode);
    }
    if (name) {
        addEncodedQueryItem(query, QStringLiteral("name"), *name);
    }
    Call call{"GET", QStringLiteral("/api/products"), query};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    co_return json::requireArray(answer, u"products");
}

QCoro::Task<QJsonArray> BackendApiClient::getTickets(std::optional<QString> status)
{
    QUrlQuery query;
    if (status) {
        addEncodedQueryItem(query, QStringLiteral("status"), *status);
    }
    // Page and limit are fixed, so this method asks only for page 1 with a limit of 20; tickets
    // past that are never requested here.
    query.addQueryItem(QStringLiteral("page"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("20"));
    Call call{"GET", QStringLiteral("/api/support/tickets"), query};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    const QJsonValue tickets = answer.value(u"tickets");
    // A missing or null tickets field means an empty list; any other value goes to requireArray
    // for checking.
    if (tickets.isUndefined() || tickets.isNull()) {
        co_return QJsonArray();
    }
    co_return json::requireArray(answer, u"tickets");
}

QCoro::Task<std::optional<QJsonObject>> BackendApiClient::getTicket(QString id)
{
    // The id is percent-encoded so that a slash in it cannot reach another route.
    const QString path = QStringLiteral("/api/support/tickets/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    Call call{"GET", path};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    // The optional result means the caller must handle an answer that yields no ticket object.
    co_return json::optionalObject(answer, u"ticket");
}

QCoro::Task<> BackendApiClient::createTicket(QString category, QString message, QString priority, QString subject)
{
    QJsonObject body;
    body.insert(QStringLiteral("category"), category);
    body.insert(QStringLiteral("priority"), priority);
    body.insert(QStringLiteral("subject"), subject);
    body.insert(QStringLiteral("message"), message);
    body.insert(QStringLiteral("source"), QStringLiteral("desktop"));
    Call call{"POST", QStringLiteral("/api/support/tickets"), {}, body};
    // QJsonObject keeps its keys sorted, so the body does not keep the insertion order above;
    // bodyKeyOrder records that order for the Call.
    call.bodyKeyOrder = {QStringLiteral("category"), QStringLiteral("priority"), QStringLiteral("subject"),
        QStringLiteral("message"), QStringLiteral("source")};
    co_await send(std::move(call));
}

QCoro::Task<> BackendApiClient::replyToTicket(QString message, QString id)
{
    // As in getTicket, the id is percent-encoded into a single path segment before /reply.
    const QString path = QStringLiteral("/api/support/tickets/") + QString::fromLatin1(QUrl::toPercentEncoding(id))
        + QStringLiteral("/reply");
    QJsonObject body;
    body.insert(QStringLiteral("message"), message);
    Call call{"POST", path, {}, body};
    co_await send(std::move(call));
}

QCoro::Task<> BackendApiClient::submitFeedback(QString message, int rating)
{
    QJsonObject body;
    body.insert(QStringLiteral("rating"), rating);
    // An empty message is left out of the body, while bodyKeyOrder still lists message.
    if (!message.isEmpty()) {
        body.insert(QStringLiteral("message"), message);
    }
    body.insert(QStringLiteral("source"), QStringLiteral("desktop"));
    Call call{"POST", QStringLiteral("/api/feedback"), {}, body};
    call.bodyKeyOrder = {QStringLiteral("rating"), QStringLiteral("message"), QStringLiteral("source")};
    co_await send(std::move(call));
}

QCoro::Task<> BackendApiClient::trackAnalytics(QJsonObject environment)
{
    QJsonObject body;
    // The event is always session_start and metadata is always an empty object; only environment
    // comes from the caller.
    body.insert(QStringLiteral("event"), QStringLiteral("session_start"));
    body.insert(QStringLiteral("metadata"), QJsonObject());
    body.insert(QStringLiteral("source"), QStringLiteral("desktop"));
    body.insert(QStringLiteral("environment"), environment);
    Call call{"POST", QStringLiteral("/api/analytics/track"), {}, body};
    co_await send(std::move(call));
}

QCoro::Task<> BackendApiClient::reportErrors(QJsonArray reports)
{
    QJsonObject body;
    // The reports go under errors exactly as given, with no check on their entries.
    body.insert(QStringLiteral("errors"), reports);
    Call call{"POST", QStringLiteral("/api/error-reports"), {}, body};
    co_await send(std::move(call));
}

} // namespace quiverly
