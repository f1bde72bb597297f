/*
 * Sends support-ticket and feedback calls of BackendApiClient. Each one builds a Call with a path,
 * an optional query and a JSON body, and passes it to send or sendForObject. The two ticket
 * readers turn the unwrapped answer into SupportTicket values. Ids placed in a path are
 * percent-encoded first.
 */
#include "backend/backend_api_client.h"

#include "backend/backend_api_client_p.h"
#include "common/json_fields.h"

#include <QUrl>

namespace quiverly
{

using namespace backend_detail;

// --- support ----------------------------------------------------------------------------------

QCoro::Task<QList<SupportTicket>> BackendApiClient::getTickets(std::optional<QString> status)
{
    QUrlQuery query;
    if (status) {
        addEncodedQueryItem(query, QStringLiteral("status"), *status);
    }
    // Only the first page, of at most 20 tickets, is requested.
    query.addQueryItem(QStringLiteral("page"), QStringLiteral("1"));
    query.addQueryItem(QStringLiteral("limit"), QStringLiteral("20"));
    Call call{"GET", QStringLiteral("/api/support/tickets"), query};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    QList<SupportTicket> tickets;
    const QJsonValue list = answer.value(u"tickets");
    // A missing or null list reads as no tickets rather than as a malformed answer.
    if (list.isUndefined() || list.isNull()) {
        co_return tickets;
    }
    for (const QJsonValue& entry : json::requireArray(answer, u"tickets")) {
        // A single entry that is not an object fails the whole list.
        if (!entry.isObject()) {
            throw FormatException(QStringLiteral("a ticket is not an object"));
        }
        tickets.append(SupportTicket::fromJson(entry.toObject()));
    }
    co_return tickets;
}

QCoro::Task<std::optional<SupportTicket>> BackendApiClient::getTicket(QString id)
{
    // Percent-encoding keeps a "/" or "?" in the id inside one path segment.
    const QString path = QStringLiteral("/api/support/tickets/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
    Call call{"GET", path};
    const QJsonObject answer = co_await sendForObject(std::move(call));
    const std::optional<QJsonObject> ticket = json::optionalObject(answer, u"ticket");
    // An answer without a ticket object gives nullopt rather than an error.
    if (!ticket) {
        co_return std::nullopt;
    }
    co_return SupportTicket::fromJson(*ticket);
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
    // QJsonObject keeps its keys sorted, so the order the members should be written in is given
    // separately.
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
    // An empty message is left out of the body entirely rather than sent as "".
    if (!message.isEmpty()) {
        body.insert(QStringLiteral("message"), message);
    }
    body.insert(QStringLiteral("source"), QStringLiteral("desktop"));
    Call call{"POST", QStringLiteral("/api/feedback"), {}, body};
    call.bodyKeyOrder = {QStringLiteral("rating"), QStringLiteral("message"), QStringLiteral("source")};
    co_await send(std::move(call));
}

} // namespace quiverly
