#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace quiverly
{

class AppLocalizations;

// The dates of the support pages, shown in the user's time zone and calendar, in the interface
// language's words and date pattern (one pattern for the list and the ticket).
class TicketDates final
{
public:
    TicketDates() = delete;

    static constexpr int kDaysShownAsCount = 6;

    // A card's date: "5m ago", "3h ago" under one day; "Yesterday" after one whole day; "4d ago" up
    // to six days; otherwise the date of the local calendar ("3/2/2025" in English). The English
    // texts; `l10n` gives the interface language's.
    static QString _formatDate(
        const QDateTime& createdAt, const QDateTime& now, const QTimeZone& zone = QTimeZone::systemTimeZone());
    static QString _formatDate(const QDateTime& createdAt, const QDateTime& now, const AppLocalizations& l10n,
        const QTimeZone& zone = QTimeZone::systemTimeZone());
    // A message's date and time: "Today at 14:05", "Yesterday at 09:30" or "3/2/2025 14:05", all
    // of the local clock and calendar.
    static QString _formatDateTime(const QDateTime& value, const QDateTime& now, const AppLocalizations& l10n,
        const QTimeZone& zone = QTimeZone::systemTimeZone());
};

} // namespace quiverly
