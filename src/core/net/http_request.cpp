#include "net/http_request.h"

#include "net/reply_watch.h"

#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace quiverly
{

namespace
{

HttpError::Kind kindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        return HttpError::Kind::Timeout;
    case QNetworkReply::OperationCanceledError:
        return HttpError::Kind::Cancelled;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpError::Kind::Certificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return HttpError::Kind::Connection;
    default:
        return HttpError::Kind::Other;
    }
}

// Aborting from inside a signal of the timer or the reply would resume the awaiting coroutine
// while that signal is still being emitted; a queued abort runs from the event loop instead. The
// reply may be gone already: its network access manager deletes it when it is itself deleted.
void abortLater(const QPointer<QNetworkReply>& reply)
{
    if (reply) {
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
}

// No credential is carried to another origin: same-origin redirects at most, none with a secret in
// the body. A request may only ask for something stricter.
QNetworkRequest::RedirectPolicy redirectPolicyFor(const QNetworkRequest& request, const HttpRequestOptions& options)
{
    if (options.bodyCarriesSecret) {
        return QNetworkRequest::ManualRedirectPolicy;
    }
    const QVariant asked = request.attribute(QNetworkRequest::RedirectPolicyAttribute);
    if (asked.isValid() && asked.toInt() == QNetworkRequest::ManualRedirectPolicy) {
        return QNetworkRequest::ManualRedirectPolicy;
    }
    return QNetworkRequest::SameOriginRedirectPolicy;
}

} // namespace

ReplyWatch::ReplyWatch(QNetworkReply* reply)
{
    connect(reply, &QNetworkReply::finished, this, &ReplyWatch::ended);
    // A reply deleted unfinished (with its manager) never emits finished: its deletion ends the
    // wait instead, and counts as a cancellation.
    connect(reply, &QObject::destroyed, this, [this] {
        m_deleted = true;
        Q_EMIT ended();
    });
}

QCoro::Task<HttpResponse> sendHttpRequest(QNetworkAccessManager* nam, QNetworkRequest request, QByteArray method,
    QByteArray body, HttpRequestOptions options, std::function<void(QNetworkReply*)> onSent)
{
    const QString what = QString::fromLatin1(method) + QLatin1Char(' ') + request.url().path();
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirectPolicyFor(request, options));
    const qint64 maxBytes = options.maxBodyBytes > 0 ? options.maxBodyBytes : kDefaultMaxBodyBytes;

    QNetworkReply* raw = body.isEmpty() && (method == "GET" || method == "DELETE")
        ? nam->sendCustomRequest(request, method)
        : nam->sendCustomRequest(request, method, body);
    const QPointer<QNetworkReply> alive(raw);
    const auto deleteLater = [](QNetworkReply* r) {
        if (r) {
            r->deleteLater();
        }
    };
    // Held through a guarded pointer: the manager may delete the reply first.
    std::unique_ptr<QNetworkReply, decltype(deleteLater)> reply(raw, deleteLater);
    ReplyWatch watch(raw);
    if (onSent) {
        onSent(raw);
    }

    // The guard owns every connection below, so none outlives this frame.
    QObject guard;
    bool timedOut = false;
    bool tooLarge = false;
    QTimer timer;
    if (options.timeoutMs > 0) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &guard, [&timedOut, watched = QPointer<QNetworkReply>(raw)] {
            timedOut = true;
            abortLater(watched);
        });
        timer.start(options.timeoutMs);
    }
    // The guard is the context: the connection ends with this frame, so the reference it captures
    // cannot outlive what it names.
    QObject::connect(raw, &QNetworkReply::downloadProgress, &guard,
        [&tooLarge, raw, maxBytes](qint64 received, qint64) { // clazy:exclude=lambda-in-connect
            if (received > maxBytes && !tooLarge) {
                tooLarge = true;
                abortLater(raw);
            }
        });

    if (!raw->isFinished()) {
        co_await qCoro(&watch, &ReplyWatch::ended);
    }
    timer.stop();
    if (watch.deleted() || !alive) {
        (void)reply.release();
        throw HttpError(HttpError::Kind::Cancelled, what + QStringLiteral(" was cancelled"));
    }

    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray data = raw->isOpen() ? raw->readAll() : QByteArray();

    if (timedOut) {
        throw HttpError(HttpError::Kind::Timeout,
            QStringLiteral("%1 timed out after %2 s").arg(what).arg(options.timeoutMs / 1000.0));
    }
    if (tooLarge || data.size() > maxBytes) {
        throw HttpError(HttpError::Kind::BadResponse, what + QStringLiteral(": answer too large"), status);
    }
    if (status != 0 && (status < 200 || status > 299)) {
        throw HttpError(HttpError::Kind::BadResponse,
            QStringLiteral("%1 answered with status %2").arg(what).arg(status), status, data);
    }
    if (raw->error() != QNetworkReply::NoError) {
        throw HttpError(kindOf(raw->error()), what + QStringLiteral(" failed: ") + raw->errorString(), status, data);
    }
    co_return HttpResponse{status, data};
}

} // namespace quiverly
