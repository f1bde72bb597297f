// Reading support tickets and their messages, and the dates the support pages show.
#include "common/json_fields.h"
#include "l10n/app_localizations.h"
#include "support/support_ticket.h"
#include "support/ticket_dates.h"
#include "test_support.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace quiverly;
using namespace Qt::StringLiterals;

// Registers the ticket enums with the meta-type system, so they can be data columns read back by
// `QFETCH` and `QTEST`.
Q_DECLARE_METATYPE(quiverly::TicketStatus)
Q_DECLARE_METATYPE(quiverly::TicketCategory)
Q_DECLARE_METATYPE(quiverly::TicketPriority)

namespace
{

// Malformed text, or JSON whose top level is not an object, yields an empty `QJsonObject`.
// `fromJson` then sees only defaults.
QJsonObject parse(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The result keeps the offset written in the text: "Z" gives UTC and "+01:00" a one-hour offset.
// Unparseable text gives an invalid `QDateTime`.
QDateTime utc(const QString& iso)
{
    return QDateTime::fromString(iso, Qt::ISODate);
}

// A zone east of UTC with daylight saving time; a fixed offset when the zone database is missing.
QTimeZone paris()
{
    const QTimeZone zone(QByteArrayLiteral("Europe/Paris"));
    // The fixed one-hour offset has no daylight saving. Every instant used with it below falls in
    // winter time, where it agrees with the real zone.
    return zone.isValid() ? zone : QTimeZone(3600);
}

} // namespace

class TestSupportTickets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void readsTickets_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("id");
        QTest::addColumn<TicketStatus>("status");
        QTest::addColumn<TicketCategory>("category");
        QTest::addColumn<TicketPriority>("priority");
        QTest::addColumn<QString>("initialMessage");
        // When both keys are present, "id" is taken over "_id".
        QTest::newRow("id wins over _id")
            << u"{\"id\": \"t1\", \"_id\": \"m1\", \"status\": \"resolved\", \"category\": \"billing\", \"priority\": \"high\"}"_s
            << u"t1"_s << TicketStatus::resolved << TicketCategory::billing << TicketPriority::high << QString();
        QTest::newRow("_id when id is absent") << u"{\"_id\": \"65f0c2\"}"_s << u"65f0c2"_s << TicketStatus::open
                                               << TicketCategory::general << TicketPriority::medium << QString();
        // A numeric id is read as its decimal text, 42 becoming "42".
        QTest::newRow("numeric id as text") << u"{\"id\": 42}"_s << u"42"_s << TicketStatus::open
                                            << TicketCategory::general << TicketPriority::medium << QString();
        // With nothing in the object, the id is empty and status, category and priority take their
        // defaults: open, general and medium.
        QTest::newRow("no status is open") << u"{}"_s << QString() << TicketStatus::open << TicketCategory::general
                                           << TicketPriority::medium << QString();
        // Unrecognised texts fall back to those same defaults instead of making the load fail.
        QTest::newRow("unknown texts fall back")
            << u"{\"status\": \"pending\", \"category\": \"sales\", \"priority\": \"urgent\"}"_s << QString()
            << TicketStatus::open << TicketCategory::general << TicketPriority::medium << QString();
        // Wire texts with underscores map onto the camel-case enumerators.
        QTest::newRow("wire texts with underscores")
            << u"{\"status\": \"waiting_customer\", \"category\": \"feature_request\", \"priority\": \"low\"}"_s
            << QString() << TicketStatus::waitingCustomer << TicketCategory::featureRequest << TicketPriority::low
            << QString();
        // `initialMessage()` is the content of the first entry in "messages", not of the last.
        QTest::newRow("first message is the initial one")
            << u"{\"status\": \"closed\", \"messages\": [{\"content\": \"first\"}, {\"content\": \"second\"}]}"_s
            << QString() << TicketStatus::closed << TicketCategory::general << TicketPriority::medium << u"first"_s;
    }

    void readsTickets()
    {
        QFETCH(QString, json);
        const SupportTicket ticket = SupportTicket::fromJson(parse(json));
        QTEST(ticket.id, "id");
        QTEST(ticket.status, "status");
        QTEST(ticket.category, "category");
        QTEST(ticket.priority, "priority");
        QTEST(ticket.initialMessage(), "initialMessage");
        // Checked for every row: a reply is allowed exactly when the status is not closed.
        QCOMPARE(ticket.canReply(), ticket.status != TicketStatus::closed);
    }

    void readsMessages_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("senderName"); // "-" for none
        QTest::addColumn<bool>("fromSupport");
        // A boolean `isStaff` true marks the message as from support even when the role says user.
        QTest::newRow("staff flag wins over the role")
            << u"{\"isStaff\": true, \"senderRole\": \"user\", \"senderName\": \"Mia\"}"_s << u"Mia"_s << true;
        // The superadmin role alone counts as support, with no name given.
        QTest::newRow("superadmin role") << u"{\"senderRole\": \"superadmin\"}"_s << u"-"_s << true;
        // The text "true" is not the boolean, so the message stays a user's.
        QTest::newRow("staff flag must be the boolean true")
            << u"{\"isStaff\": \"true\", \"senderName\": \"Bo\"}"_s << u"Bo"_s << false;
        // With `userId` present, `userName` supplies the name and `senderName` is ignored. Without
        // `userName`, the next row ends up with no name at all.
        QTest::newRow("userId takes userName")
            << u"{\"userId\": \"u1\", \"userName\": \"Ada\", \"senderName\": \"Other\"}"_s << u"Ada"_s << false;
        QTest::newRow("userId without userName")
            << u"{\"userId\": \"u1\", \"senderName\": \"Other\"}"_s << u"-"_s << false;
        // A populated `senderId` object lends its "name", which beats `senderName`.
        QTest::newRow("populated sender")
            << u"{\"senderId\": {\"name\": \"Sam\"}, \"senderName\": \"Other\"}"_s << u"Sam"_s << false;
        QTest::newRow("nothing") << u"{}"_s << u"-"_s << false;
    }

    void readsMessages()
    {
        QFETCH(QString, json);
        QFETCH(QString, senderName);
        const TicketMessage message = TicketMessage::fromJson(parse(json));
        // `senderName` is optional, and `value_or` turns its absence into the "-" used by the data
        // rows.
        QCOMPARE(message.senderName.value_or(u"-"_s), senderName);
        QTEST(message.isFromSupport(), "fromSupport");
        // Even without a `createdAt` key, the message gets a valid creation time.
        QVERIFY(message.createdAt.isValid());
    }

    // A ticket that cannot be read is a failed load, not a half-filled ticket.
    void unreadableTicketsThrow_data()
    {
        QTest::addColumn<QString>("json");
        // Each row breaks exactly one field. A number for `createdAt` is rejected rather than read
        // as epoch seconds, and an object id is rejected although a numeric id is accepted.
        QTest::newRow("createdAt not a date") << u"{\"createdAt\": \"yesterday\"}"_s;
        QTest::newRow("createdAt a number") << u"{\"createdAt\": 1700000000}"_s;
        QTest::newRow("updatedAt not a date")
            << u"{\"createdAt\": \"2025-01-02T10:00:00Z\", \"updatedAt\": \"soon\"}"_s;
        QTest::newRow("resolvedAt not a date") << u"{\"resolvedAt\": \"2025-13-45T99:00:00Z\"}"_s;
        QTest::newRow("message date not a date") << u"{\"messages\": [{\"createdAt\": \"later\"}]}"_s;
        QTest::newRow("subject not a text") << u"{\"subject\": {\"en\": \"x\"}}"_s;
        QTest::newRow("messages not a list") << u"{\"messages\": \"none\"}"_s;
        QTest::newRow("message not an object") << u"{\"messages\": [\"hello\"]}"_s;
        QTest::newRow("id an object") << u"{\"id\": {\"$oid\": \"1\"}}"_s;
    }

    void unreadableTicketsThrow()
    {
        QFETCH(QString, json);
        QVERIFY_THROWS_EXCEPTION(FormatException, SupportTicket::fromJson(parse(json)));
    }

    void readsDates()
    {
        // A null `updatedAt` loads without an exception. Only `createdAt` is compared: its
        // milliseconds are kept and it equals the UTC instant given.
        const SupportTicket ticket = SupportTicket::fromJson(parse(
            u"{\"createdAt\": \"2025-03-04T05:06:07.890Z\", \"updatedAt\": null, \"resolvedAt\": \"2025-03-05T00:00:00+02:00\"}"_s));
        QCOMPARE(ticket.createdAt.toUTC(), QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 890), Qt::UTC));
    }

    void formatsCardDates_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("expected");
        // Rows walk the thresholds. Under an hour counts whole minutes (20 s gives "0m"), and up
        // to just under a day counts whole hours (24 h minus 1 s gives "23h"). Then come
        // "Yesterday" (25 and 47 h), whole days from 48 h to six days, and from seven days the
        // plain calendar date with day and month unpadded.
        constexpr qint64 hour = 3600;
        QTest::newRow("just now") << qint64(20) << u"0m ago"_s;
        QTest::newRow("59 minutes") << 59 * 60LL << u"59m ago"_s;
        QTest::newRow("one hour") << hour << u"1h ago"_s;
        QTest::newRow("23 hours") << 23 * hour << u"23h ago"_s;
        QTest::newRow("just under a day") << 24 * hour - 1 << u"23h ago"_s;
        QTest::newRow("25 hours") << 25 * hour << u"Yesterday"_s;
        QTest::newRow("47 hours") << 47 * hour << u"Yesterday"_s;
        QTest::newRow("two days") << 48 * hour << u"2d ago"_s;
        QTest::newRow("six days") << 6 * 24 * hour + 5 << u"6d ago"_s;
        QTest::newRow("seven days") << 7 * 24 * hour << u"26/2/2025"_s;
        QTest::newRow("eight days") << 8 * 24 * hour << u"25/2/2025"_s;
    }

    void formatsCardDates()
    {
        QFETCH(qint64, secondsAgo);
        // A fixed "now" and the UTC zone keep the results independent of the clock and of the
        // machine's zone.
        const QDateTime now = utc(u"2025-03-05T10:00:00Z"_s);
        QTEST(TicketDates::_formatDate(now.addSecs(-secondsAgo), now, QTimeZone::utc()), "expected");
    }

    // The interface language's words and date pattern, the same pattern in the list and the ticket.
    void datesFollowTheInterfaceLanguage_data()
    {
        QTest::addColumn<QString>("language");
        // The list's order must match the order of the six calls that build `shown`.
        QTest::addColumn<QStringList>("expected"); // 5 minutes, 3 hours, 1 day, 4 days, 10 days, message
        QTest::newRow("en") << u"en"_s
                            << QStringList{u"5m ago"_s, u"3h ago"_s, u"Yesterday"_s, u"4d ago"_s, u"23/2/2025"_s,
                                   u"23/2/2025 10:00"_s};
        QTest::newRow("fr") << u"fr"_s
                            << QStringList{u"il y a 5 min"_s, u"il y a 3 h"_s, u"Hier"_s, u"il y a 4 jours"_s,
                                   u"23/02/2025"_s, u"23/02/2025 10:00"_s};
        QTest::newRow("de") << u"de"_s
                            << QStringList{u"vor 5 Min."_s, u"vor 3 Std."_s, u"Gestern"_s, u"vor 4 Tagen"_s,
                                   u"23.02.2025"_s, u"23.02.2025 10:00"_s};
        QTest::newRow("es") << u"es"_s
                            << QStringList{u"hace 5 min"_s, u"hace 3 h"_s, u"Ayer"_s, u"hace 4 días"_s, u"23/2/2025"_s,
                                   u"23/2/2025 10:00"_s};
        QTest::newRow("pl") << u"pl"_s
                            << QStringList{u"5 min temu"_s, u"3 godz. temu"_s, u"Wczoraj"_s, u"4 dni temu"_s,
                                   u"23.02.2025"_s, u"23.02.2025 10:00"_s};
    }

    void datesFollowTheInterfaceLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        const AppLocalizations l10n(language);
        const QDateTime now = utc(u"2025-03-05T10:00:00Z"_s);
        const QTimeZone zone = QTimeZone::utc();
        constexpr qint64 hour = 3600;
        // The ten-days-back instant goes through both the date and the date-time formatter, so
        // each language's date pattern is checked in both places.
        const QStringList shown{TicketDates::_formatDate(now.addSecs(-5 * 60), now, l10n, zone),
            TicketDates::_formatDate(now.addSecs(-3 * hour), now, l10n, zone),
            TicketDates::_formatDate(now.addSecs(-25 * hour), now, l10n, zone),
            TicketDates::_formatDate(now.addSecs(-4 * 24 * hour), now, l10n, zone),
            TicketDates::_formatDate(now.addSecs(-10 * 24 * hour), now, l10n, zone),
            TicketDates::_formatDateTime(now.addSecs(-10 * 24 * hour), now, l10n, zone)};
        QCOMPARE(shown, expected);
    }

    // Card dates are the local calendar's: 23:30 UTC is already the next day in Paris.
    void cardDatesUseTheLocalCalendar()
    {
        // `created` lies more than seven days before `now`, so the plain-date branch applies. In
        // the Paris zone, 23:30 UTC becomes 00:30 of the next day.
        const QDateTime created = utc(u"2025-02-20T23:30:00Z"_s);
        const QDateTime now = utc(u"2025-03-05T10:00:00Z"_s);
        QCOMPARE(TicketDates::_formatDate(created, now, QTimeZone::utc()), u"20/2/2025"_s);
        QCOMPARE(TicketDates::_formatDate(created, now, paris()), u"21/2/2025"_s);
    }

    void formatsMessageDates_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("now");
        QTest::addColumn<bool>("inParis");
        QTest::addColumn<QString>("expected");
        // Today and yesterday are decided by calendar day in the zone, not by elapsed hours. The
        // "yesterday in UTC" row is only two minutes before `now`, but on the previous day.
        QTest::newRow("today in UTC") << u"2025-03-05T08:07:00Z"_s << u"2025-03-05T10:00:00Z"_s << false
                                      << u"Today at 08:07"_s;
        QTest::newRow("yesterday in UTC")
            << u"2025-03-04T23:59:00Z"_s << u"2025-03-05T00:01:00Z"_s << false << u"Yesterday at 23:59"_s;
        QTest::newRow("older in UTC") << u"2025-03-03T09:05:00Z"_s << u"2025-03-05T10:00:00Z"_s << false
                                      << u"3/3/2025 09:05"_s;
        // Half past midnight in Paris is still the previous day in UTC.
        QTest::newRow("after local midnight")
            << u"2025-03-04T23:30:00Z"_s << u"2025-03-05T10:00:00Z"_s << true << u"Today at 00:30"_s;
        // 22:30 UTC is 23:30 in Paris, still the day before `now`'s local day.
        QTest::newRow("before local midnight")
            << u"2025-03-04T22:30:00Z"_s << u"2025-03-05T10:00:00Z"_s << true << u"Yesterday at 23:30"_s;
        // At 00:15 in Paris (23:15 UTC) "today" is already the next local day.
        QTest::newRow("now just after local midnight")
            << u"2025-03-04T21:00:00Z"_s << u"2025-03-04T23:15:00Z"_s << true << u"Yesterday at 22:00"_s;
        // 14:00+01:00 is 13:00 UTC and shows as 14:00 in Paris. `now`, 15:00 UTC, is 16:00 there,
        // the same local day, so the result is "Today".
        QTest::newRow("offset in the value")
            << u"2025-03-05T14:00:00+01:00"_s << u"2025-03-05T15:00:00Z"_s << true << u"Today at 14:00"_s;
    }

    void formatsMessageDates()
    {
        QFETCH(QString, value);
        QFETCH(QString, now);
        QFETCH(bool, inParis);
        const AppLocalizations english(u"en"_s);
        // English fixes the words, and the zone argument alone picks which calendar decides the
        // day and the shown time.
        QTEST(TicketDates::_formatDateTime(utc(value), utc(now), english, inParis ? paris() : QTimeZone::utc()),
            "expected");
    }

    void labelsFollowTheLanguage()
    {
        // `labelKey` yields a translation key, and `translate` resolves it in the chosen language.
        QCOMPARE(AppLocalizations(u"en"_s).translate(TicketKinds::labelKey(TicketStatus::waitingCustomer)),
            u"Awaiting Reply"_s);
        QCOMPARE(
            AppLocalizations(u"en"_s).translate(TicketKinds::labelKey(TicketCategory::bugReport)), u"Bug Report"_s);
        QCOMPARE(AppLocalizations(u"fr"_s).translate(TicketKinds::labelKey(TicketPriority::high)), u"Haute"_s);
        // For every status, writing it as wire text and reading it back gives the same status.
        for (TicketStatus status : TicketKinds::allStatuses()) {
            QCOMPARE(TicketKinds::statusFromString(TicketKinds::wireText(status)), status);
        }
    }
};

QUIVERLY_TEST_CORE_MAIN(TestSupportTickets)
#include "tst_support_tickets.moc"
