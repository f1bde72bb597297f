#include "backend/backend_api_client.h"

#include "app/app_config.h"
#include "app/log.h"
#include "app/url_utils.h"
#include "backend/json_fields.h"
#include "net/network_access.h"
#include "storage/platform_storage.h"
#include "storage/secure_storage.h"
#include "storage/secure_storage_keys.h"
#include "telemetry/platform_info.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QUrl>

#include <algorithm>
#include <limits>

namespace quiverly
{

namespace
{

constexpr QStringView kTag = u"BackendApi";
const QByteArray kAuthorization = QByteArrayLiteral("Authorization");

// Adds a value as data: QUrlQuery takes values in their encoded form, so a "+" or "%" of the
// value would otherwise reach the server as a blank or an escape.
void addEncodedQueryItem(QUrlQuery& query, const QString& key, const QString& value)
{
    query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
}

// Redirects are followed only within the back-office server: a redirect elsewhere would carry
// the bearer header, a password or a refresh token to another host. Others fail as answers
// outside 200..299.
void keepRedirectsOnTheServer(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
}

QByteArray bearer(const QString& token)
{
    return QByteArrayLiteral("Bearer ") + token.toUtf8();
}

QJsonValue decodeBody(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        throw FormatException(QStringLiteral("the answer is not JSON"));
    }
    if (document.isObject()) {
        return document.object();
    }
    if (document.isArray()) {
        return document.array();
    }
    return QJsonValue(QJsonValue::Null);
}

// The fields of an answer that must be unwrapped; a `data` that is not an object is malformed.
// Compact JSON text of `body` with the members of `order` first, in that order.
QByteArray encodeBody(const QJsonObject& body, const QStringList& order)
{
    if (order.isEmpty()) {
        return QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    // Each member is written through a one-element array to reuse the standard escaping.
    auto encode = [](const QJsonValue& value) {
        const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return text.mid(1, text.size() - 2);
    };
    QStringList keys;
    for (const QString& key : order) {
        if (body.contains(key)) {
            keys.append(key);
        }
    }
    for (const QString& key : body.keys()) {
        if (!keys.contains(key)) {
            keys.append(key);
        }
    }
    QByteArray text("{");
    for (const QString& key : keys) {
        if (text.size() > 1) {
            text += ',';
        }
        text += encode(key) + ':' + encode(body.value(key));
    }
    return text + '}';
}

QJsonObject unwrapStrict(const QByteArray& body)
{
    const QJsonValue decoded = decodeBody(body);
    if (decoded.isObject()) {
        const QJsonObject object = decoded.toObject();
        if (object.contains(u"data") && object.contains(u"success") && !object.value(u"data").isObject()) {
            throw FormatException(QStringLiteral("the answer's \"data\" is not an object"));
        }
    }
    return BackendApiClient::_unwrapResponse(decoded);
}

} // namespace

BackendApiClient::BackendApiClient()
    : BackendApiClient(AppConfig::backendUrl(), sharedNetworkAccessManager(), PlatformStorage::create())
{
}

BackendApiClient::BackendApiClient(
    QString baseUrl, std::shared_ptr<QNetworkAccessManager> nam, std::unique_ptr<Keychain> keychain, QObject* parent)
    : QObject(parent)
    , m_baseUrl(std::move(baseUrl))
    , m_nam(std::move(nam))
    , m_storage(std::make_unique<SecureStorage>(std::move(keychain)))
{
    while (m_baseUrl.endsWith(QLatin1Char('/'))) {
        m_baseUrl.chop(1);
    }
    m_origin = originOf(m_baseUrl);
}

BackendApiClient::~BackendApiClient() = default;

// --- session ---------------------------------------------------------------------------------

QCoro::Task<> BackendApiClient::writeKey(QStringView key, QString value)
{
    const QString name = key.toString();
    co_await m_storage->writeSecureData(name, std::move(value));
}

QCoro::Task<> BackendApiClient::removeKey(QStringView key)
{
    const QString name = key.toString();
    co_await m_storage->deleteSecureData(name);
}

QCoro::Task<std::optional<QString>> BackendApiClient::readKey(QStringView key)
{
    const QString name = key.toString();
    co_return co_await m_storage->readSecureData(name);
}

QCoro::Task<bool> BackendApiClient::storedSessionIsOurs()
{
    const std::optional<QString> origin = co_await readKey(keys::kSessionOrigin);
    co_return origin.has_value() && !m_origin.isEmpty() && *origin == m_origin;
}

QCoro::Task<> BackendApiClient::saveTokens(QString accessToken, QString refreshToken, std::optional<QString> email,
    std::optional<QString> name, std::optional<QString> role)
{
    ++m_tokenGeneration;
    m_accessToken = accessToken;
    m_refreshToken = refreshToken;
    // Without an origin the entries count as nobody's: an interrupted write never hands one
    // server's tokens to another.
    co_await removeKey(keys::kSessionOrigin);
    co_await writeKey(keys::kAccessToken, accessToken);
    co_await writeKey(keys::kRefreshToken, refreshToken);
    co_await writeKey(keys::kSessionOrigin, m_origin);
    if (email) {
        co_await writeKey(keys::kUserEmail, *email);
    }
    if (role) {
        co_await writeKey(keys::kUserRole, *role);
    }
    if (name) {
        co_await writeKey(keys::kUserName, *name);
    }
}

QCoro::Task<> BackendApiClient::loadTokens()
{
    // A sign-in, renewal or sign-out while the store is read (a slow keychain) is newer than
    // what the reads return: it is kept.
    const quint64 generation = m_tokenGeneration;
    if (!co_await storedSessionIsOurs()) {
        // Another server's session is never sent here; its entries stay for that server.
        if (generation == m_tokenGeneration) {
            m_accessToken.reset();
            m_refreshToken.reset();
        }
        logDebug(kTag, QStringLiteral("No stored session for ") + m_origin);
        co_return;
    }
    const std::optional<QString> accessToken = co_await readKey(keys::kAccessToken);
    const std::optional<QString> refreshToken = co_await readKey(keys::kRefreshToken);
    if (generation == m_tokenGeneration) {
        m_accessToken = accessToken;
        m_refreshToken = refreshToken;
    }
}

QCoro::Task<> BackendApiClient::clearTokens()
{
    ++m_tokenGeneration;
    m_accessToken.reset();
    m_refreshToken.reset();
    const std::optional<QString> origin = co_await readKey(keys::kSessionOrigin);
    if (origin && *origin != m_origin) {
        co_return; // another server's session: not ours to remove
    }
    co_await removeKey(keys::kSessionOrigin);
    co_await removeKey(keys::kAccessToken);
    co_await removeKey(keys::kRefreshToken);
    co_await removeKey(keys::kUserEmail);
    co_await removeKey(keys::kUserRole);
    co_await removeKey(keys::kUserName);
    co_await removeKey(keys::kUserCompany);
}

QCoro::Task<> BackendApiClient::refreshAccessToken(QDeadlineTimer deadline)
{
    if (!m_refreshToken) {
        throw AppException(QStringLiteral("No refresh token available"));
    }
    QNetworkRequest request(QUrl(m_baseUrl + QStringLiteral("/api/auth/token/refresh")));
    keepRedirectsOnTheServer(request);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    QJsonObject payload;
    payload.insert(QStringLiteral("refreshToken"), *m_refreshToken);
    const QByteArray body = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    const QByteArray method = QByteArrayLiteral("POST");
    const HttpRequestOptions options{withinDeadline(kRefreshTimeoutMs, deadline), 0};
    logDebug(kTag, QStringLiteral("Renewing the access token"));
    const HttpResponse response = co_await sendHttpRequest(m_nam.get(), request, method, body, options);
    const QJsonObject answer = json::parseObject(response.body);
    const QString accessToken = json::requireString(answer, u"accessToken");
    const QJsonValue refreshToken = answer.value(u"refreshToken");
    if (!refreshToken.isUndefined() && !refreshToken.isNull() && !refreshToken.isString()) {
        throw FormatException(QStringLiteral("expected text \"refreshToken\" in the answer"));
    }
    ++m_tokenGeneration;
    m_accessToken = accessToken;
    if (refreshToken.isString()) {
        m_refreshToken = refreshToken.toString();
    }
    co_await writeKey(keys::kAccessToken, accessToken);
    if (refreshToken.isString()) {
        co_await writeKey(keys::kRefreshToken, refreshToken.toString());
    }
    logDebug(kTag, QStringLiteral("Access token renewed"));
}

QCoro::Task<StoredUserInfo> BackendApiClient::getStoredUserInfo()
{
    StoredUserInfo info;
    info.name = co_await readKey(keys::kUserName);
    info.email = co_await readKey(keys::kUserEmail);
    info.role = co_await readKey(keys::kUserRole);
    info.company = co_await readKey(keys::kUserCompany);
    co_return info;
}

QCoro::Task<std::optional<QString>> BackendApiClient::getRememberedEmail()
{
    // The e-mail remembered on another server is not offered here (it outlives the session, so it
    // records its own origin).
    const std::optional<QString> origin = co_await readKey(keys::kRememberOrigin);
    if (origin && *origin != m_origin) {
        co_return std::nullopt;
    }
    const std::optional<QString> enabled = co_await readKey(keys::kRememberMeEnabled);
    if (!enabled || *enabled != QLatin1String("true")) {
        co_return std::nullopt;
    }
    co_return co_await readKey(keys::kRememberEmail);
}

QCoro::Task<> BackendApiClient::clearRememberedCredentials()
{
    co_await removeKey(keys::kRememberEmail);
    co_await removeKey(keys::kRememberMeEnabled);
    co_await removeKey(keys::kRememberOrigin);
    co_await removeKey(keys::kRememberPassword);
    co_await removeKey(keys::kRememberExpiry);
}

QCoro::Task<> BackendApiClient::logout()
{
    std::exception_ptr failure;
    try {
        Call call{"POST", QStringLiteral("/api/auth/logout")};
        co_await send(std::move(call));
    } catch (...) {
        failure = std::current_exception();
    }
    co_await clearTokens();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QJsonObject BackendApiClient::_unwrapResponse(const QJsonValue& body)
{
    if (!body.isObject()) {
        return {};
    }
    const QJsonObject object = body.toObject();
    if (object.contains(u"data") && object.contains(u"success")) {
        return object.value(u"data").toObject();
    }
    return object;
}

// --- the two paths ---------------------------------------------------------------------------

int BackendApiClient::withinDeadline(int limitMs, const QDeadlineTimer& deadline)
{
    if (deadline.isForever()) {
        return limitMs;
    }
    const qint64 remainingMs = deadline.remainingTime();
    if (remainingMs <= 0) {
        throw HttpError(HttpError::Kind::Timeout, QStringLiteral("Request timed out"));
    }
    return int(std::min<qint64>(limitMs, remainingMs));
}

int BackendApiClient::timeLimitMs(int limitMs, qsizetype bodyBytes)
{
    const qint64 sendingMs = qint64(bodyBytes) * 1000 / kSlowestUploadBytesPerSecond;
    return int(std::min<qint64>(qint64(limitMs) + sendingMs, std::numeric_limits<int>::max()));
}

QNetworkRequest BackendApiClient::buildRequest(const Call& call) const
{
    QUrl url(m_baseUrl + call.path);
    if (!call.query.isEmpty()) {
        url.setQuery(call.query);
    }
    QNetworkRequest request(url);
    keepRedirectsOnTheServer(request);
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    if (call.body) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    }
    return request;
}

void BackendApiClient::onRequest(QNetworkRequest& request) const
{
    if (m_accessToken) {
        request.setRawHeader(kAuthorization, bearer(*m_accessToken));
    }
}

QCoro::Task<HttpResponse> BackendApiClient::sendOnce(Call call, QNetworkRequest* sentRequest)
{
    QNetworkRequest request = buildRequest(call);
    onRequest(request);
    if (sentRequest) {
        *sentRequest = request;
    }
    const QByteArray body = call.body ? encodeBody(*call.body, call.bodyKeyOrder) : QByteArray();
    const QByteArray method(call.method);
    // A limit a caller chooses (the start-up steps) bounds the whole request as it is.
    const int limitMs = call.timeoutMs == kRequestTimeoutMs ? timeLimitMs(call.timeoutMs, body.size()) : call.timeoutMs;
    const HttpRequestOptions options{withinDeadline(limitMs, call.deadline), 0};
    co_return co_await sendHttpRequest(m_nam.get(), request, method, body, options);
}

QCoro::Task<HttpResponse> BackendApiClient::send(Call call)
{
    QNetworkRequest sent;
    std::optional<HttpError> failure;
    try {
        co_return co_await sendOnce(call, &sent);
    } catch (const HttpError& error) {
        failure = error;
    }
    co_return co_await onError(std::move(call), sent, *failure);
}

QCoro::Task<HttpResponse> BackendApiClient::onError(Call call, QNetworkRequest failedRequest, HttpError failure)
{
    // Failures are handled one at a time: a renewal finishes before the next refused request looks
    // at the token, so requests refused together renew once.
    const FifoLock::Turn turn = co_await m_failureQueue.acquire();
    logDebug(kTag, failure.message());
    if (!failure.hasResponse() || failure.status() != 401 || !m_refreshToken) {
        throw failure;
    }
    const QByteArray sentHeader = failedRequest.rawHeader(kAuthorization);
    if (!sentHeader.isEmpty() && m_accessToken && sentHeader != bearer(*m_accessToken)) {
        logDebug(kTag, QStringLiteral("The token was renewed meanwhile; repeating ") + call.path);
        co_return co_await sendOnce(std::move(call), nullptr);
    }
    std::optional<HttpResponse> repeated;
    try {
        co_await refreshAccessToken(call.deadline);
        repeated = co_await sendOnce(call, nullptr);
    } catch (...) {
        logDebug(kTag, QStringLiteral("Renewal or repetition failed: ") + describeException(std::current_exception()));
    }
    if (repeated) {
        co_return *repeated;
    }
    try {
        co_await clearTokens();
    } catch (...) {
        logDebug(kTag, QStringLiteral("Could not remove the tokens: ") + describeException(std::current_exception()));
    }
    throw failure;
}

QCoro::Task<QJsonObject> BackendApiClient::sendForObject(Call call)
{
    const HttpResponse response = co_await send(std::move(call));
    co_return json::parseObject(response.body);
}

QCoro::Task<> BackendApiClient::storeSignedIn(QJsonObject answer, std::optional<QString> fallbackEmail)
{
    const QString accessToken = json::requireString(answer, u"accessToken");
    const QString refreshToken = json::requireString(answer, u"refreshToken");
    const QJsonObject user = answer.value(u"user").toObject();
    auto text = [&user](QStringView key) -> std::optional<QString> {
        const QJsonValue value = user.value(key);
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    std::optional<QString> email = text(u"email");
    if (!email) {
        email = fallbackEmail;
    }
    const std::optional<QString> name = text(u"name");
    const std::optional<QString> role = text(u"role");
    co_await saveTokens(accessToken, refreshToken, email, name, role);
    // The company the session works for; an answer without one leaves no other company's id behind.
    const QJsonValue companyId = answer.value(u"company").toObject().value(u"id");
    if (companyId.isString() && !companyId.toString().isEmpty()) {
        co_await writeKey(keys::kUserCompany, companyId.toString());
    } else if (companyId.isDouble()) {
        co_await writeKey(keys::kUserCompany, QString::number(companyId.toInteger()));
    } else {
        co_await removeKey(keys::kUserCompany);
    }
}

// --- sign-in ---------------------------------------------------------------------------------

QCoro::Task<QJsonObject> BackendApiClient::login(QString email, QString password, bool rememberMe)
{
    QJsonObject body;
    body.insert(QStringLiteral("email"), email);
    body.insert(QStringLiteral("password"), password);
    if (rememberMe) {
        body.insert(QStringLiteral("rememberMe"), true);
    }
    Call call{"POST", QStringLiteral("/api/auth/login"), {}, body};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    if (json::isTrue(answer, u"requiresTwoFactor")) {
        json::requireString(answer, u"tempToken");
        co_return answer;
    }
    co_await storeSignedIn(answer, email);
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
    const QString accessToken = json::requireString(answer, u"accessToken");
    const QString refreshToken = json::requireString(answer, u"refreshToken");
    co_await saveTokens(accessToken, refreshToken);
    co_return answer;
}

QCoro::Task<QJsonObject> BackendApiClient::handleOAuthCallback(QString code, QString provider, QString state)
{
    QUrlQuery query;
    addEncodedQueryItem(query, QStringLiteral("code"), code);
    addEncodedQueryItem(query, QStringLiteral("state"), state);
    const QString path = QStringLiteral("/api/auth/oauth/") + QString::fromLatin1(QUrl::toPercentEncoding(provider))
        + QStringLiteral("/callback");
    Call call{"GET", path, query};
    const QJsonObject answer = co_await sendForObject(std::move(call));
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
    co_await storeSignedIn(answer, std::nullopt);
    co_return answer;
}

QCoro::Task<QJsonObject> BackendApiClient::getCurrentUser(int timeoutMs, QDeadlineTimer deadline)
{
    Call call{"GET", QStringLiteral("/api/auth/me"), {}, std::nullopt, timeoutMs, deadline};
    co_return co_await sendForObject(std::move(call));
}

QCoro::Task<QJsonArray> BackendApiClient::getOAuthProviders()
{
    Call call{"GET", QStringLiteral("/api/auth/providers")};
    const QJsonObject answer = co_await sendForObject(std::move(call));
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
    co_return co_await sendForObject(std::move(call));
}

QCoro::Task<> BackendApiClient::updateConsent(bool analytics, bool marketing)
{
    QJsonObject body;
    body.insert(QStringLiteral("analytics"), analytics);
    body.insert(QStringLiteral("marketing"), marketing);
    Call call{"PUT", QStringLiteral("/api/auth/consent"), {}, body};
    co_await send(std::move(call));
}

QCoro::Task<QJsonObject> BackendApiClient::exchangeShopifyCode(QString code, QString shop)
{
    QJsonObject body;
    body.insert(QStringLiteral("code"), code);
    body.insert(QStringLiteral("shop"), shop);
    Call call{"POST", QStringLiteral("/api/auth/shopify/direct-exchange"), {}, body};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    json::requireString(answer, u"accessToken");
    json::requireString(answer, u"shopDomain");
    co_return answer;
}

// --- configuration ---------------------------------------------------------------------------

QCoro::Task<QJsonObject> BackendApiClient::getFieldSchema(int timeoutMs, QDeadlineTimer deadline)
{
    Call call{"GET", QStringLiteral("/api/config/fields"), {}, std::nullopt, timeoutMs, deadline};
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
    query.addQueryItem(QStringLiteral("platform"), currentPlatformName());
    Call call{"GET", QStringLiteral("/api/config/app-version"), query};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    const QJsonValue data = answer.value(u"data");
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
    co_return document.isObject() ? document.object().value(u"product") : QJsonValue(QJsonValue::Undefined);
}

QCoro::Task<QJsonArray> BackendApiClient::findProducts(
    std::optional<QString> reference, std::optional<QString> barcode, std::optional<QString> name)
{
    QUrlQuery query;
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
    query.addQueryItem(QStringLiteral("page"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("20"));
    Call call{"GET", QStringLiteral("/api/support/tickets"), query};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    const QJsonValue tickets = answer.value(u"tickets");
    if (tickets.isUndefined() || tickets.isNull()) {
        co_return QJsonArray();
    }
    co_return json::requireArray(answer, u"tickets");
}

QCoro::Task<std::optional<QJsonObject>> BackendApiClient::getTicket(QString id)
{
    const QString path = QStringLiteral("/api/support/tickets/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    Call call{"GET", path};
    const QJsonObject answer = co_await sendForObject(std::move(call));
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
    call.bodyKeyOrder = {QStringLiteral("category"), QStringLiteral("priority"), QStringLiteral("subject"),
        QStringLiteral("message"), QStringLiteral("source")};
    co_await send(std::move(call));
}

QCoro::Task<> BackendApiClient::replyToTicket(QString message, QString id)
{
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
    body.insert(QStringLiteral("errors"), reports);
    Call call{"POST", QStringLiteral("/api/error-reports"), {}, body};
    co_await send(std::move(call));
}

} // namespace quiverly
