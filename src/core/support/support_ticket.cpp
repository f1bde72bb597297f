/*
 * Turns one ticket object from the server into a SupportTicket. Identifiers are read leniently,
 * and the kind fields go through TicketKinds, where unknown texts fall back to defaults. Messages
 * go through TicketMessage::fromJson, and dates and texts through the shared readers. A malformed
 * field anywhere in the ticket or its messages therefore throws FormatException out of fromJson.
 */
#include "support/support_ticket.h"

#include "common/json_fields.h"

#include <QJsonArray>

namespace quiverly
{

namespace
{

// "id" and "ticketNumber" are read as text: a number becomes its decimal text.
std::optional<QString> textOf(const QJsonObject& json, QStringView key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    // A whole number gives its integer text, so 1234.0 becomes "1234" rather than "1234.0"; a
    // fraction such as 4.5 keeps QString::number's form.
    if (value.isDouble()) {
        const double number = value.toDouble();
        return number == static_cast<double>(static_cast<qint64>(number)) ? QString::number(static_cast<qint64>(number))
                                                                          : QString::number(number);
    }
    // Booleans, arrays and objects are rejected rather than turned into text.
    if (!value.isString()) {
        throw FormatException(QStringLiteral("\"%1\" is not a text").arg(key));
    }
    return value.toString();
}

} // namespace

SupportTicket SupportTicket::fromJson(const QJsonObject& json)
{
    SupportTicket ticket;
    // An "id" that is absent or null falls through to "_id"; with neither, the id stays empty.
    if (const std::optional<QString> id = textOf(json, u"id")) {
        ticket.id = *id;
    } else {
        ticket.id = textOf(json, u"_id").value_or(QString());
    }
    ticket.ticketNumber = textOf(json, u"ticketNumber").value_or(QString());
    ticket.category = TicketKinds::categoryFromString(readTicketText(json, u"category", QStringLiteral("general")));
    ticket.priority = TicketKinds::priorityFromString(readTicketText(json, u"priority", QStringLiteral("medium")));
    ticket.subject = readTicketText(json, u"subject");
    ticket.status = TicketKinds::statusFromString(readTicketText(json, u"status", QStringLiteral("open")));
    const QJsonValue messages = json.value(u"messages");
    // Absent or null messages leave the list empty; otherwise every element must be an object, or
    // the whole ticket fails.
    if (!messages.isUndefined() && !messages.isNull()) {
        if (!messages.isArray()) {
            throw FormatException(QStringLiteral("\"messages\" is not a list"));
        }
        for (const QJsonValue& message : messages.toArray()) {
            if (!message.isObject()) {
                throw FormatException(QStringLiteral("a message is not an object"));
            }
            ticket.messages.append(TicketMessage::fromJson(message.toObject()));
        }
    }
    // A missing creation date becomes the moment of reading; a malformed one throws instead.
    ticket.createdAt = readTicketDate(json, u"createdAt").value_or(QDateTime::currentDateTimeUtc());
    // Not shown, but a ticket whose dates do not read is not trusted either.
    readTicketDate(json, u"updatedAt");
    readTicketDate(json, u"resolvedAt");
    return ticket;
}

} // namespace quiverly
