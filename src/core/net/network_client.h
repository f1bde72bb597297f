#pragma once

#include "net/http_request.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace quiverly
{

// The requests of one owner (a back-office client, a CRM service, an AI provider). It holds its
// network access manager and every reply it has sent and not yet received: cancelAll(), or the
// client's destruction, aborts them, so each caller awaiting one resumes with HttpError of kind
// Cancelled instead of waiting for an answer that a deleted reply would never give.
//
// Several clients may share one manager (connections are reused); each cancels only its own
// requests, and the manager lives as long as the last client holding it.
class NetworkClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkClient)

public:
    // `manager` may be null: the client then makes a manager of its own, whose redirects stay
    // within the origin asked for.
    explicit NetworkClient(std::shared_ptr<QNetworkAccessManager> manager = nullptr, QObject* parent = nullptr);
    ~NetworkClient() override;

    // As sendHttpRequest(), the request counted as this client's until it ends.
    QCoro::Task<HttpResponse> send(
        QNetworkRequest request, QByteArray method, QByteArray body = {}, HttpRequestOptions options = {});

    // Aborts every request this client has under way; their callers resume with HttpError of kind
    // Cancelled. Requests sent afterwards are not affected.
    void cancelAll();

    // Counts `reply`, sent through manager() by a caller that reads it itself, as this client's:
    // cancelAll() aborts it too.
    void adopt(QNetworkReply* reply);

    // Requests sent and not yet ended.
    qsizetype pendingCount() const;

    QNetworkAccessManager* manager() const { return m_manager.get(); }
    const std::shared_ptr<QNetworkAccessManager>& sharedManager() const { return m_manager; }

private:
    std::shared_ptr<QNetworkAccessManager> m_manager;
    QList<QPointer<QNetworkReply>> m_pending;
};

} // namespace quiverly
