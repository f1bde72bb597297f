/*
 * Keeps each ticket kind in one table whose rows tie an enum value to its wire text and label key,
 * and answers each lookup by scanning that table. Row order is the order returned by allStatuses,
 * allCategories and allPriorities. Colours and icon names are chosen by switch instead. Two status
 * colours and one priority colour come from the caller's ColorScheme; the rest are fixed values.
 */
#include "support/ticket_types.h"

#include "l10n/app_localizations.h"

namespace quiverly::TicketKinds
{

namespace
{

// One row of a kind's table: the value, its text in server data, and the key of its translated
// label. The pointers refer to string literals, which live for the whole program.
template <typename T>
struct Entry {
    T value;
    const char16_t* wire;
    const char16_t* key;
};

const Entry<TicketStatus> kStatuses[] = {
    {TicketStatus::open, u"open", u"ticket_status_open"},
    {TicketStatus::inProgress, u"in_progress", u"ticket_status_in_progress"},
    {TicketStatus::waitingCustomer, u"waiting_customer", u"ticket_status_waiting_customer"},
    {TicketStatus::resolved, u"resolved", u"ticket_status_resolved"},
    {TicketStatus::closed, u"closed", u"ticket_status_closed"},
};
const Entry<TicketCategory> kCategories[] = {
    {TicketCategory::general, u"general", u"ticket_category_general"},
    {TicketCategory::technical, u"technical", u"ticket_category_technical"},
    {TicketCategory::billing, u"billing", u"ticket_category_billing"},
    {TicketCategory::featureRequest, u"feature_request", u"ticket_category_feature_request"},
    {TicketCategory::bugReport, u"bug_report", u"ticket_category_bug_report"},
};
const Entry<TicketPriority> kPriorities[] = {
    {TicketPriority::low, u"low", u"ticket_priority_low"},
    {TicketPriority::medium, u"medium", u"ticket_priority_medium"},
    {TicketPriority::high, u"high", u"ticket_priority_high"},
};

// Open status and medium priority share the same colour value.
const QColor kOpenColor = QColor::fromRgba(0xFF0EA5E9);
const QColor kInProgressColor = QColor::fromRgba(0xFFF59E0B);
const QColor kResolvedColor = QColor::fromRgba(0xFF059669);
const QColor kMediumColor = QColor::fromRgba(0xFF0EA5E9);
const QColor kHighColor = QColor::fromRgba(0xFFDC2626);

// A value that matches no row gets the first row, so its wire text and label become those of the
// first value.
template <typename T, std::size_t N>
const Entry<T>& entryOf(const Entry<T> (&entries)[N], T value)
{
    for (const Entry<T>& entry : entries) {
        if (entry.value == value) {
            return entry;
        }
    }
    return entries[0];
}

template <typename T, std::size_t N>
T fromWire(const Entry<T> (&entries)[N], const QString& text, T fallback)
{
    for (const Entry<T>& entry : entries) {
        // Matching is exact and case-sensitive: "Closed" or " closed" is unknown and gives the
        // fallback.
        if (text == QStringView(entry.wire)) {
            return entry.value;
        }
    }
    return fallback;
}

template <typename T, std::size_t N>
QList<T> valuesOf(const Entry<T> (&entries)[N])
{
    QList<T> values;
    for (const Entry<T>& entry : entries) {
        values.append(entry.value);
    }
    return values;
}

} // namespace

const QList<TicketStatus>& allStatuses()
{
    // Built once on the first call and shared afterwards; the returned reference stays valid for
    // the program's life.
    static const QList<TicketStatus> values = valuesOf(kStatuses);
    return values;
}

const QList<TicketCategory>& allCategories()
{
    static const QList<TicketCategory> values = valuesOf(kCategories);
    return values;
}

const QList<TicketPriority>& allPriorities()
{
    static const QList<TicketPriority> values = valuesOf(kPriorities);
    return values;
}

QString wireText(TicketStatus status)
{
    return QString::fromUtf16(entryOf(kStatuses, status).wire);
}

QString wireText(TicketCategory category)
{
    return QString::fromUtf16(entryOf(kCategories, category).wire);
}

QString wireText(TicketPriority priority)
{
    return QString::fromUtf16(entryOf(kPriorities, priority).wire);
}

TicketStatus statusFromString(const QString& text)
{
    // Fallbacks equal the defaults SupportTicket::fromJson passes for missing fields, so an
    // unknown server text reads like a missing one.
    return fromWire(kStatuses, text, TicketStatus::open);
}

TicketCategory categoryFromString(const QString& text)
{
    return fromWire(kCategories, text, TicketCategory::general);
}

TicketPriority priorityFromString(const QString& text)
{
    return fromWire(kPriorities, text, TicketPriority::medium);
}

QString labelKey(TicketStatus status)
{
    return QString::fromUtf16(entryOf(kStatuses, status).key);
}

QString labelKey(TicketCategory category)
{
    return QString::fromUtf16(entryOf(kCategories, category).key);
}

QString labelKey(TicketPriority priority)
{
    return QString::fromUtf16(entryOf(kPriorities, priority).key);
}

QString label(TicketStatus status)
{
    // Looks the key up in the current interface language on each call, so a language change shows
    // in the next label.
    return AppLocalizations::of().translate(labelKey(status));
}

QString label(TicketCategory category)
{
    return AppLocalizations::of().translate(labelKey(category));
}

QString label(TicketPriority priority)
{
    return AppLocalizations::of().translate(labelKey(priority));
}

QColor color(TicketStatus status, const ColorScheme& colors)
{
    switch (status) {
    case TicketStatus::open:
        return kOpenColor;
    case TicketStatus::inProgress:
        return kInProgressColor;
    case TicketStatus::waitingCustomer:
        // Uses the scheme's tertiary colour, or secondary when the scheme leaves tertiary invalid.
        return colors.tertiary.isValid() ? colors.tertiary : colors.secondary;
    case TicketStatus::resolved:
        return kResolvedColor;
    case TicketStatus::closed:
        return colors.outline;
    }
    // Reached only by a value outside the enum, since every case above returns.
    return kOpenColor;
}

QColor color(TicketPriority priority, const ColorScheme& colors)
{
    switch (priority) {
    case TicketPriority::low:
        return colors.outline;
    case TicketPriority::medium:
        return kMediumColor;
    case TicketPriority::high:
        return kHighColor;
    }
    return kMediumColor;
}

QString iconName(TicketPriority priority)
{
    switch (priority) {
    case TicketPriority::low:
        return QStringLiteral("arrow_downward");
    case TicketPriority::medium:
        return QStringLiteral("remove");
    case TicketPriority::high:
        return QStringLiteral("arrow_upward");
    }
    return QStringLiteral("remove");
}

} // namespace quiverly::TicketKinds
