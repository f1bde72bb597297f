#include "net/page_fetcher.h"

#include "net/redirect_rules.h"

#include <QCoroNetworkReply>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace quiverly
{

namespace
{

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        if (reply) {
            reply->disconnect();
            reply->deleteLater();
        }
    }
};

struct Watch {
    bool timedOut = false;
    bool tooLarge = false;
    // The redirect target that was refused (empty when none was).
    QUrl refusedRedirect;
};

void refuse(QNetworkReply* reply, Watch& watch, const QUrl& target)
{
    watch.refusedRedirect = target;
    reply->abort();
}

// Follows a redirect only where the rules allow: the same host, or a public address (a name is
// looked up first, and followed only when all its addresses are public).
void verifyRedirects(QNetworkReply* reply, const QUrl& asked, const std::shared_ptr<Watch>& watch)
{
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, asked, watch](const QUrl& target) {
        const QUrl absolute = reply->url().resolved(target);
        switch (redirects::judge(asked, absolute)) {
        case redirects::Verdict::follow:
            Q_EMIT reply->redirectAllowed();
            return;
        case redirects::Verdict::refuse:
            refuse(reply, *watch, absolute);
            return;
        case redirects::Verdict::resolve:
            QHostInfo::lookupHost(absolute.host(), reply, [reply, watch, absolute](const QHostInfo& info) {
                if (redirects::allPublic(info.addresses())) {
                    Q_EMIT reply->redirectAllowed();
                } else {
                    refuse(reply, *watch, absolute);
                }
            });
            return;
        }
    });
}

} // namespace

QCoro::Task<FetchedBody> PageFetcher::fetch(
    QNetworkAccessManager* network, QNetworkRequest request, std::chrono::milliseconds timeout, qint64 maxBytes)
{
    FetchedBody result;
    if (!network) {
        result.failure = FetchedBody::Failure::network;
        result.errorText = QStringLiteral("no network access");
        co_return result;
    }
    // Pages and pictures carry no credential, but a redirect must not lead into the user's network.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network->get(request));
    auto watch = std::make_shared<Watch>();
    QNetworkReply* raw = reply.get();
    verifyRedirects(raw, request.url(), watch);

    // The transfer timeout only measures inactivity; the whole request gets its own timer.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, raw, [raw, watch] {
        watch->timedOut = true;
        raw->abort();
    });
    const auto checkSize = [raw, watch, maxBytes] {
        if (watch->tooLarge) {
            return;
        }
        const QVariant announced = raw->header(QNetworkRequest::ContentLengthHeader);
        if ((announced.isValid() && announced.toLongLong() > maxBytes) || raw->bytesAvailable() > maxBytes) {
            watch->tooLarge = true;
            raw->abort();
        }
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, checkSize);
    QObject::connect(raw, &QNetworkReply::readyRead, raw, checkSize);
    timer.start(timeout);

    if (raw->isRunning()) {
        co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(-1));
    }
    timer.stop();

    result.status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = raw->rawHeader("content-type");
    if (!watch->refusedRedirect.isEmpty()) {
        result.failure = FetchedBody::Failure::network;
        result.errorText = QStringLiteral("redirect to %1 refused: not a public address")
                               .arg(watch->refusedRedirect.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
    } else if (watch->timedOut) {
        result.failure = FetchedBody::Failure::timeout;
        result.errorText = QStringLiteral("no complete answer within %1 ms").arg(timeout.count());
    } else if (watch->tooLarge) {
        result.failure = FetchedBody::Failure::tooLarge;
        result.errorText = QStringLiteral("answer larger than %1 bytes").arg(maxBytes);
    } else if (raw->error() != QNetworkReply::NoError && result.status == 0) {
        result.failure = FetchedBody::Failure::network;
        result.errorText = raw->errorString();
    } else if (raw->isOpen()) {
        result.body = raw->readAll();
        if (result.body.size() > maxBytes) {
            result.failure = FetchedBody::Failure::tooLarge;
            result.errorText = QStringLiteral("answer larger than %1 bytes").arg(maxBytes);
            result.body.clear();
        }
    }
    co_return result;
}

} // namespace quiverly
