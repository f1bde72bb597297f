// Support of the sandbox back-office: tickets and their conversations, feedback, analytics events
// and error reports.
#include "backoffice_api.h"
#include "backoffice_common.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QSqlQuery>

namespace quiverly::sandbox
{

namespace
{

// Upper bound for the limit query parameter in listTickets; larger requests are clamped down to
// it.
constexpr int kMaxTicketPageSize = 100;
// Categories accepted by createTicket; any other value, including an absent one, is rejected with
// 400.
const QStringList kTicketCategories = {QStringLiteral("general"), QStringLiteral("technical"),
    QStringLiteral("billing"), QStringLiteral("feature_request"), QStringLiteral("bug_report")};
// Statuses accepted as a listTickets filter and by updateTicket; createTicket always starts a
// ticket at open.
const QStringList kTicketStatuses = {QStringLiteral("open"), QStringLiteral("in_progress"),
    QStringLiteral("waiting_customer"), QStringLiteral("resolved"), QStringLiteral("closed")};

} // namespace

// Returns one page of the caller's own tickets, most recently updated first, each expanded through
// ticketJson.
Backoffice::Answer Backoffice::listTickets(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    const QString status = queryValue(request, QStringLiteral("status"));
    if (!status.isEmpty() && !kTicketStatuses.contains(status)) {
        return error(400, QStringLiteral("Unknown ticket status."));
    }
    // A missing or non-numeric page parses to 0 and becomes 1, so pages are numbered from 1.
    const int page = qMax(1, queryValue(request, QStringLiteral("page")).toInt());
    int limit = queryValue(request, QStringLiteral("limit")).toInt();
    // Example: limit absent or -5 gives 20, limit 250 gives 100, and limit 30 stays 30.
    limit = limit <= 0 ? 20 : qMin(limit, kMaxTicketPageSize);
    QSqlQuery query(db());
    // The status clause is spliced into the SQL only when filtering, so the bind values below must
    // follow the placeholder order: user id, optional status, limit, offset.
    const QString filter = status.isEmpty() ? QString() : QStringLiteral(" AND status = ?");
    // id DESC as the second sort key gives tickets that share updated_at a fixed order, so pages
    // don't overlap or skip.
    query.prepare(QStringLiteral("SELECT id FROM tickets WHERE user_id = ?%1 ORDER BY updated_at DESC, id DESC "
                                 "LIMIT ? OFFSET ?")
                      .arg(filter));
    query.addBindValue(user->id);
    if (!status.isEmpty()) {
        query.addBindValue(status);
    }
    query.addBindValue(limit);
    // The offset skips the earlier pages: page 3 with limit 20 skips 40 rows.
    query.addBindValue((page - 1) * limit);
    QJsonArray tickets;
    // A failed query yields an empty tickets array with status 200 rather than an error.
    if (query.exec()) {
        while (query.next()) {
            tickets.append(ticketJson(query.value(0).toLongLong()));
        }
    }
    // Pagination echoes the effective page and limit after clamping, not the raw query values, and
    // carries no total count.
    return json(200,
        QJsonObject{{QStringLiteral("tickets"), tickets},
            {QStringLiteral("pagination"),
                QJsonObject{{QStringLiteral("page"), page}, {QStringLiteral("limit"), limit}}}});
}

Backoffice::Answer Backoffice::getTicket(const QString& id, const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    bool ok = false;
    // A non-numeric id leaves ok false; the query still runs, but the combined check below answers
    // 404.
    const qint64 ticketId = id.toLongLong(&ok);
    QSqlQuery owner(db());
    // Matching on both id and user_id makes another user's ticket look the same as a missing one.
    owner.prepare(QStringLiteral("SELECT id FROM tickets WHERE id = ? AND user_id = ?"));
    owner.addBindValue(ticketId);
    owner.addBindValue(user->id);
    if (!ok || !owner.exec() || !owner.next()) {
        return error(404, QStringLiteral("Ticket not found."));
    }
    return json(200, QJsonObject{{QStringLiteral("ticket"), ticketJson(ticketId)}});
}

// Creates a ticket in state open and stores the message as its first non-staff conversation entry.
Backoffice::Answer Backoffice::createTicket(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    const auto body = bodyObject(request);
    const QString category = body ? body->value(u"category").toString() : QString();
    // Priority defaults to medium when absent and is stored as given.
    const QString priority = body ? body->value(u"priority").toString(QStringLiteral("medium")) : QString();
    const QString subject = body ? body->value(u"subject").toString().trimmed() : QString();
    const QString message = body ? body->value(u"message").toString().trimmed() : QString();
    // With no body, category is empty and fails the check, so this one message covers every
    // missing field.
    if (!kTicketCategories.contains(category) || subject.isEmpty() || message.isEmpty()) {
        return error(400, QStringLiteral("Please choose a category and enter a subject and a message."));
    }
    // One timestamp serves created_at, updated_at and the first message, so they match exactly.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QSqlQuery insert(db());
    insert.prepare(QStringLiteral("INSERT INTO tickets (user_id, category, priority, subject, status, created_at, "
                                  "updated_at) VALUES (?, ?, ?, ?, 'open', ?, ?)"));
    insert.addBindValue(user->id);
    insert.addBindValue(category);
    insert.addBindValue(priority);
    insert.addBindValue(subject);
    insert.addBindValue(now);
    insert.addBindValue(now);
    if (!insert.exec()) {
        return error(500, QStringLiteral("The ticket could not be created. Please try again."));
    }
    // The new ticket's id links the first message and builds the response.
    const qint64 ticketId = insert.lastInsertId().toLongLong();
    QSqlQuery first(db());
    first.prepare(QStringLiteral("INSERT INTO ticket_messages (ticket_id, user_id, sender_name, is_staff, content, "
                                 "created_at) VALUES (?, ?, ?, 0, ?, ?)"));
    first.addBindValue(ticketId);
    first.addBindValue(user->id);
    first.addBindValue(user->name);
    first.addBindValue(message);
    first.addBindValue(now);
    first.exec();
    return json(201, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("ticket"), ticketJson(ticketId)}});
}

// Adds a customer message to the caller's own ticket and moves the ticket back to open.
Backoffice::Answer Backoffice::replyToTicket(const QString& id, const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    bool ok = false;
    const qint64 ticketId = id.toLongLong(&ok);
    QSqlQuery owner(db());
    owner.prepare(QStringLiteral("SELECT status FROM tickets WHERE id = ? AND user_id = ?"));
    owner.addBindValue(ticketId);
    owner.addBindValue(user->id);
    if (!ok || !owner.exec() || !owner.next()) {
        return error(404, QStringLiteral("Ticket not found."));
    }
    // Only closed tickets refuse replies; resolved or waiting_customer tickets accept them and are
    // reopened below.
    if (owner.value(0).toString() == u"closed") {
        return error(400, QStringLiteral("This ticket is closed and cannot receive replies."));
    }
    const auto body = bodyObject(request);
    const QString message = body ? body->value(u"message").toString().trimmed() : QString();
    if (message.isEmpty()) {
        return error(400, QStringLiteral("Please enter a message."));
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QSqlQuery insert(db());
    insert.prepare(QStringLiteral("INSERT INTO ticket_messages (ticket_id, user_id, sender_name, is_staff, content, "
                                  "created_at) VALUES (?, ?, ?, 0, ?, ?)"));
    insert.addBindValue(ticketId);
    insert.addBindValue(user->id);
    insert.addBindValue(user->name);
    insert.addBindValue(message);
    insert.addBindValue(now);
    insert.exec();
    QSqlQuery update(db());
    // Any customer reply resets the status to open and bumps updated_at, which brings the ticket
    // to the front of listTickets.
    update.prepare(QStringLiteral("UPDATE tickets SET status = 'open', updated_at = ? WHERE id = ?"));
    update.addBindValue(now);
    update.addBindValue(ticketId);
    update.exec();
    return json(201, QJsonObject{{QStringLiteral("success"), true}});
}

Backoffice::Answer Backoffice::feedback(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    const auto body = bodyObject(request);
    const QJsonValue rating = body ? body->value(u"rating") : QJsonValue();
    if (!rating.isDouble() || rating.toDouble() != rating.toInt() || rating.toInt() < 1 || rating.toInt() > 5) {
        return error(400, QStringLiteral("Please give a rating from 1 to 5."));
    }
    // body is non-null here because an absent body leaves rating undefined and fails the check;
    // the whole object goes to storeRow, not just the rating.
    storeRow(QStringLiteral("feedback"), user->id, *body);
    return json(201, QJsonObject{{QStringLiteral("success"), true}});
}

Backoffice::Answer Backoffice::analytics(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    const auto body = bodyObject(request);
    // Only the event member is checked; the rest of the body is stored as sent.
    if (!body || !body->value(u"event").isString()) {
        return error(400, QStringLiteral("The event is not valid."));
    }
    storeRow(QStringLiteral("analytics_events"), user->id, *body);
    return json(200, QJsonObject{{QStringLiteral("success"), true}});
}

Backoffice::Answer Backoffice::errorReports(const QHttpServerRequest& request)
{
    const auto user = authenticate(request);
    if (!user) {
        return unauthorized();
    }
    const auto body = bodyObject(request);
    // Only the array type is checked; its elements are stored one row each.
    if (!body || !body->value(u"errors").isArray()) {
        return error(400, QStringLiteral("The error reports are not valid."));
    }
    const QJsonArray errors = body->value(u"errors").toArray();
    for (const QJsonValue& report : errors) {
        // An element that isn't an object becomes an empty object through toObject and is still
        // stored.
        storeRow(QStringLiteral("error_reports"), user->id, report.toObject());
    }
    // received counts every array element, including ones that were not objects.
    return json(200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("received"), errors.size()}});
}

// Test and demo switch: {"status": "waiting_customer", "reply": "text"} moves a ticket and adds a
// message from the support team; either member may be left out.
Backoffice::Answer Backoffice::controlTicket(const QString& id, const QHttpServerRequest& request)
{
    const auto body = bodyObject(request);
    bool ok = false;
    const qint64 ticketId = id.toLongLong(&ok);
    if (!body || !ok) {
        return error(400, QStringLiteral("Give a \"status\" and/or a \"reply\"."));
    }
    // Absent status or reply members become empty strings, which updateTicket treats as nothing to
    // change; any false result is answered with 404.
    if (!updateTicket(ticketId, body->value(u"status").toString(), body->value(u"reply").toString())) {
        return error(404, QStringLiteral("Unknown ticket or status."));
    }
    return json(200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("ticket"), ticketJson(ticketId)}});
}

// Optionally adds a staff message, then sets the status if one is given, and returns false for an
// unknown ticket or status or a failed write.
bool Backoffice::updateTicket(qint64 ticketId, const QString& status, const QString& staffReply)
{
    // An empty object from ticketJson stands for a missing ticket; an empty status passes and
    // means keep the current one.
    if (ticketJson(ticketId).isEmpty() || (!status.isEmpty() && !kTicketStatuses.contains(status))) {
        return false;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A whitespace-only reply adds no message, and the stored text is trimmed.
    if (!staffReply.trimmed().isEmpty()) {
        QSqlQuery insert(db());
        // Staff messages have no user id, a fixed sender name and is_staff 1, unlike the customer
        // messages written by createTicket and replyToTicket.
        insert.prepare(
            QStringLiteral("INSERT INTO ticket_messages (ticket_id, user_id, sender_name, is_staff, content, "
                           "created_at) VALUES (?, NULL, 'Support Team', 1, ?, ?)"));
        insert.addBindValue(ticketId);
        insert.addBindValue(staffReply.trimmed());
        insert.addBindValue(now);
        // If the message insert fails, the function returns before the update, so status and
        // updated_at stay as they were.
        if (!insert.exec()) {
            return false;
        }
    }
    QSqlQuery update(db());
    // COALESCE keeps the current status when the bound value is NULL, so a reply-only call still
    // bumps updated_at.
    update.prepare(QStringLiteral("UPDATE tickets SET status = COALESCE(?, status), updated_at = ? WHERE id = ?"));
    // A null QVariant binds SQL NULL, which selects the COALESCE fallback above.
    update.addBindValue(status.isEmpty() ? QVariant() : QVariant(status));
    update.addBindValue(now);
    update.addBindValue(ticketId);
    return update.exec();
}

} // namespace quiverly::sandbox
