/*
 * Builds one clickable card for a support ticket from a copy of the ticket and a reference time
 * for its relative date. All content is built once in the constructor and never retranslated, so
 * the texts stay in the language current at creation. The card is marked as a button for screen
 * readers and takes strong focus. A left click released inside it, or Return, Enter or Space,
 * emits openRequested with the ticket id; other input goes to QFrame.
 */
#include "gui/help/ticket_card.h"

#include "gui/common/accessible_control.h"
#include "gui/common/icon_provider.h"
#include "gui/common/plain_text.h"
#include "gui/help/elided_label.h"
#include "l10n/app_localizations.h"
#include "support/ticket_dates.h"
#include "theme/theme_provider.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kPadding = 16;
constexpr int kSpacing = 8;
constexpr int kPriorityIconSize = 20;
constexpr int kMessageLines = 2;
constexpr int kTagPaddingH = 8;
constexpr int kTagRadius = 6;

// This helper creates a plain-text label with an object name and a textStyle property that the
// style sheet can match.
QLabel* label(const QString& name, const QString& style, QWidget* parent)
{
    auto* result = showsPlainText(new QLabel(parent));
    result->setObjectName(name);
    result->setProperty("textStyle", style);
    return result;
}
} // namespace

TicketCard::TicketCard(const SupportTicket& ticket, const QDateTime& now, QWidget* parent)
    : QFrame(parent)
    , m_ticket(ticket)
{
    setObjectName(QStringLiteral("ticketCard"));
    setProperty("variant", QStringLiteral("card"));
    // The ticket id is also kept as a dynamic property, in addition to the openRequested signal
    // and ticket().
    setProperty("ticketId", ticket.id);
    setCursor(Qt::PointingHandCursor);
    // A button to screen readers, named after the ticket's subject.
    AccessibleControl::mark(this, AccessibleControl::Role::button);
    // Strong focus lets Tab and clicks give the card focus; keyPressEvent only receives keys after
    // that.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(ticket.subject);
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    const AppLocalizations l10n = AppLocalizations::of();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(kSpacing);

    auto* head = new QHBoxLayout;
    auto* priority = new QLabel(this);
    priority->setObjectName(QStringLiteral("ticketCardPriority"));
    // The icon, its colour and the tool tip all come from the ticket's priority through
    // TicketKinds, using the current theme's colours.
    priority->setPixmap(IconProvider::pixmap(TicketKinds::iconName(ticket.priority),
        TicketKinds::color(ticket.priority, colors), kPriorityIconSize, devicePixelRatioF()));
    priority->setToolTip(TicketKinds::label(ticket.priority));
    head->addWidget(priority);
    auto* subject = new ElidedLabel(this);
    subject->setObjectName(QStringLiteral("ticketCardSubject"));
    subject->setProperty("textStyle", QStringLiteral("titleMedium"));
    // The full subject is also set as the tool tip, so it can be read when the label shows less of
    // it.
    subject->setText(ticket.subject);
    subject->setToolTip(ticket.subject);
    // With stretch 1 the subject takes all the width between the priority icon and the status.
    head->addWidget(subject, 1);
    QLabel* status = label(QStringLiteral("ticketCardStatus"), QStringLiteral("labelMedium"), this);
    status->setText(TicketKinds::label(ticket.status));
    // HexArgb writes #AARRGGBB, which keeps any alpha of the status colour in the style sheet.
    status->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;")
                              .arg(TicketKinds::color(ticket.status, colors).name(QColor::HexArgb)));
    head->addWidget(status);
    layout->addLayout(head);

    QLabel* message = label(QStringLiteral("ticketCardMessage"), QStringLiteral("bodyMedium"), this);
    message->setWordWrap(true);
    message->setText(ticket.initialMessage());
    // The height is capped at two line spacings plus 2 px; with a line spacing of 20 that is 42
    // px, so longer messages are cut rather than making the card taller.
    message->setMaximumHeight(message->fontMetrics().lineSpacing() * kMessageLines + 2);
    // A ticket without a first message hides the label, so it adds no empty gap.
    message->setVisible(!ticket.initialMessage().isEmpty());
    layout->addWidget(message);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(kSpacing * 2);
    QLabel* number = label(QStringLiteral("ticketCardNumber"), QStringLiteral("labelSmall"), this);
    number->setText(u'#' + ticket.ticketNumber);
    footer->addWidget(number);
    QLabel* category = label(QStringLiteral("ticketCardCategory"), QStringLiteral("labelSmall"), this);
    category->setText(TicketKinds::label(ticket.category));
    footer->addWidget(category);
    // The reply-needed tag appears only for tickets in the waitingCustomer status.
    if (ticket.status == TicketStatus::waitingCustomer) {
        QLabel* tag = label(QStringLiteral("ticketCardReplyNeeded"), QStringLiteral("labelSmall"), this);
        tag->setText(l10n.replyNeeded());
        const QColor tagColor = TicketKinds::color(ticket.status, colors);
        QColor tagBackground = tagColor;
        // The tag background is the status colour at 15 % opacity, under text in the full colour.
        tagBackground.setAlphaF(0.15F);
        // The first arg() fills %1 and %2 with the two colours, and the next two fill %3 with the
        // radius (6) and %4 with the horizontal padding (8).
        tag->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: %3px; padding: 2px %4px;")
                               .arg(tagColor.name(QColor::HexArgb), tagBackground.name(QColor::HexArgb))
                               .arg(kTagRadius)
                               .arg(kTagPaddingH));
        footer->addWidget(tag);
    }
    footer->addStretch();
    QLabel* date = label(QStringLiteral("ticketCardDate"), QStringLiteral("labelSmall"), this);
    // The date is relative to the `now` passed in, so cards built with the same reference time
    // agree with each other.
    date->setText(TicketDates::_formatDate(ticket.createdAt, now, l10n));
    // The tool tip gives the absolute creation time, in local time and the locale's short format.
    date->setToolTip(QLocale().toString(ticket.createdAt.toLocalTime(), QLocale::ShortFormat));
    footer->addWidget(date);
    layout->addLayout(footer);
}

void TicketCard::mouseReleaseEvent(QMouseEvent* event)
{
    // The card opens only when the left button is released inside its rect, so pressing and then
    // dragging off cancels. Other releases go on to QFrame.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT openRequested(m_ticket.id);
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void TicketCard::keyPressEvent(QKeyEvent* event)
{
    // Return, the keypad's Enter and Space open the ticket and are consumed; every other key goes
    // to QFrame, so focus navigation keeps working.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Q_EMIT openRequested(m_ticket.id);
        return;
    }
    QFrame::keyPressEvent(event);
}

} // namespace quiverly
