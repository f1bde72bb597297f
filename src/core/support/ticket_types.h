#pragma once

#include "theme/color_scheme.h"

#include <QColor>
#include <QList>
#include <QString>

namespace quiverly
{

// Where a support ticket stands, in the order the server's workflow goes.
enum class TicketStatus { open, inProgress, waitingCustomer, resolved, closed };
// What a ticket is about.
enum class TicketCategory { general, technical, billing, featureRequest, bugReport };
enum class TicketPriority { low, medium, high };

// The wire texts, labels and colours of the three ticket kinds. Reading a wire text never fails:
// an unknown text gives the kind's default (open, general, medium).
namespace TicketKinds
{

const QList<TicketStatus>& allStatuses();
const QList<TicketCategory>& allCategories();
const QList<TicketPriority>& allPriorities();

QString wireText(TicketStatus status);
QString wireText(TicketCategory category);
QString wireText(TicketPriority priority);

TicketStatus statusFromString(const QString& text);
TicketCategory categoryFromString(const QString& text);
TicketPriority priorityFromString(const QString& text);

// The interface text of each value, in the current interface language.
QString label(TicketStatus status);
QString label(TicketCategory category);
QString label(TicketPriority priority);

// The text-table key of each label.
QString labelKey(TicketStatus status);
QString labelKey(TicketCategory category);
QString labelKey(TicketPriority priority);

QColor color(TicketStatus status, const ColorScheme& colors);
QColor color(TicketPriority priority, const ColorScheme& colors);
// Material icon name of a priority: an arrow down, a dash, an arrow up.
QString iconName(TicketPriority priority);

} // namespace TicketKinds

} // namespace quiverly
