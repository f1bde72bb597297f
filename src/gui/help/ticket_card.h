#pragma once

#include "support/support_ticket.h"

#include <QDateTime>
#include <QFrame>

namespace quiverly
{

// One ticket in the tickets list: priority icon, subject and status; the first message on two
// lines; the number, the category, a "Reply needed" tag while support waits for the user, and the
// relative date. A click asks to open the ticket. Object names: ticketCard, ticketCardSubject,
// ticketCardStatus, ticketCardMessage, ticketCardNumber, ticketCardCategory, ticketCardReplyNeeded,
// ticketCardDate.
class TicketCard final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TicketCard)

public:
    TicketCard(const SupportTicket& ticket, const QDateTime& now, QWidget* parent = nullptr);

    const SupportTicket& ticket() const { return m_ticket; }

Q_SIGNALS:
    void openRequested(const QString& id);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SupportTicket m_ticket;
};

} // namespace quiverly
