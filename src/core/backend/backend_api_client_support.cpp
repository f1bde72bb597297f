#include "backend/backend_api_client.h"

#include "backend/backend_api_client_p.h"
#include "common/json_fields.h"

#include <QUrl>

namespace quiverly
{

using namespace backend_detail;

// --- support ----------------------------------------------------------------------------------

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

} // namespace quiverly
