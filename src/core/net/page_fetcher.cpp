/*
 * Downloads one address with GET under a timer for the whole request and a cap on the body, and
 * sends it only to targets and redirects that redirect_rules allows. fetch() first judges an
 * address the page chose with refusal(), which may look the host up through addressesOf() within
 * the timeout. It then sends the request with a user-verified redirect policy, and
 * verifyRedirects() either emits redirectAllowed() or aborts. A Watch shared by every lambda
 * records which of the refusal, the timer or the size cap aborted the reply. After the wait the
 * outcome is read from the Watch first, then from the reply's error, then from its body.
 */
#include "net/page_fetcher.h"

#include "net/redirect_rules.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QFuture>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace quiverly
{

namespace
{

// Disconnects every signal of the reply before deferring its deletion, so no lambda connected in
// fetch(), which captures the raw pointer and the Watch, runs once fetch() has returned.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        if (reply) {
            reply->disconnect();
            reply->deleteLater();
        }
    }
};

// Held through a shared_ptr by fetch() and the lambdas, so that after an abort fetch() can tell
// which of them aborted; fetch() checks the refused redirect first, then timedOut, then tooLarge.
struct Watch {
    bool timedOut = false;
    bool tooLarge = false;
    // The redirect target that was refused (empty when none was).
    QUrl refusedRedirect;
};

// The target is recorded before the abort, so the refusal is reported rather than the generic
// abort error the reply carries afterwards.
void refuse(QNetworkReply* reply, Watch& watch, const QUrl& target)
{
    watch.refusedRedirect = target;
    reply->abort();
}

// Follows a redirect only where the rules allow: the copied address's host, or a public address (a
// name is looked up first, and followed only when all its addresses are public).
void verifyRedirects(QNetworkReply* reply, const QUrl& copied, const QUrl& asked, const std::shared_ptr<Watch>& watch)
{
    // The reply is the slot's context, so the slot goes with the reply. The target is resolved
    // against the reply's current address because a Location header may be relative: a bare path
    // becomes an absolute address on the current host.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, copied, asked, watch](const QUrl& target) {
        const QUrl absolute = reply->url().resolved(target);
        switch (redirects::judge(copied, asked, absolute)) {
        case redirects::Verdict::follow:
            // Under the user-verified policy the reply waits until redirectAllowed() is emitted;
            // without it or an abort, the request would sit until the whole-request timer fired.
            Q_EMIT reply->redirectAllowed();
            return;
        case redirects::Verdict::refuse:
            refuse(reply, *watch, absolute);
            return;
        case redirects::Verdict::resolve:
            // The look-up also has the reply as its context, so its callback is dropped if the
            // reply goes first. While the name is looked up the redirect waits, and that time
            // counts against the whole-request timer.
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

// The promise that two racing callbacks, the timer and the host look-up, compete to complete; done
// lets only the first one fill it.
struct Lookup {
    QPromise<QList<QHostAddress>> promise;
    bool done = false;
};

void finishLookup(Lookup& lookup, const QList<QHostAddress>& addresses)
{
    // Whichever callback comes second returns here, so the promise never receives a second result
    // or a second finish().
    if (std::exchange(lookup.done, true)) {
        return;
    }
    lookup.promise.addResult(addresses);
    lookup.promise.finish();
}

// The addresses of `host`; none when the look-up fails or takes longer than `timeout`.
QCoro::Task<QList<QHostAddress>> addressesOf(QString host, std::chrono::milliseconds timeout)
{
    // Shared by both lambdas, so the promise stays alive until the later callback has run, even
    // after this coroutine has returned.
    auto lookup = std::make_shared<Lookup>();
    QFuture<QList<QHostAddress>> future = lookup->promise.future();
    lookup->promise.start();
    // The application object is the context, so both callbacks run whether or not any reply still
    // exists; a late answer from the look-up only reaches the early return in finishLookup().
    QObject* context = QCoreApplication::instance();
    QTimer::singleShot(timeout, context, [lookup] { finishLookup(*lookup, {}); });
    QHostInfo::lookupHost(host, context, [lookup](const QHostInfo& info) { finishLookup(*lookup, info.addresses()); });
    // A failed or timed-out look-up yields an empty list, which allPublic() treats as not public,
    // so the caller refuses the address.
    co_return co_await future;
}

// Why the application may not ask `address` in an extraction of `copied`; empty when it may.
QCoro::Task<QString> refusal(QUrl copied, QUrl address, std::chrono::milliseconds timeout)
{
    // Judged with judgeTarget() and not judge(): a first request has no earlier address, so the
    // https downgrade rule does not apply.
    switch (redirects::judgeTarget(copied, address)) {
    case redirects::Verdict::follow:
        co_return QString();
    case redirects::Verdict::refuse:
        break;
    case redirects::Verdict::resolve:
        if (redirects::allPublic(co_await addressesOf(address.host(), timeout))) {
            co_return QString();
        }
        break;
    }
    // The message shows only scheme, host and port; user info, path and query are left out.
    co_return QStringLiteral("request to %1 refused: not a public address")
        .arg(address.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemovePath));
}

} // namespace

QCoro::Task<FetchedBody> PageFetcher::fetch(QNetworkAccessManager* network, QNetworkRequest request,
    std::chrono::milliseconds timeout, qint64 maxBytes, std::optional<QUrl> copied)
{
    FetchedBody result;
    // A null manager fails at once as a network failure and nothing is sent.
    if (!network) {
        result.failure = FetchedBody::Failure::network;
        result.errorText = QStringLiteral("no network access");
        co_return result;
    }
    // With no separate copied address the request's own address counts as copied, so its host is
    // always followed and the first request needs no judging.
    if (!copied) {
        copied = request.url();
    } else {
        // An address the page chose obeys the rule on its first request too, not only on redirects.
        // The look-up counts towards the request's time.
        QElapsedTimer judging;
        judging.start();
        const QString refused = co_await refusal(*copied, request.url(), timeout);
        if (!refused.isEmpty()) {
            result.failure = FetchedBody::Failure::network;
            result.errorText = refused;
            co_return result;
        }
        // The time spent judging is taken from the budget, but at least 1 ms is left: for example,
        // a 5000 ms timeout with a 4800 ms look-up leaves 200 ms, and a look-up that took 5003 ms
        // leaves 1 ms.
        timeout = std::max(std::chrono::milliseconds(1), timeout - std::chrono::milliseconds(judging.elapsed()));
    }
    // Pages and pictures carry no credential, but a redirect must not lead into the user's network.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // Owned here: ReplyDeleter disposes of the reply on every path out of fetch().
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(network->get(request));
    auto watch = std::make_shared<Watch>();
    QNetworkReply* raw = reply.get();
    // Connected right after the reply is made and before the coroutine first suspends, so the
    // first redirect is already watched.
    verifyRedirects(raw, *copied, request.url(), watch);

    // The transfer timeout only measures inactivity; the whole request gets its own timer.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, raw, [raw, watch] {
        watch->timedOut = true;
        raw->abort();
    });
    // Looks at both the announced Content-Length and what is buffered so far. With a 1 MiB cap, a
    // header announcing 5 MiB aborts before any body arrives, and an answer with no length aborts
    // once more than 1 MiB is buffered. The tooLarge check makes later calls after the abort do
    // nothing.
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
    // Started only after every connection is made; the timer covers redirects, look-ups for them
    // and slow bodies alike.
    timer.start(timeout);

    // A reply that has already ended is not awaited. The wait has no limit of its own: the timer's
    // abort is what ends an answer that is too slow.
    if (raw->isRunning()) {
        co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(-1));
    }
    timer.stop();

    // Status and content type are read whatever the outcome, so a failed result may still carry
    // them.
    result.status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = raw->rawHeader("content-type");
    // Each abort leaves an error on the reply, so the Watch's reasons are checked before the
    // reply's own error.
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
        // Catches what arrived after the last readyRead check, such as the final bytes delivered
        // together with finished.
        if (result.body.size() > maxBytes) {
            result.failure = FetchedBody::Failure::tooLarge;
            result.errorText = QStringLiteral("answer larger than %1 bytes").arg(maxBytes);
            result.body.clear();
        }
    }
    co_return result;
}

} // namespace quiverly
