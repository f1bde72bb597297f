#include "net/network_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace quiverly
{

NetworkClient::NetworkClient(std::shared_ptr<QNetworkAccessManager> manager, QObject* parent)
    : QObject(parent)
    , m_manager(std::move(manager))
{
    if (!m_manager) {
        m_manager = std::make_shared<QNetworkAccessManager>();
        m_manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    }
}

NetworkClient::~NetworkClient()
{
    cancelAll();
}

QCoro::Task<HttpResponse> NetworkClient::send(
    QNetworkRequest request, QByteArray method, QByteArray body, HttpRequestOptions options)
{
    // Not a coroutine of this object: the returned task may outlive the client, and then only
    // learns that its request was cancelled.
    auto onSent = [client = QPointer<NetworkClient>(this)](QNetworkReply* reply) {
        if (client) {
            client->adopt(reply);
        }
    };
    // QNetworkRequest has no move constructor in Qt 6.4: it is copied (its data is shared).
    return sendHttpRequest(m_manager.get(), request, std::move(method), std::move(body), options, std::move(onSent));
}

void NetworkClient::adopt(QNetworkReply* reply)
{
    m_pending.append(QPointer<QNetworkReply>(reply));
    connect(reply, &QNetworkReply::finished, this, [this, watched = QPointer<QNetworkReply>(reply)] {
        m_pending.removeIf(
            [&watched](const QPointer<QNetworkReply>& pending) { return !pending || pending == watched; });
    });
}

void NetworkClient::cancelAll()
{
    // Aborting resumes the callers, which may send again: only what was pending now is aborted.
    const QList<QPointer<QNetworkReply>> pending = std::exchange(m_pending, {});
    for (const QPointer<QNetworkReply>& reply : pending) {
        if (reply && !reply->isFinished()) {
            reply->abort();
        }
    }
}

qsizetype NetworkClient::pendingCount() const
{
    qsizetype count = 0;
    for (const QPointer<QNetworkReply>& reply : m_pending) {
        if (reply && !reply->isFinished()) {
            ++count;
        }
    }
    return count;
}

} // namespace quiverly
