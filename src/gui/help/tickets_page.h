#pragma once

#include "base/task_scope.h"
#include "support/support_ticket.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quiverly
{

class BackendApiClient;
class PageTopBar;
class StatePanel;

// The user's support tickets: a status filter, the first page of tickets as cards, and a floating
// button that creates a ticket. The list loads when the page opens, on refresh, on a filter
// change, on retry, after a ticket was created and when a ticket opened from the list closes.
// Object names: ticketsPage, ticketsRefreshButton, filterChip_all, filterChip_open, ...,
// ticketsLoading, ticketsError (its retry button ticketsErrorButton), ticketsEmpty (ticketsEmptyTitle),
// ticketsList, newTicketButton.
class TicketsPage final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TicketsPage)

public:
    explicit TicketsPage(std::shared_ptr<BackendApiClient> client, QWidget* parent = nullptr);
    ~TicketsPage() override;

    // The status wire texts of the filter chips, in order; the first chip (all) has none.
    static const QList<std::optional<QString>>& filterValues();

    bool isLoading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& filter() const { return m_filter; }
    const QList<SupportTicket>& tickets() const { return m_tickets; }

    void load();
    void setFilter(const std::optional<QString>& status);
    // Opens the detail page of a ticket above this page.
    void openTicket(const QString& id);
    // Shows the creation dialog; a created ticket reloads the list.
    QCoro::Task<> createTicket();

Q_SIGNALS:
    // Every finished load, successful or not.
    void loadFinished();

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct LoadResult {
        QList<SupportTicket> tickets;
        std::optional<QString> error;
    };
    static QCoro::Task<LoadResult> fetch(std::shared_ptr<BackendApiClient> client, std::optional<QString> status);
    void finishLoad(quint64 generation, const LoadResult& result);
    void showState();
    void rebuildCards();
    void retranslate();
    void syncChips();
    void placeNewTicketButton();

    std::shared_ptr<BackendApiClient> m_client;
    QList<SupportTicket> m_tickets;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<QString> m_filter;
    quint64 m_generation = 0;

    PageTopBar* m_topBar;
    QPushButton* m_refresh;
    QLabel* m_filterLabel;
    QList<QPushButton*> m_chips;
    QStackedWidget* m_body;
    QWidget* m_loadingState;
    StatePanel* m_errorState;
    StatePanel* m_emptyState;
    QWidget* m_listState;
    QVBoxLayout* m_listLayout;
    QPushButton* m_newTicket;
    // The list's loads and the new-ticket dialog; nothing of theirs runs once the page has gone.
    // Last, so that it goes first.
    TaskScope m_work;
};

} // namespace quiverly
