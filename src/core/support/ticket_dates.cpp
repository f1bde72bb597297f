/*
 * Formats support-ticket dates as relative or calendar text in a given time zone, with words and
 * date pattern from an AppLocalizations table. _formatDate sorts elapsed whole seconds into
 * minutes, hours, yesterday, days and finally a printed date. _formatDateTime compares local
 * calendar days instead. The English overload builds an "en" table for callers without one.
 */
#include "support/ticket_dates.h"

#include "l10n/app_localizations.h"

namespace quiverly
{

namespace
{

constexpr qint64 kSecondsPerMinute = 60;
constexpr qint64 kSecondsPerHour = 60 * kSecondsPerMinute;
constexpr qint64 kSecondsPerDay = 24 * kSecondsPerHour;

// The language's date pattern; day/month/year without leading zeros where it has none.
QString dateText(const QDate& date, const AppLocalizations& l10n)
{
    // An answer equal to the key itself, or empty, is taken as no pattern for the language and
    // replaced by the day/month/year default.
    QString pattern = l10n.translate(u"date_format");
    if (pattern == u"date_format" || pattern.isEmpty()) {
        pattern = QStringLiteral("d/M/yyyy");
    }
    return date.toString(pattern);
}

QString counted(const AppLocalizations& l10n, QStringView key, qint64 count)
{
    return l10n.translate(key, {{QStringLiteral("count"), QString::number(count)}});
}

} // namespace

QString TicketDates::_formatDate(const QDateTime& createdAt, const QDateTime& now, const QTimeZone& zone)
{
    return _formatDate(createdAt, now, AppLocalizations(QStringLiteral("en")), zone);
}

QString TicketDates::_formatDate(
    const QDateTime& createdAt, const QDateTime& now, const AppLocalizations& l10n, const QTimeZone& zone)
{
    // Elapsed time does not depend on the zone; only the printed date does.
    const qint64 seconds = createdAt.secsTo(now);
    // Integer division drops the remainder: 47 hours 59 minutes is one day and gives "yesterday",
    // while 48 hours is two days.
    const qint64 days = seconds / kSecondsPerDay;
    if (days < 1) {
        const qint64 hours = seconds / kSecondsPerHour;
        if (hours >= 1) {
            return counted(l10n, u"hours_ago", hours);
        }
        // A createdAt later than now gives negative seconds; the clamp shows it as zero minutes
        // instead of a negative count.
        return counted(l10n, u"minutes_ago", qMax<qint64>(0, seconds / kSecondsPerMinute));
    }
    if (days == 1) {
        return l10n.translate(u"yesterday");
    }
    // Two to six whole days give a count; seven or more fall through to the printed date.
    if (days <= kDaysShownAsCount) {
        return counted(l10n, u"days_ago", days);
    }
    return dateText(createdAt.toTimeZone(zone).date(), l10n);
}

QString TicketDates::_formatDateTime(
    const QDateTime& value, const QDateTime& now, const AppLocalizations& l10n, const QTimeZone& zone)
{
    const QDateTime local = value.toTimeZone(zone);
    const QDate today = now.toTimeZone(zone).date();
    const QString time = local.time().toString(QStringLiteral("HH:mm"));
    // Days are compared on the local calendar, not by elapsed time: a message at 23:50 seen at
    // 00:10 reads as yesterday though only twenty minutes old.
    if (local.date() == today) {
        return l10n.todayAt() + u' ' + time;
    }
    if (local.date() == today.addDays(-1)) {
        return l10n.yesterdayAt() + u' ' + time;
    }
    return dateText(local.date(), l10n) + u' ' + time;
}

} // namespace quiverly
