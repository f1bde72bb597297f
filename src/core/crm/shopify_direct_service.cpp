#include "crm/shopify_direct_service.h"

#include "common/json_fields.h"
#include "net/http_error.h"
#include "net/network_client.h"
#include "net/reply_watch.h"
#include "product/product.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace quiverly
{

namespace
{

constexpr int kHttpUnauthorized = 401;
constexpr int kHttpForbidden = 403;
constexpr int kHttpTooManyRequests = 429;
constexpr int kFirstSuccess = 200;
constexpr int kLastSuccess = 299;
constexpr double kLargestExactInteger = 9007199254740992.0;

// What came back from the shop, whatever its status.
struct RawAnswer {
    int status = 0;
    QByteArray body;
    QByteArray retryAfter;
};

// One request with a limit on the whole exchange. Only transport failures (no answer, a time-out,
// an answer beyond the size cap) are raised, as HttpError; any status comes back as an answer.
// The reply is the client's (cancelAll() aborts it); the wait ends when the reply is deleted
// unfinished too (its manager went), as a cancellation. Not a coroutine of the service: it may go
// while the request is under way.
QCoro::Task<RawAnswer> send(
    NetworkClient* client, QNetworkRequest request, QByteArray method, QByteArray payload, int timeoutMs)
{
    const QString what = QString::fromLatin1(method) + QLatin1Char(' ') + request.url().path();
    QNetworkReply* raw = payload.isEmpty() && (method == "GET" || method == "DELETE")
        ? client->manager()->sendCustomRequest(request, method)
        : client->manager()->sendCustomRequest(request, method, payload);
    client->adopt(raw);
    const QPointer<QNetworkReply> alive(raw);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(raw, [](QNetworkReply* r) {
        if (r) {
            r->deleteLater();
        }
    });
    ReplyWatch watch(raw);

    // The guard owns the connections below, so none outlives this frame. Aborts are queued: an
    // abort from inside a signal would resume this coroutine while the signal is still emitted.
    QObject guard;
    bool timedOut = false;
    bool tooLarge = false;
    QTimer timer;
    timer.setSingleShot(true);
    // The reply may be gone by then: its network access manager deletes it when it goes itself.
    QObject::connect(&timer, &QTimer::timeout, &guard, [&timedOut, watched = QPointer<QNetworkReply>(raw)] {
        timedOut = true;
        if (watched) {
            QMetaObject::invokeMethod(watched, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    // The guard is the context of both connections: they end with this frame, so the references
    // they capture cannot outlive what they name.
    QObject::connect(raw, &QNetworkReply::downloadProgress, &guard,
        [&tooLarge, raw](qint64 received, qint64) { // clazy:exclude=lambda-in-connect
            if (received > ShopifyDirectService::kMaxAnswerBytes && !tooLarge) {
                tooLarge = true;
                QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
            }
        });
    timer.start(timeoutMs);
    if (!raw->isFinished()) {
        co_await qCoro(&watch, &ReplyWatch::ended);
    }
    timer.stop();
    if (watch.deleted() || !alive) {
        (void)reply.release();
        throw HttpError(HttpError::Kind::Cancelled, what + QStringLiteral(" was cancelled"));
    }
    if (raw->error() == QNetworkReply::OperationCanceledError && !timedOut && !tooLarge) {
        throw HttpError(HttpError::Kind::Cancelled, what + QStringLiteral(" was cancelled"));
    }

    RawAnswer answer;
    answer.status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = raw->isOpen() ? raw->readAll() : QByteArray();
    answer.retryAfter = raw->rawHeader(QByteArrayLiteral("Retry-After"));
    if (timedOut) {
        throw HttpError(
            HttpError::Kind::Timeout, QStringLiteral("%1 timed out after %2 s").arg(what).arg(timeoutMs / 1000.0));
    }
    if (tooLarge || answer.body.size() > ShopifyDirectService::kMaxAnswerBytes) {
        throw HttpError(HttpError::Kind::BadResponse, what + QStringLiteral(": answer too large"), answer.status);
    }
    if (answer.status == 0) {
        throw HttpError(HttpError::Kind::Connection, what + QStringLiteral(" failed: ") + raw->errorString());
    }
    co_return answer;
}

// A decoded JSON value inside a message: texts as they are, lists in square brackets with ", "
// between the elements, objects as "{key: value, ...}".
QString messageText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue& element : value.toArray()) {
            parts.append(messageText(element));
        }
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QStringList parts;
        for (auto it = object.begin(); it != object.end(); ++it) {
            parts.append(it.key() + QStringLiteral(": ") + messageText(it.value()));
        }
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case QJsonValue::Double:
    case QJsonValue::Bool:
        return valueText(value);
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("null");
}

} // namespace

ShopifyApiException::ShopifyApiException(QString message, std::optional<int> status)
    : AppException(status ? message + QStringLiteral(" (HTTP %1)").arg(*status) : message)
    , m_apiMessage(std::move(message))
    , m_status(status)
{
}

ShopifyDirectService::ShopifyDirectService(
    QString shopDomain, std::shared_ptr<QNetworkAccessManager> network, std::optional<QString> originOverride)
    : m_shopDomain(std::move(shopDomain))
    , m_originOverride(std::move(originOverride))
    , m_network(std::make_unique<NetworkClient>(std::move(network)))
{
}

ShopifyDirectService::~ShopifyDirectService() = default;

void ShopifyDirectService::cancelAll()
{
    m_network->cancelAll();
}

QString ShopifyDirectService::baseUrl() const
{
    const QString origin = m_originOverride ? *m_originOverride : QStringLiteral("https://") + m_shopDomain;
    return origin + QStringLiteral("/admin/api/") + kApiVersion.toString();
}

QCoro::Task<QJsonObject> ShopifyDirectService::_restCall(QString method, QString path, std::optional<QJsonObject> body)
{
    if (!m_accessToken) {
        throw ShopifyApiException(QStringLiteral("Not authenticated. Please login first."));
    }
    // Everything the call needs is copied before the first suspension.
    NetworkClient* const network = m_network.get();
    const QByteArray token = m_accessToken->toUtf8();
    const QString address = baseUrl() + path;
    const int timeoutMs = m_timeoutMs;

    std::exception_ptr failure;
    QJsonObject result;
    try {
        const QString verb = method.toUpper();
        if (verb != u"GET" && verb != u"POST" && verb != u"PUT" && verb != u"DELETE") {
            throw ShopifyApiException(QStringLiteral("Unsupported HTTP method: ") + method);
        }
        QNetworkRequest request{QUrl(address)};
        request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
        request.setRawHeader(QByteArrayLiteral("X-Shopify-Access-Token"), token);
        // A redirect would carry the token to another address: answers are taken as they come.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QByteArray payload;
        if (body && (method == u"POST" || method == u"PUT")) {
            payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
        }
        const RawAnswer answer = co_await send(network, request, verb.toLatin1(), payload, timeoutMs);

        if (answer.status == kHttpTooManyRequests) {
            const QString retryAfter
                = answer.retryAfter.isEmpty() ? QStringLiteral("1") : QString::fromLatin1(answer.retryAfter).trimmed();
            throw ShopifyApiException(
                QStringLiteral("Rate limited. Please retry after ") + retryAfter + QStringLiteral(" seconds."),
                answer.status);
        }
        if (answer.status < kFirstSuccess || answer.status > kLastSuccess) {
            QString message = QStringLiteral("HTTP ") + QString::number(answer.status);
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parseError);
            if (parseError.error == QJsonParseError::NoError && document.isObject()) {
                const QJsonValue errors = document.object().value(u"errors");
                if (errors.isString()) {
                    message = errors.toString();
                } else if (errors.isObject()) {
                    const QJsonObject entries = errors.toObject();
                    QStringList parts;
                    for (auto it = entries.begin(); it != entries.end(); ++it) {
                        parts.append(it.key() + QStringLiteral(": ") + messageText(it.value()));
                    }
                    message = parts.join(QStringLiteral(", "));
                }
            }
            throw ShopifyApiException(message, answer.status);
        }
        const QString text = QString::fromUtf8(answer.body);
        if (text.isEmpty()) {
            result = QJsonObject{{QStringLiteral("success"), true}};
        } else {
            result = json::parseObject(answer.body);
        }
    } catch (const ShopifyApiException&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && isCancellation(failure)) {
        std::rethrow_exception(failure); // stopped by its owner: not a failure of the shop
    }
    if (failure) {
        throw ShopifyApiException(QStringLiteral("API call failed: ") + describeException(failure));
    }
    co_return result;
}

QCoro::Task<bool> ShopifyDirectService::validateCredentials()
{
    const CredentialCheck check = co_await checkCredentials();
    co_return check.isAccepted();
}

QCoro::Task<CredentialCheck> ShopifyDirectService::checkCredentials()
{
    if (!m_accessToken) {
        co_return CredentialCheck::refused();
    }
    try {
        co_await _restCall(QStringLiteral("GET"), QStringLiteral("/shop.json"));
    } catch (const ShopifyApiException& error) {
        // Shopify refuses a token it does not know (401) or one that lost its access (403).
        if (error.status() == kHttpUnauthorized || error.status() == kHttpForbidden) {
            co_return CredentialCheck::refused();
        }
        co_return CredentialCheck::unreachable(error.message());
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (isCancellation(error)) {
            throw; // stopped by its owner: no answer either way
        }
        co_return CredentialCheck::unreachable(describeException(error));
    }
    co_return CredentialCheck::accepted();
}

QCoro::Task<qint64> ShopifyDirectService::createProduct(QJsonObject product)
{
    const QJsonObject body{{QStringLiteral("product"), product}};
    const QJsonObject answer = co_await _restCall(QStringLiteral("POST"), QStringLiteral("/products.json"), body);
    const QJsonValue id = answer.value(u"product").toObject().value(u"id");
    const double number = id.toDouble();
    if (!id.isDouble() || std::trunc(number) != number || std::fabs(number) > kLargestExactInteger) {
        throw ShopifyApiException(QStringLiteral("Invalid response: missing product ID"));
    }
    co_return static_cast<qint64>(number);
}

} // namespace quiverly
