#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quiverly
{

// One message of a support ticket's conversation, as the back-office server sends it.
struct TicketMessage {
    std::optional<QString> senderName;
    QString senderRole = QStringLiteral("user");
    QString content;
    QDateTime createdAt;

    bool isFromSupport() const { return senderRole == u"superadmin"; }

    // Throws FormatException when a field has the wrong type or "createdAt" does not parse.
    static TicketMessage fromJson(const QJsonObject& json);
};

// Shared by the ticket readers: an ISO-8601 date and time, absent (or null) giving nullopt;
// anything else that does not parse throws FormatException.
std::optional<QDateTime> readTicketDate(const QJsonObject& json, QStringView key);
// A text field, absent (or null) giving `fallback`; another type throws FormatException.
QString readTicketText(const QJsonObject& json, QStringView key, const QString& fallback = {});

} // namespace quiverly
