#pragma once

#include "support/ticket_message.h"
#include "support/ticket_types.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace quiverly
{

// A support ticket as the back-office server sends it, with its conversation when the answer
// carries one.
struct SupportTicket {
    QString id;
    QString ticketNumber;
    TicketCategory category = TicketCategory::general;
    TicketPriority priority = TicketPriority::medium;
    QString subject;
    TicketStatus status = TicketStatus::open;
    QList<TicketMessage> messages;
    QDateTime createdAt;

    bool canReply() const { return status != TicketStatus::closed; }
    QString initialMessage() const { return messages.isEmpty() ? QString() : messages.first().content; }

    // Throws FormatException when the object cannot be read: a field of the wrong type, or one of
    // "createdAt", "updatedAt", "resolvedAt" present without being a date and time.
    static SupportTicket fromJson(const QJsonObject& json);
};

} // namespace quiverly
