#pragma once

#include "base/task_scope.h"
#include "support/support_ticket.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace quiverly
{

class BackendApiClient;
class PageTopBar;
class Spinner;
class StatePanel;

// One ticket's conversation: its subject, status and details, the messages (support on the left,
// the user on the right) and a reply box, or a banner when the ticket is closed. Sending a reply
// reloads the ticket and confirms with a floating notice; a failed reply keeps the typed text.
// Object names: ticketDetailPage, ticketDetailRefreshButton, ticketDetailLoading, ticketDetailError
// (ticketDetailErrorTitle, ticketDetailErrorButton), ticketDetailContent, ticketSubject,
// ticketStatusBadge, ticketCategory, ticketPriority, ticketCreated, ticketMessages, messageBubble,
// ticketReplyBox, ticketReplyField, ticketSendButton, ticketClosedBanner.
class TicketDetailPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TicketDetailPage)

public:
    static constexpr int kReplyMaxLength = 5000;
    static constexpr int kReplyMaxLines = 3;
    static constexpr double kBubbleWidthFraction = 0.7;
    static constexpr int kScrollAnimationMs = 300;

    TicketDetailPage(std::shared_ptr<BackendApiClient> client, QString id, QWidget* parent = nullptr);
    ~TicketDetailPage() override;

    const QString& ticketId() const { return m_id; }
    const std::optional<SupportTicket>& ticket() const { return m_ticket; }
    bool isLoading() const { return m_loading; }
    // "ticket_not_found" or "failed_load_ticket".
    const std::optional<QString>& errorKey() const { return m_errorKey; }
    bool isSending() const { return m_sending; }

    void load();
    // Sends the reply field's trimmed text; nothing when it is blank or a reply is on its way.
    void sendReply();

Q_SIGNALS:
    void loadFinished();
    void replyFinished(bool sent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> reload();
    QCoro::Task<> postReply(QString text);
    void showState();
    void showTicket();
    void updateSending();
    void fitReplyField();
    void fitBubbles();
    void scrollToEnd();
    void retranslate();

    std::shared_ptr<BackendApiClient> m_client;
    QString m_id;
    std::optional<SupportTicket> m_ticket;
    bool m_loading = true;
    std::optional<QString> m_errorKey;
    bool m_sending = false;
    quint64 m_generation = 0;

    PageTopBar* m_topBar;
    QPushButton* m_refresh;
    QStackedWidget* m_body;
    QWidget* m_loadingState;
    StatePanel* m_errorState;
    QWidget* m_content;
    QLabel* m_subject;
    QLabel* m_status;
    QLabel* m_category;
    QLabel* m_priority;
    QLabel* m_created;
    QScrollArea* m_messagesScroll;
    QWidget* m_messages;
    QVBoxLayout* m_messagesLayout;
    QWidget* m_replyBox;
    QPlainTextEdit* m_replyField;
    QPushButton* m_send;
    Spinner* m_sendSpinner;
    QWidget* m_closedBanner;
    QLabel* m_closedText;
    // The ticket's load and the reply being sent; nothing of theirs runs once the page has gone.
    // Last, so that it goes first.
    TaskScope m_work;
};

} // namespace quiverly
