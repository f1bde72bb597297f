/*
 * Builds the help page: a top bar, a scrolling column capped at kMaxContentWidth that holds a
 * heading, one FAQ view per entry of the static sections() table, and a support card whose icon,
 * text and buttons depend on whether the user is an administrator. The constructor creates and
 * lays out every widget once, with empty text. retranslate() fills in all text, runs at the end of
 * construction and again on each LanguageChange event, and forwards to every FaqSection. The "my
 * tickets" action, which pushes a TicketsPage, and the create-ticket button, which opens the
 * ticket dialog in a detached coroutine, exist only for administrators. Both pointers stay null
 * otherwise, so retranslate checks them first.
 */
#include "gui/help/help_page.h"

#include "base/detached.h"
#include "gui/common/icon_provider.h"
#include "gui/common/page_top_bar.h"
#include "gui/common/themed_icon.h"
#include "gui/help/create_ticket_dialog.h"
#include "gui/help/faq_section.h"
#include "gui/help/tickets_page.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kPadding = 24;
constexpr int kSpacing = 12;
constexpr int kSupportIconSize = 40;
constexpr int kButtonIconSize = 18;

// Each question key gets an answer key made by appending "_answer", so "faq_odoo_failed" pairs
// with "faq_odoo_failed_answer". Both stay text-table keys here; nothing is translated in this
// helper.
QList<FaqEntry> items(std::initializer_list<const char16_t*> keys)
{
    QList<FaqEntry> result;
    for (const char16_t* key : keys) {
        const QString question = QString::fromUtf16(key);
        result.append({question, question + QStringLiteral("_answer")});
    }
    return result;
}
} // namespace

const QList<HelpPage::Section>& HelpPage::sections()
{
    // This function-local static is built on the first call and then shared by every HelpPage. It
    // has five sections, each with a title key, an icon name and exactly three question entries,
    // fifteen questions in all, and the page shows them in this order.
    static const QList<Section> list = {
        {QStringLiteral("faq_getting_started"), QStringLiteral("rocket_launch"),
            items({u"faq_how_connect_crm", u"faq_what_crm_supported", u"faq_how_invite_team"})},
        {QStringLiteral("faq_crm_connection"), QStringLiteral("sync"),
            items({u"faq_odoo_failed", u"faq_odoo_database", u"faq_multiple_crm"})},
        {QStringLiteral("faq_field_config"), QStringLiteral("tune"),
            items({u"faq_reorder_fields", u"faq_hide_fields", u"faq_fields_not_showing"})},
        {QStringLiteral("faq_billing"), QStringLiteral("credit_card"),
            items({u"faq_per_seat_pricing", u"faq_add_users", u"faq_cancel_subscription"})},
        {QStringLiteral("faq_account"), QStringLiteral("person"),
            items({u"faq_change_password", u"faq_update_company", u"faq_delete_account"})},
    };
    return list;
}

HelpPage::HelpPage(bool isAdmin, std::shared_ptr<BackendApiClient> client, QWidget* parent)
    : QWidget(parent)
    , m_isAdmin(isAdmin)
    , m_client(std::move(client))
    , m_topBar(new PageTopBar(this))
    , m_heading(new QLabel)
    , m_subtitle(new QLabel)
    , m_supportTitle(new QLabel)
    , m_supportDescription(new QLabel)
    , m_supportDiagnose(new QLabel)
{
    // The labels from the initializer list have no parent yet; each gets one below once the column
    // or card that holds it exists.
    setObjectName(QStringLiteral("helpPage"));
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_topBar);
    // Going back closes this page through the top bar's helper rather than hiding it.
    connect(m_topBar, &PageTopBar::backRequested, this, [this] { PageTopBar::closePage(this); });
    // Only administrators get the tickets action. The empty label given here is replaced by
    // retranslate, which skips the action while it is null.
    if (m_isAdmin) {
        m_myTickets = m_topBar->addTextAction(QStringLiteral("myTicketsButton"), QStringLiteral("list"), QString());
        connect(m_myTickets, &QPushButton::clicked, this, &HelpPage::openTickets);
    }

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("helpScroll"));
    // With a resizable widget the outer container follows the viewport width, which lets the
    // stretches around the column centre it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QWidget;
    auto* outerLayout = new QHBoxLayout(outer);
    outerLayout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    auto* column = new QWidget(outer);
    column->setObjectName(QStringLiteral("helpColumn"));
    column->setMaximumWidth(kMaxContentWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(kSpacing);
    // The equal stretches on both sides, with the column at stretch factor 1, keep the column
    // centred; once it reaches kMaxContentWidth (800) any further width goes to the stretches.
    outerLayout->addStretch();
    outerLayout->addWidget(column, 1);
    outerLayout->addStretch();

    m_heading->setParent(column);
    m_heading->setObjectName(QStringLiteral("helpHeading"));
    m_heading->setProperty("textStyle", QStringLiteral("headlineSmall"));
    columnLayout->addWidget(m_heading);
    m_subtitle->setParent(column);
    m_subtitle->setObjectName(QStringLiteral("helpSubtitle"));
    m_subtitle->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_subtitle->setWordWrap(true);
    columnLayout->addWidget(m_subtitle);
    columnLayout->addSpacing(kSpacing);
    // Each section's entries are copied into the FaqSection item list. Every view is kept in
    // m_sections so retranslate and faqSections() can reach it, in the same order as sections().
    for (const Section& section : sections()) {
        FaqSection::Items keys;
        for (const FaqEntry& item : section.items) {
            keys.append({item.question, item.answer});
        }
        auto* view = new FaqSection(section.titleKey, section.icon, keys, column);
        m_sections.append(view);
        columnLayout->addWidget(view);
    }

    auto* card = new QFrame(column);
    card->setObjectName(QStringLiteral("helpSupportCard"));
    card->setProperty("variant", QStringLiteral("card"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    cardLayout->setSpacing(kSpacing);
    // The card icon is chosen by role, and its colour is passed as a function of the theme (the
    // primary colour) rather than as a fixed colour.
    cardLayout->addWidget(new ThemedIcon(
                              m_isAdmin ? QStringLiteral("support_agent") : QStringLiteral("info_outline"),
                              kSupportIconSize, [](const ThemeData& theme) { return theme.colorScheme.primary; }, card),
        0, Qt::AlignHCenter);
    m_supportTitle->setParent(card);
    m_supportTitle->setObjectName(QStringLiteral("helpSupportTitle"));
    m_supportTitle->setProperty("textStyle", QStringLiteral("titleMedium"));
    m_supportTitle->setAlignment(Qt::AlignCenter);
    cardLayout->addWidget(m_supportTitle);
    m_supportDescription->setParent(card);
    m_supportDescription->setObjectName(QStringLiteral("helpSupportDescription"));
    m_supportDescription->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_supportDescription->setAlignment(Qt::AlignCenter);
    m_supportDescription->setWordWrap(true);
    cardLayout->addWidget(m_supportDescription);
    // The command support asks for.
    m_supportDiagnose->setParent(card);
    m_supportDiagnose->setObjectName(QStringLiteral("helpSupportDiagnose"));
    m_supportDiagnose->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_supportDiagnose->setAlignment(Qt::AlignCenter);
    m_supportDiagnose->setWordWrap(true);
    cardLayout->addWidget(m_supportDiagnose);
    if (m_isAdmin) {
        m_createTicket = new QPushButton(card);
        m_createTicket->setObjectName(QStringLiteral("helpCreateTicketButton"));
        m_createTicket->setProperty("variant", QStringLiteral("filled"));
        // The button icon takes the onPrimary colour of the theme that is current at construction.
        m_createTicket->setIcon(IconProvider::icon(u"add", colors.onPrimary, kButtonIconSize));
        m_createTicket->setCursor(Qt::PointingHandCursor);
        // A click handler cannot await, so the coroutine from createTicket() is handed to
        // startDetached and the handler returns at once.
        connect(m_createTicket, &QPushButton::clicked, this, [this] { startDetached(createTicket()); });
        cardLayout->addWidget(m_createTicket, 0, Qt::AlignHCenter);
    }
    columnLayout->addSpacing(kSpacing);
    columnLayout->addWidget(card);
    // The trailing stretch keeps the content at the top when it is shorter than the viewport.
    columnLayout->addStretch();
    scroll->setWidget(outer);
    layout->addWidget(scroll, 1);
    // Every label is still empty at this point; this call gives them their first text.
    retranslate();
}

void HelpPage::openTickets()
{
    // The tickets page gets the same shared client; pushPage receives a new page on each click.
    PageTopBar::pushPage(this, new TicketsPage(m_client));
}

QCoro::Task<> HelpPage::createTicket()
{
    // The confirmation is the dialog's own; the help page has nothing to refresh.
    const std::optional<bool> created = co_await CreateTicketDialog::show(this, m_client);
    Q_UNUSED(created);
}

void HelpPage::retranslate()
{
    // The localizations are fetched on every call, so the texts follow the language that is
    // current now.
    const AppLocalizations l10n = AppLocalizations::of();
    m_topBar->setTitle(l10n.helpSupport());
    if (m_myTickets) {
        m_myTickets->setText(l10n.myTickets());
    }
    m_heading->setText(l10n.howCanWeHelp());
    m_subtitle->setText(l10n.helpSubtitle());
    // The title and description differ by role: administrators read the still-need-help pair, and
    // other users the need-more-help pair.
    m_supportTitle->setText(m_isAdmin ? l10n.stillNeedHelp() : l10n.needMoreHelp());
    m_supportDescription->setText(m_isAdmin ? l10n.stillNeedHelpDesc() : l10n.needMoreHelpDesc());
    m_supportDiagnose->setText(l10n.supportDiagnoseHint());
    if (m_createTicket) {
        m_createTicket->setText(l10n.createTicket());
    }
    // std::as_const stops the range-for from detaching the shared QList.
    for (FaqSection* section : std::as_const(m_sections)) {
        section->retranslate();
    }
}

void HelpPage::changeEvent(QEvent* event)
{
    // The base handler runs first. On LanguageChange every text, including the FAQ sections, is
    // set again.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

} // namespace quiverly
