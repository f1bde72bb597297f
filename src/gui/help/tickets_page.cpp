/*
 * Lists support tickets under a row of status filter chips, with a stacked body that switches
 * between a spinner, an error panel, an empty panel and a scrolling list of cards, plus a floating
 * new-ticket button placed by hand over the body. load() marks the page as loading, bumps a
 * generation counter and starts fetch() in the task scope. finishLoad() drops any result whose
 * generation is stale, then stores the tickets or the error, rebuilds the cards and picks the
 * visible state. The chips' checked state and the empty panel's wording both follow m_filter, and
 * retranslate() also re-places the floating button, since its size follows its text.
 */
#include "gui/help/tickets_page.h"

#include "backend/backend_api_client.h"
#include "base/app_exception.h"
#include "base/log.h"
#include "gui/common/icon_provider.h"
#include "gui/common/page_top_bar.h"
#include "gui/common/spinner.h"
#include "gui/help/create_ticket_dialog.h"
#include "gui/help/state_panel.h"
#include "gui/help/ticket_card.h"
#include "gui/help/ticket_detail_page.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kBodyPadding = 16;
constexpr int kCardSpacing = 12;
constexpr int kFilterSpacing = 8;
// Gap between the floating button and the page's right and bottom edges.
constexpr int kFabMargin = 24;
constexpr int kFabIconSize = 20;
// Room under the last card so that the floating button never hides it.
constexpr int kListBottomRoom = 88;
} // namespace

// A function-local static, built on the first call; its order must match the chip texts in
// retranslate(), because the chips and the texts are both matched to it by position.
const QList<std::optional<QString>>& TicketsPage::filterValues()
{
    static const QList<std::optional<QString>> values = {std::nullopt, QStringLiteral("open"),
        QStringLiteral("in_progress"), QStringLiteral("waiting_customer"), QStringLiteral("resolved")};
    return values;
}

// m_listState gets no parent here; QScrollArea::setWidget() takes ownership of it later in the
// constructor.
TicketsPage::TicketsPage(std::shared_ptr<BackendApiClient> client, QWidget* parent)
    : QWidget(parent)
    , m_client(std::move(client))
    , m_topBar(new PageTopBar(this))
    , m_refresh(nullptr)
    , m_filterLabel(new QLabel(this))
    , m_body(new QStackedWidget(this))
    , m_loadingState(new QWidget(m_body))
    , m_errorState(nullptr)
    , m_emptyState(nullptr)
    , m_listState(new QWidget)
    , m_listLayout(new QVBoxLayout(m_listState))
    , m_newTicket(new QPushButton(this))
{
    setObjectName(QStringLiteral("ticketsPage"));
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_topBar);
    // The tooltip is left empty here and filled in by retranslate().
    m_refresh = m_topBar->addIconAction(QStringLiteral("ticketsRefreshButton"), QStringLiteral("refresh"), QString());
    connect(m_refresh, &QPushButton::clicked, this, &TicketsPage::load);
    connect(m_topBar, &PageTopBar::backRequested, this, [this] { PageTopBar::closePage(this); });

    auto* filterBar = new QWidget(this);
    filterBar->setObjectName(QStringLiteral("ticketsFilterBar"));
    auto* filterRow = new QHBoxLayout(filterBar);
    filterRow->setContentsMargins(kBodyPadding, kFilterSpacing, kBodyPadding, kFilterSpacing);
    filterRow->setSpacing(kFilterSpacing);
    m_filterLabel->setObjectName(QStringLiteral("ticketsFilterLabel"));
    m_filterLabel->setProperty("textStyle", QStringLiteral("labelLarge"));
    filterRow->addWidget(m_filterLabel);
    for (const std::optional<QString>& value : filterValues()) {
        auto* chip = new QPushButton(filterBar);
        // The all chip has no wire text, so its name falls back to "all", giving filterChip_all.
        chip->setObjectName(QStringLiteral("filterChip_") + value.value_or(QStringLiteral("all")));
        chip->setProperty("variant", QStringLiteral("segment"));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        // Choosing a chip filters by it; choosing the chosen one again shows everything.
        connect(chip, &QPushButton::clicked, this,
            [this, value](bool checked) { setFilter(checked ? value : std::nullopt); });
        m_chips.append(chip);
        filterRow->addWidget(chip);
    }
    filterRow->addStretch();
    layout->addWidget(filterBar);

    m_loadingState->setObjectName(QStringLiteral("ticketsLoading"));
    auto* loadingLayout = new QVBoxLayout(m_loadingState);
    loadingLayout->addWidget(new Spinner(m_loadingState), 0, Qt::AlignCenter);
    m_body->addWidget(m_loadingState);
    m_errorState
        = new StatePanel(QStringLiteral("ticketsError"), QStringLiteral("error_outline"), colors.error, true, m_body);
    // Retry reuses load(), so it fetches again with the current filter.
    connect(m_errorState->button(), &QPushButton::clicked, this, &TicketsPage::load);
    m_body->addWidget(m_errorState);
    m_emptyState
        = new StatePanel(QStringLiteral("ticketsEmpty"), QStringLiteral("inbox"), colors.outline, false, m_body);
    m_body->addWidget(m_emptyState);
    // The list's scroll area is added to the stack last; showState() selects it by the last index
    // rather than by pointer.
    auto* scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("ticketsList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_listLayout->setContentsMargins(kBodyPadding, kBodyPadding, kBodyPadding, kListBottomRoom);
    m_listLayout->setSpacing(kCardSpacing);
    // This trailing stretch is the one item rebuildCards() keeps, and cards are inserted before it
    // so that they stay packed at the top.
    m_listLayout->addStretch();
    scroll->setWidget(m_listState);
    m_body->addWidget(scroll);
    layout->addWidget(m_body, 1);

    m_newTicket->setObjectName(QStringLiteral("newTicketButton"));
    m_newTicket->setProperty("variant", QStringLiteral("filled"));
    m_newTicket->setIcon(IconProvider::icon(u"add", colors.onPrimary, kFabIconSize));
    m_newTicket->setCursor(Qt::PointingHandCursor);
    connect(m_newTicket, &QPushButton::clicked, this, [this] { m_work.start(createTicket()); });

    // With no filter set yet, syncChips() checks only the all chip; load() then shows the spinner
    // and starts the first fetch.
    retranslate();
    syncChips();
    load();
}

TicketsPage::~TicketsPage() = default;

void TicketsPage::load()
{
    // The error is cleared and the spinner shown before the fetch starts, so a retry hides the
    // error panel at once; m_tickets keeps the old list until the new result arrives.
    m_loading = true;
    m_error.reset();
    showState();
    // Example: a refresh and then a filter change give generations 1 and 2; if the refresh's
    // result arrives after the second load began, finishLoad() sees 1 != 2 and drops it.
    const quint64 generation = ++m_generation;
    m_work.start(fetch(m_client, m_filter), [this, generation](LoadResult result) { finishLoad(generation, result); });
}

// Static, with the client and status taken by value, so the coroutine frame holds its own copies
// and never reads the page after it suspends.
QCoro::Task<TicketsPage::LoadResult> TicketsPage::fetch(
    std::shared_ptr<BackendApiClient> client, std::optional<QString> status)
{
    LoadResult result;
    try {
        result.tickets = co_await client->getTickets(status);
    } catch (...) {
        // An exception of any type becomes an error text, and the list is cleared so that a failed
        // result carries no tickets.
        result.tickets.clear();
        result.error = describeException(std::current_exception());
        qCDebug(lcInterface).noquote() << QStringLiteral("Loading the tickets failed: ") + *result.error;
    }
    co_return result;
}

void TicketsPage::finishLoad(quint64 generation, const LoadResult& result)
{
    // A newer load (another filter, a refresh) owns the page now.
    if (generation != m_generation) {
        return;
    }
    m_loading = false;
    m_error = result.error;
    // On error the previous tickets stay in m_tickets, and their cards are rebuilt, although the
    // error panel hides them.
    if (!m_error) {
        m_tickets = result.tickets;
    }
    rebuildCards();
    showState();
    // Emitted only for the current generation; a dropped stale result emits nothing.
    Q_EMIT loadFinished();
}

void TicketsPage::setFilter(const std::optional<QString>& status)
{
    m_filter = status;
    // Clicking the already checked all chip unchecks it, but setFilter(nullopt) checks it again
    // here.
    syncChips();
    load();
}

void TicketsPage::syncChips()
{
    for (int i = 0; i < m_chips.size(); ++i) {
        // Only the chip whose value equals the filter is checked; nullopt equals only the first
        // entry, so the all chip is checked when no filter is set.
        m_chips.at(i)->setChecked(filterValues().at(i) == m_filter);
    }
}

void TicketsPage::showState()
{
    if (m_loading) {
        m_body->setCurrentWidget(m_loadingState);
    } else if (m_error) {
        m_body->setCurrentWidget(m_errorState);
    } else if (m_tickets.isEmpty()) {
        m_body->setCurrentWidget(m_emptyState);
    } else {
        m_body->setCurrentIndex(m_body->count() - 1);
    }
    // Runs on every state change because the empty panel's title and description depend on
    // m_filter.
    retranslate();
}

void TicketsPage::rebuildCards()
{
    // Removes every item except the last one, the stretch, deleting each card widget along with
    // its layout item.
    while (m_listLayout->count() > 1) {
        QLayoutItem* item = m_listLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    // Taken once and passed to every card, so all the cards are built against the same instant.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int index = 0;
    // With no tickets, the last chip comes directly before the floating button in Tab order.
    QWidget* last = m_chips.isEmpty() ? nullptr : m_chips.last();
    for (const SupportTicket& ticket : std::as_const(m_tickets)) {
        auto* card = new TicketCard(ticket, now, m_listState);
        connect(card, &TicketCard::openRequested, this, &TicketsPage::openTicket);
        m_listLayout->insertWidget(index++, card);
        last = card;
    }
    // The floating button comes last for Tab, as it is read: after the list it floats over.
    if (last) {
        QWidget::setTabOrder(last, m_newTicket);
    }
}

void TicketsPage::openTicket(const QString& id)
{
    // Each open builds a new detail page for that id, sharing this page's client.
    auto* detail = new TicketDetailPage(m_client, id);
    // The list may have changed while the conversation was open.
    connect(detail, &QObject::destroyed, this, &TicketsPage::load);
    PageTopBar::pushPage(this, detail);
}

QCoro::Task<> TicketsPage::createTicket()
{
    // The QPointer becomes null if the page is destroyed while the dialog is open, so load() is
    // called only on a page that still exists.
    QPointer<TicketsPage> self(this);
    const std::optional<bool> created = co_await CreateTicketDialog::show(this, m_client);
    // A nullopt or false result from the dialog leaves the list as it is.
    if (self && created.value_or(false)) {
        self->load();
    }
}

void TicketsPage::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_topBar->setTitle(l10n.mySupportTickets());
    m_refresh->setToolTip(l10n.translate(u"refresh"));
    m_filterLabel->setText(l10n.filter());
    const QStringList chipTexts = {l10n.filterAll(), l10n.filterOpen(), l10n.filterInProgress(),
        l10n.filterAwaitingReply(), l10n.filterResolved()};
    for (int i = 0; i < m_chips.size(); ++i) {
        m_chips.at(i)->setText(chipTexts.at(i));
    }
    m_errorState->setTitle(l10n.failedLoadTickets());
    m_errorState->button()->setText(l10n.retry());
    m_emptyState->setTitle(m_filter ? l10n.noTicketsFilter() : l10n.noTicketsYet());
    // Under a filter, the way on is another filter; with no tickets at all, a new ticket.
    m_emptyState->setDescription(m_filter ? l10n.noTicketsFilterDesc() : l10n.noTicketsDesc());
    m_newTicket->setText(l10n.newTicket());
    placeNewTicketButton();
}

void TicketsPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // The cards are rebuilt from m_tickets rather than fetched again, so their texts follow
        // the new language.
        rebuildCards();
    }
}

void TicketsPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeNewTicketButton();
}

void TicketsPage::placeNewTicketButton()
{
    // adjustSize() comes first because new text may change the button's width. Example: a 400 by
    // 600 page and a 120 by 40 button put it at (256, 536).
    m_newTicket->adjustSize();
    m_newTicket->move(width() - m_newTicket->width() - kFabMargin, height() - m_newTicket->height() - kFabMargin);
    // The button is not in the layout, so raise() keeps it drawn above the stacked body that
    // shares its area.
    m_newTicket->raise();
}

} // namespace quiverly
