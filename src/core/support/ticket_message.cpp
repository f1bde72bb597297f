/*
 * Reads one conversation message and provides the date and text readers that
 * SupportTicket::fromJson also uses.
 */
#include "support/ticket_message.h"

#include "common/json_fields.h"

namespace quiverly
{

std::optional<QDateTime> readTicketDate(const QJsonObject& json, QStringView key)
{
    const QJsonValue value = json.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    // A number or other non-string becomes an invalid date and so throws like an unparsable
    // string; only ISO-8601 text passes.
    const QDateTime parsed
        = value.isString() ? QDateTime::fromString(value.toString(), Qt::ISODateWithMs) : QDateTime();
    if (!parsed.isValid()) {
        throw FormatException(QStringLiteral("\"%1\" is not a date and time").arg(key));
    }
    return parsed;
}

QString readTicketText(const QJsonObject& json, QStringView key, const QString& fallback)
{
    return json::optionalString(json, key).value_or(fallback);
}

TicketMessage TicketMessage::fromJson(const QJsonObject& json)
{
    TicketMessage message;
    // The name comes from one of three shapes, checked in this order: a "userId" field means
    // "userName", a "senderId" object carries "name", otherwise "senderName". The first matching
    // shape wins even if its name is missing, which leaves senderName empty.
    if (json.contains(u"userId")) {
        message.senderName = json::optionalString(json, u"userName");
    } else if (json.value(u"senderId").isObject()) {
        message.senderName = json::optionalString(json.value(u"senderId").toObject(), u"name");
    } else {
        message.senderName = json::optionalString(json, u"senderName");
    }
    // The staff flag wins over whatever role the message names.
    message.senderRole = json.value(u"isStaff") == QJsonValue(true)
        ? QStringLiteral("superadmin")
        : readTicketText(json, u"senderRole", QStringLiteral("user"));
    message.content = readTicketText(json, u"content");
    // A missing date becomes the time of reading.
    message.createdAt = readTicketDate(json, u"createdAt").value_or(QDateTime::currentDateTimeUtc());
    return message;
}

} // namespace quiverly
