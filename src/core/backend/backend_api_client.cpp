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

BackendApiClient::BackendApiClient()
    : BackendApiClient(AppConfig::backendUrl(), sharedNetworkAccessManager(), PlatformStorage::create())
{
}

BackendApiClient::BackendApiClient(
    QString baseUrl, std::shared_ptr<QNetworkAccessManager> nam, std::unique_ptr<Keychain> keychain, QObject* parent)
    : QObject(parent)
    , m_baseUrl(std::move(baseUrl))
    , m_network(std::make_unique<NetworkClient>(std::move(nam)))
    , m_storage(std::make_unique<SecureStorage>(std::move(keychain)))
{
    while (m_baseUrl.endsWith(QLatin1Char('/'))) {
        m_baseUrl.chop(1);
    }
    m_origin = originOf(m_baseUrl);
}

BackendApiClient::~BackendApiClient()
{
    // Callers awaiting a request resume now, while every member is still there.
    m_network->cancelAll();
}

void BackendApiClient::cancelAll()
{
    m_network->cancelAll();
}

void BackendApiClient::requireEpoch(quint64 epoch) const
{
    if (epoch != m_accountEpoch) {
        throw HttpError(HttpError::Kind::Cancelled, QStringLiteral("The account changed; the request was dropped"));
    }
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
    // A call of an account that is no longer signed in is never sent with the next one's token.
    if (call.epoch) {
        requireEpoch(*call.epoch);
    }
    QNetworkRequest request = buildRequest(call);
    onRequest(request);
    if (sentRequest) {
        *sentRequest = request;
    }
    const QByteArray body = call.body ? encodeBody(*call.body, call.bodyKeyOrder) : QByteArray();
    const QByteArray method(call.method);
    // A limit a caller chooses (the start-up steps) bounds the whole request as it is.
    const int limitMs = call.timeoutMs == kRequestTimeoutMs ? timeLimitMs(call.timeoutMs, body.size()) : call.timeoutMs;
    // Sign-in bodies carry passwords, codes and tokens: they follow no redirect at all.
    const bool bodyCarriesSecret = call.body && call.path.startsWith(u"/api/auth/");
    const HttpRequestOptions options{withinDeadline(limitMs, call.deadline), 0, bodyCarriesSecret};
    co_return co_await m_network->send(request, method, body, options);
}

QCoro::Task<HttpResponse> BackendApiClient::send(Call call)
{
    if (!call.epoch) {
        call.epoch = m_accountEpoch;
    }
    QNetworkRequest sent;
    std::optional<HttpError> failure;
    try {
        co_return co_await sendOnce(call, &sent);
    } catch (const HttpError& error) {
        failure = error;
    }
    if (failure->kind() == HttpError::Kind::Cancelled) {
        throw *failure; // cancelled by its owner: nothing to renew or repeat
    }
    co_return co_await onError(std::move(call), sent, *failure);
}

QCoro::Task<HttpResponse> BackendApiClient::onError(Call call, QNetworkRequest failedRequest, HttpError failure)
{
    // Failures are handled one at a time: a renewal finishes before the next refused request looks
    // at the token, so requests refused together renew once.
    const FifoLock::Turn turn = co_await m_failureQueue.acquire();
    qCDebug(lcBackend).noquote() << failure.message();
    if (!failure.hasResponse() || failure.status() != 401) {
        throw failure;
    }
    // Refused for an account that has gone meanwhile (signed out, expired, another signed in): the
    // call ends here, as cancelled; another account's token never repeats it.
    requireEpoch(*call.epoch);
    if (!m_refreshToken) {
        throw failure;
    }
    const QByteArray sentHeader = failedRequest.rawHeader(kAuthorization);
    if (!sentHeader.isEmpty() && m_accessToken && sentHeader != bearer(*m_accessToken)) {
        qCDebug(lcBackend).noquote() << QStringLiteral("The token was renewed meanwhile; repeating ") + call.path;
        co_return co_await sendOnce(std::move(call), nullptr);
    }
    std::optional<HttpResponse> repeated;
    try {
        co_await refreshAccessToken(call.deadline);
        repeated = co_await sendOnce(call, nullptr);
    } catch (...) {
        qCDebug(lcBackend).noquote() << QStringLiteral("Renewal or repetition failed: ")
                + describeException(std::current_exception());
    }
    if (repeated) {
        co_return *repeated;
    }
    try {
        co_await clearTokens();
    } catch (...) {
        qCDebug(lcBackend).noquote() << QStringLiteral("Could not remove the tokens: ")
                + describeException(std::current_exception());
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

} // namespace quiverly
