/*
 * Keeps the signed-in session of BackendApiClient: tokens are held in memory and in secure
 * storage, and tagged with the server origin they belong to. It also handles renewal, sign-out and
 * the remembered e-mail. Two counters coordinate overlapping coroutines. m_tokenGeneration lets
 * loadTokens drop what it read if a save, renewal or clear happened meanwhile. m_accountEpoch,
 * raised through beginAccount, marks each account change so that requireEpoch stops a renewal
 * answered for an earlier account. Every storage access goes through writeKey, readKey and
 * removeKey.
 */
#include "backend/backend_api_client.h"

#include "backend/backend_api_client_p.h"
#include "base/app_config.h"
#include "base/log.h"
#include "base/platform_info.h"
#include "base/url_utils.h"
#include "common/json_fields.h"
#include "net/network_access.h"
#include "net/network_client.h"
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

// --- session ---------------------------------------------------------------------------------

QCoro::Task<> BackendApiClient::writeKey(QStringView key, QString value)
{
    // The key is copied into an owned QString before the first suspension, because a QStringView
    // parameter refers to the caller's text, which need not live until the coroutine resumes.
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
    // An empty m_origin never matches, so with no configured origin no stored session is taken as
    // this server's.
    co_return origin.has_value() && !m_origin.isEmpty() && *origin == m_origin;
}

QCoro::Task<> BackendApiClient::saveTokens(QString accessToken, QString refreshToken, std::optional<QString> email,
    std::optional<QString> name, std::optional<QString> role)
{
    // Raising the generation first makes any loadTokens still waiting on the store discard its
    // older reads.
    ++m_tokenGeneration;
    beginAccount();
    m_accessToken = accessToken;
    m_refreshToken = refreshToken;
    // Without an origin the entries count as nobody's: an interrupted write never hands one
    // server's tokens to another.
    co_await removeKey(keys::kSessionOrigin);
    co_await writeKey(keys::kAccessToken, accessToken);
    co_await writeKey(keys::kRefreshToken, refreshToken);
    co_await writeKey(keys::kSessionOrigin, m_origin);
    // An absent e-mail, role or name is not written, so a value stored earlier under that key
    // stays.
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
        qCDebug(lcBackend).noquote() << QStringLiteral("No stored session for ") + m_origin;
        co_return;
    }
    const std::optional<QString> accessToken = co_await readKey(keys::kAccessToken);
    const std::optional<QString> refreshToken = co_await readKey(keys::kRefreshToken);
    // Example: the generation is 5 when loading starts; a saveTokens during the reads makes it 6,
    // so the values read here are dropped and the newer tokens stay.
    if (generation == m_tokenGeneration) {
        m_accessToken = accessToken;
        m_refreshToken = refreshToken;
    }
}

void BackendApiClient::beginAccount()
{
    // Each account change gets a new epoch number, announced through accountChanged with that
    // number.
    ++m_accountEpoch;
    Q_EMIT accountChanged(m_accountEpoch);
}

QCoro::Task<> BackendApiClient::clearTokens()
{
    ++m_tokenGeneration;
    m_accessToken.reset();
    m_refreshToken.reset();
    // Calls of the account still under way are not aborted here (a sign-in screen's own requests
    // may be among them); each ends as cancelled when it would be sent or repeated in another epoch.
    beginAccount();
    // The in-memory session is dropped in every case above; only the removal from storage depends
    // on whose session is stored.
    const std::optional<QString> origin = co_await readKey(keys::kSessionOrigin);
    // A missing origin entry does not stop the removal, so entries owned by nobody, such as those
    // left by an interrupted saveTokens, are deleted too.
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
    // The body carries the refresh token: no redirect is followed.
    const HttpRequestOptions options{withinDeadline(kRefreshTimeoutMs, deadline), 0, true};
    qCDebug(lcBackend).noquote() << QStringLiteral("Renewing the access token");
    // The epoch is taken before the request so that requireEpoch can tell whether the account
    // changed during the wait.
    const quint64 epoch = m_accountEpoch;
    const HttpResponse response = co_await m_network->send(request, method, body, options);
    // A renewal answered after its account went is not taken for the next one.
    requireEpoch(epoch);
    const QJsonObject answer = json::parseObject(response.body);
    const QString accessToken = json::requireString(answer, u"accessToken");
    const QJsonValue refreshToken = answer.value(u"refreshToken");
    // A refresh token that is absent or null is accepted and the current one is kept; any other
    // non-text value makes the answer malformed.
    if (!refreshToken.isUndefined() && !refreshToken.isNull() && !refreshToken.isString()) {
        throw FormatException(QStringLiteral("expected text \"refreshToken\" in the answer"));
    }
    // The generation is raised so that a loadTokens running concurrently does not overwrite the
    // renewed tokens with what it read.
    ++m_tokenGeneration;
    m_accessToken = accessToken;
    if (refreshToken.isString()) {
        m_refreshToken = refreshToken.toString();
    }
    // Memory is updated before storage, so requests made while the writes are pending already use
    // the new token.
    co_await writeKey(keys::kAccessToken, accessToken);
    if (refreshToken.isString()) {
        co_await writeKey(keys::kRefreshToken, refreshToken.toString());
    }
    qCDebug(lcBackend).noquote() << QStringLiteral("Access token renewed");
}

QCoro::Task<StoredUserInfo> BackendApiClient::getStoredUserInfo()
{
    StoredUserInfo info;
    // Each entry is read separately; an absent entry leaves its field an empty optional.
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
    // A missing remember origin is accepted; only an origin naming another server hides the
    // e-mail.
    if (origin && *origin != m_origin) {
        co_return std::nullopt;
    }
    const std::optional<QString> enabled = co_await readKey(keys::kRememberMeEnabled);
    // Only the exact text "true" enables the remembered e-mail.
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
    // A failure of the sign-out request is held rather than thrown, so the local tokens are
    // cleared in every case; the failure is rethrown afterwards.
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
    // An array or null body gives an empty object.
    if (!body.isObject()) {
        return {};
    }
    const QJsonObject object = body.toObject();
    // Unwrapping needs both "data" and "success". Example: {"success":true,"data":{"id":1}} gives
    // {"id":1}, while {"data":{"id":1}} alone is returned whole. A non-object "data" becomes an
    // empty object through toObject.
    if (object.contains(u"data") && object.contains(u"success")) {
        return object.value(u"data").toObject();
    }
    return object;
}

} // namespace quiverly
