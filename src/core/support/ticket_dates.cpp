#include "support/ticket_dates.h"

#include "l10n/app_localizations.h"

namespace quiverly
{

namespace
{

constexpr qint64 kSecondsPerMinute = 60;
constexpr qint64 kSecondsPerHour = 60 * kSecondsPerMinute;
constexpr qint64 kSecondsPerDay = 24 * kSecondsPerHour;

QString dayMonthYear(const QDate& date)
{
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

} // namespace

QString TicketDates::_formatDate(const QDateTime& createdAt, const QDateTime& now, const QTimeZone& zone)
{
    // Elapsed time does not depend on the zone; only the printed date does.
    const qint64 seconds = createdAt.secsTo(now);
    const qint64 days = seconds / kSecondsPerDay;
    if (days < 1) {
        const qint64 hours = seconds / kSecondsPerHour;
        if (hours >= 1) {
            return QString::number(hours) + QStringLiteral("h ago");
        }
        return QString::number(qMax<qint64>(0, seconds / kSecondsPerMinute)) + QStringLiteral("m ago");
    }
    if (days == 1) {
        return QStringLiteral("Yesterday");
    }
    if (days <= kDaysShownAsCount) {
        return QString::number(days) + QStringLiteral("d ago");
    }
    return dayMonthYear(createdAt.toTimeZone(zone).date());
}

QString TicketDates::_formatDateTime(
    const QDateTime& value, const QDateTime& now, const AppLocalizations& l10n, const QTimeZone& zone)
{
    const QDateTime local = value.toTimeZone(zone);
    const QDate today = now.toTimeZone(zone).date();
    const QString time = local.time().toString(QStringLiteral("HH:mm"));
    if (local.date() == today) {
        return l10n.todayAt() + u' ' + time;
    }
    if (local.date() == today.addDays(-1)) {
        return l10n.yesterdayAt() + u' ' + time;
    }
    return dayMonthYear(local.date()) + u' ' + time;
}

} // namespace quiverly
