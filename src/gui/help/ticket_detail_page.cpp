/*
 * Shows one support ticket under a top bar with a refresh action. The stacked body switches
 * between a spinner, an error panel with a retry button, and the content: a header card, scrolling
 * message bubbles, and either a reply box or a closed banner. load() starts reload(), which marks
 * the page as loading, increments m_generation, fetches the ticket and drops its result if a newer
 * load has started or the page is gone. showState() picks the visible state from m_loading and
 * m_errorKey, and showTicket() rebuilds the header and messages from m_ticket. Both end in
 * retranslate(), which derives every text from that state. Replies go through sendReply() and
 * postReply(), which the m_sending flag guards. On success postReply reloads the ticket, and it
 * reports the outcome with a Notice, shown on the window when the page no longer exists.
 */
#include "gui/help/ticket_detail_page.h"

#include "backend/backend_api_client.h"
#include "base/app_exception.h"
#include "base/log.h"
#include "gui/common/icon_provider.h"
#include "gui/common/motion.h"
#include "gui/common/notice.h"
#include "gui/common/page_top_bar.h"
#include "gui/common/plain_text.h"
#include "gui/common/spinner.h"
#include "gui/help/state_panel.h"
#include "l10n/app_localizations.h"
#include "support/ticket_dates.h"
#include "theme/theme_provider.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kPadding = 16;
constexpr int kSpacing = 8;
constexpr int kBubblePadding = 12;
constexpr int kBubbleRadius = 12;
constexpr int kAvatarSize = 32;
constexpr int kSmallIconSize = 18;
constexpr int kSendSpinnerSize = 16;
constexpr int kTagPaddingH = 6;
// These are text-table keys, not texts; retranslate looks them up, so an error that is showing
// follows a language change.
const QString kNotFoundKey = QStringLiteral("ticket_not_found");
const QString kFailedKey = QStringLiteral("failed_load_ticket");

QLabel* makeLabel(const QString& name, const QString& style, QWidget* parent)
{
    auto* label = showsPlainText(new QLabel(parent));
    label->setObjectName(name);
    label->setProperty("textStyle", style);
    return label;
}

// A radius of half the size (16 of 32 px) makes the square label a circle, and the icon is drawn
// 12 px smaller (20 px), leaving a margin inside it.
QLabel* avatar(const QString& icon, const QColor& background, const QColor& foreground, QWidget* parent)
{
    auto* label = showsPlainText(new QLabel(parent));
    label->setFixedSize(kAvatarSize, kAvatarSize);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(IconProvider::pixmap(icon, foreground, kAvatarSize - 12, parent->devicePixelRatioF()));
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                             .arg(background.name(QColor::HexArgb))
                             .arg(kAvatarSize / 2));
    return label;
}

// One message: avatar, name (and a support tag), the selectable text and the date and time.
QWidget* messageRow(const TicketMessage& message, const QDateTime& now, QWidget* parent)
{
    // Colours and texts are read once when the row is built; the page rebuilds the rows on a
    // language change to refresh them.
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    const AppLocalizations l10n = AppLocalizations::of();
    const bool support = message.isFromSupport();
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("messageRow"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(kSpacing);

    auto* bubble = new QFrame(row);
    bubble->setObjectName(QStringLiteral("messageBubble"));
    bubble->setProperty("fromSupport", support);
    // Support messages use the surface colours and user messages the primary container, so the two
    // sides differ in colour as well as alignment.
    const QColor background = support ? colors.surfaceContainerHigh : colors.primaryContainer;
    const QColor foreground = support ? colors.onSurface : colors.onPrimaryContainer;
    // The rules are scoped to this bubble by its object name, and they also give every label
    // inside it the foreground colour and a transparent background.
    bubble->setStyleSheet(QStringLiteral("QFrame#messageBubble { background: %1; border-radius: %2px; } "
                                         "QFrame#messageBubble QLabel { color: %3; background: transparent; }")
                              .arg(background.name(QColor::HexArgb))
                              .arg(kBubbleRadius)
                              .arg(foreground.name(QColor::HexArgb)));
    auto* bubbleLayout = new QVBoxLayout(bubble);
    bubbleLayout->setContentsMargins(kBubblePadding, kBubblePadding, kBubblePadding, kBubblePadding);
    bubbleLayout->setSpacing(kSpacing / 2);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(kSpacing);
    QLabel* name = makeLabel(QStringLiteral("messageSender"), QStringLiteral("labelLarge"), bubble);
    // The sender name is used when present; otherwise the label falls back to "support" or "you",
    // depending on the side.
    name->setText(message.senderName.value_or(support ? l10n.supportLabel() : l10n.youLabel()));
    nameRow->addWidget(name);
    if (support) {
        QLabel* tag = makeLabel(QStringLiteral("messageSupportTag"), QStringLiteral("labelSmall"), bubble);
        tag->setText(l10n.supportLabel());
        tag->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border-radius: 4px; padding: 1px %3px; }")
                .arg(colors.onPrimary.name(QColor::HexArgb), colors.primary.name(QColor::HexArgb))
                .arg(kTagPaddingH));
        nameRow->addWidget(tag);
    }
    nameRow->addStretch();
    bubbleLayout->addLayout(nameRow);
    QLabel* content = makeLabel(QStringLiteral("messageContent"), QStringLiteral("bodyMedium"), bubble);
    content->setWordWrap(true);
    // Plain-text format means message content is never read as markup, and it can be selected by
    // mouse and keyboard for copying.
    content->setTextFormat(Qt::PlainText);
    content->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    content->setText(message.content);
    bubbleLayout->addWidget(content);
    QLabel* date = makeLabel(QStringLiteral("messageDate"), QStringLiteral("labelSmall"), bubble);
    date->setText(TicketDates::_formatDateTime(message.createdAt, now, l10n));
    bubbleLayout->addWidget(date);

    // Support rows put the avatar on the left and the stretch after the bubble. The user's rows
    // mirror this, which pushes their bubbles to the right.
    if (support) {
        rowLayout->addWidget(
            avatar(QStringLiteral("support_agent"), colors.primary, colors.onPrimary, row), 0, Qt::AlignTop);
        rowLayout->addWidget(bubble);
        rowLayout->addStretch();
    } else {
        rowLayout->addStretch();
        rowLayout->addWidget(bubble);
        rowLayout->addWidget(
            avatar(QStringLiteral("person"), colors.secondaryContainer, colors.onSecondaryContainer, row), 0,
            Qt::AlignTop);
    }
    return row;
}
} // namespace

TicketDetailPage::TicketDetailPage(std::shared_ptr<BackendApiClient> client, QString id, QWidget* parent)
    : QWidget(parent)
    , m_client(std::move(client))
    , m_id(std::move(id))
    , m_topBar(new PageTopBar(this))
    , m_refresh(nullptr)
    , m_body(new QStackedWidget(this))
    , m_loadingState(new QWidget(m_body))
    , m_errorState(nullptr)
    , m_content(new QWidget(m_body))
    , m_subject(makeLabel(QStringLiteral("ticketSubject"), QStringLiteral("titleLarge"), m_content))
    , m_status(makeLabel(QStringLiteral("ticketStatusBadge"), QStringLiteral("labelMedium"), m_content))
    , m_category(makeLabel(QStringLiteral("ticketCategory"), QStringLiteral("bodySmall"), m_content))
    , m_priority(makeLabel(QStringLiteral("ticketPriority"), QStringLiteral("bodySmall"), m_content))
    , m_created(makeLabel(QStringLiteral("ticketCreated"), QStringLiteral("bodySmall"), m_content))
    , m_messagesScroll(new QScrollArea(m_content))
    , m_messages(new QWidget)
    , m_messagesLayout(new QVBoxLayout(m_messages))
    , m_replyBox(new QFrame(m_content))
    , m_replyField(new QPlainTextEdit(m_replyBox))
    , m_send(new QPushButton(m_replyBox))
    , m_sendSpinner(new Spinner(m_send, kSendSpinnerSize))
    , m_closedBanner(new QFrame(m_content))
    , m_closedText(makeLabel(QStringLiteral("ticketClosedText"), QStringLiteral("bodyMedium"), m_closedBanner))
{
    // m_refresh and m_errorState start null and are created here. The detail labels were made with
    // m_content as parent and are moved into the header card below.
    setObjectName(QStringLiteral("ticketDetailPage"));
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_topBar);
    m_refresh
        = m_topBar->addIconAction(QStringLiteral("ticketDetailRefreshButton"), QStringLiteral("refresh"), QString());
    // The refresh action and the error panel's retry button both call load().
    connect(m_refresh, &QPushButton::clicked, this, &TicketDetailPage::load);
    connect(m_topBar, &PageTopBar::backRequested, this, [this] { PageTopBar::closePage(this); });

    m_loadingState->setObjectName(QStringLiteral("ticketDetailLoading"));
    auto* loadingLayout = new QVBoxLayout(m_loadingState);
    loadingLayout->addWidget(new Spinner(m_loadingState), 0, Qt::AlignCenter);
    m_body->addWidget(m_loadingState);
    m_errorState = new StatePanel(
        QStringLiteral("ticketDetailError"), QStringLiteral("error_outline"), colors.error, true, m_body);
    connect(m_errorState->button(), &QPushButton::clicked, this, &TicketDetailPage::load);
    m_body->addWidget(m_errorState);

    m_content->setObjectName(QStringLiteral("ticketDetailContent"));
    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    auto* header = new QFrame(m_content);
    header->setObjectName(QStringLiteral("ticketHeader"));
    header->setProperty("variant", QStringLiteral("card"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    headerLayout->setSpacing(kSpacing);
    auto* titleRow = new QHBoxLayout;
    m_subject->setParent(header);
    m_subject->setWordWrap(true);
    m_subject->setTextFormat(Qt::PlainText);
    titleRow->addWidget(m_subject, 1);
    m_status->setParent(header);
    titleRow->addWidget(m_status, 0, Qt::AlignTop);
    headerLayout->addLayout(titleRow);
    auto* details = new QHBoxLayout;
    details->setSpacing(kPadding);
    // The category, priority and creation labels are moved into the header and placed in one row.
    for (QLabel* detail : {m_category, m_priority, m_created}) {
        detail->setParent(header);
        details->addWidget(detail);
    }
    details->addStretch();
    headerLayout->addLayout(details);
    auto* headerHost = new QWidget(m_content);
    auto* headerHostLayout = new QVBoxLayout(headerHost);
    headerHostLayout->setContentsMargins(kPadding, kPadding, kPadding, kSpacing);
    headerHostLayout->addWidget(header);
    contentLayout->addWidget(headerHost);

    m_messagesScroll->setObjectName(QStringLiteral("ticketMessages"));
    m_messagesScroll->setWidgetResizable(true);
    m_messagesScroll->setFrameShape(QFrame::NoFrame);
    m_messagesLayout->setContentsMargins(kPadding, kSpacing, kPadding, kPadding);
    m_messagesLayout->setSpacing(kPadding);
    // This stretch is the layout's last item for as long as the page exists. showTicket deletes
    // everything before it and inserts the rows ahead of it, which keeps short threads at the top.
    m_messagesLayout->addStretch();
    m_messagesScroll->setWidget(m_messages);
    contentLayout->addWidget(m_messagesScroll, 1);

    m_replyBox->setObjectName(QStringLiteral("ticketReplyBox"));
    m_replyBox->setProperty("variant", QStringLiteral("topBar"));
    auto* replyLayout = new QHBoxLayout(m_replyBox);
    replyLayout->setContentsMargins(kPadding, kSpacing, kPadding, kSpacing);
    replyLayout->setSpacing(kSpacing);
    m_replyField->setObjectName(QStringLiteral("ticketReplyField"));
    // Tab moves focus instead of typing a tab; the event filter installed next turns plain Enter
    // into sending.
    m_replyField->setTabChangesFocus(true);
    m_replyField->installEventFilter(this);
    // Every edit refits the height and enforces kReplyMaxLength.
    connect(m_replyField, &QPlainTextEdit::textChanged, this, &TicketDetailPage::fitReplyField);
    replyLayout->addWidget(m_replyField, 1);
    m_send->setObjectName(QStringLiteral("ticketSendButton"));
    m_send->setProperty("variant", QStringLiteral("filled"));
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setIcon(IconProvider::icon(u"send", colors.onPrimary, kSmallIconSize));
    connect(m_send, &QPushButton::clicked, this, &TicketDetailPage::sendReply);
    // The spinner is a child of the send button and starts hidden; updateSending places it over
    // the icon area and shows it while a reply is sent.
    m_sendSpinner->setObjectName(QStringLiteral("ticketSendSpinner"));
    m_sendSpinner->hide();
    replyLayout->addWidget(m_send, 0, Qt::AlignBottom);
    contentLayout->addWidget(m_replyBox);

    m_closedBanner->setObjectName(QStringLiteral("ticketClosedBanner"));
    m_closedBanner->setStyleSheet(QStringLiteral("QFrame#ticketClosedBanner { background: %1; }")
                                      .arg(colors.surfaceContainerHighest.name(QColor::HexArgb)));
    auto* bannerLayout = new QHBoxLayout(m_closedBanner);
    bannerLayout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    auto* lock = new QLabel(m_closedBanner);
    lock->setPixmap(IconProvider::pixmap(u"lock", colors.onSurfaceVariant, kSmallIconSize, devicePixelRatioF()));
    bannerLayout->addWidget(lock);
    m_closedText->setWordWrap(true);
    bannerLayout->addWidget(m_closedText, 1);
    contentLayout->addWidget(m_closedBanner);
    m_body->addWidget(m_content);
    layout->addWidget(m_body, 1);

    // The order is: texts first, then the one-line reply height, then the first fetch, which
    // switches the body to the loading state.
    retranslate();
    fitReplyField();
    load();
}

TicketDetailPage::~TicketDetailPage() = default;

void TicketDetailPage::load()
{
    // Each call starts a fresh reload(). One that was started earlier drops its result through the
    // generation check, so repeated refreshes leave only the newest in charge.
    m_work.start(reload());
}

QCoro::Task<> TicketDetailPage::reload()
{
    // The QPointer tells after each co_await whether the page has been destroyed meanwhile.
    QPointer<TicketDetailPage> self(this);
    // Setting the loading flag and clearing the error before the await makes showState show the
    // spinner at once.
    m_loading = true;
    m_errorKey.reset();
    showState();
    // The generation is incremented before the await and compared after it. The load that was
    // started last is the only one whose result is applied.
    const quint64 generation = ++m_generation;
    // A local copy of the shared client keeps it alive for the request even if the page is
    // destroyed during the await.
    std::shared_ptr<BackendApiClient> client = m_client;
    std::optional<SupportTicket> ticket;
    std::optional<QString> errorKey;
    try {
        ticket = co_await client->getTicket(m_id);
        // An empty result means the ticket was not found, and an exception means loading failed;
        // the two get different error keys.
        if (!ticket) {
            errorKey = kNotFoundKey;
        }
    } catch (...) {
        qCDebug(lcInterface).noquote() << QStringLiteral("Loading a ticket failed: ")
                + describeException(std::current_exception());
        errorKey = kFailedKey;
    }
    // A newer load owns the page, or the page is gone.
    if (!self || generation != self->m_generation) {
        co_return;
    }
    // Only the newest load gets here while the page still exists.
    self->m_loading = false;
    self->m_errorKey = errorKey;
    // A failed reload keeps the ticket loaded earlier, but the error key that is now set still
    // makes showState show the error panel.
    if (ticket) {
        self->m_ticket = std::move(ticket);
        self->showTicket();
    }
    self->showState();
    // The scroll happens only when the content is shown. The zero-delay timer waits until the new
    // rows are laid out, so the scroll bar's maximum covers them; with self as context the call is
    // dropped if the page is destroyed first.
    if (self->m_ticket && !errorKey) {
        QTimer::singleShot(0, self.data(), [page = self.data()] { page->scrollToEnd(); });
    }
    // loadFinished is emitted once per load that is applied; loads made stale or cut off by
    // destruction return earlier without it.
    Q_EMIT self->loadFinished();
}

void TicketDetailPage::showState()
{
    // Loading takes precedence over an error, and an error over the content.
    if (m_loading) {
        m_body->setCurrentWidget(m_loadingState);
    } else if (m_errorKey) {
        m_body->setCurrentWidget(m_errorState);
    } else {
        m_body->setCurrentWidget(m_content);
    }
    // The top-bar title and error title depend on this state, so the texts are refreshed here as
    // well.
    retranslate();
}

void TicketDetailPage::showTicket()
{
    // This requires m_ticket to be set; reload and changeEvent call it only when it is.
    const SupportTicket& ticket = *m_ticket;
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    m_subject->setText(ticket.subject);
    const QColor statusColor = TicketKinds::color(ticket.status, colors);
    QColor statusBackground = statusColor;
    statusBackground.setAlphaF(0.15F);
    // The status badge uses the same scheme as the cards: text in the status colour on that colour
    // at 15 % opacity.
    m_status->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; padding: 3px 10px; "
                       "font-weight: 600; }")
            .arg(statusColor.name(QColor::HexArgb), statusBackground.name(QColor::HexArgb)));
    // Every item except the final stretch is removed, and its row widget deleted, so a reload
    // never duplicates messages.
    while (m_messagesLayout->count() > 1) {
        QLayoutItem* item = m_messagesLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    // One reference time is shared by all rows, so relative dates within the thread agree.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int index = 0;
    for (const TicketMessage& message : ticket.messages) {
        // Inserting at increasing indexes keeps the messages in ticket order, all before the
        // stretch.
        m_messagesLayout->insertWidget(index++, messageRow(message, now, m_messages));
    }
    // Exactly one of the reply box and the closed banner is visible, depending on whether the
    // ticket still takes replies.
    m_replyBox->setVisible(ticket.canReply());
    m_closedBanner->setVisible(!ticket.canReply());
    // The newly built bubbles get the same width cap as the ones that were removed.
    fitBubbles();
    retranslate();
}

void TicketDetailPage::sendReply()
{
    const QString text = m_replyField->toPlainText().trimmed();
    // Whitespace-only text is ignored. m_sending blocks a second send from Enter or a click while
    // one is in flight.
    if (text.isEmpty() || m_sending) {
        return;
    }
    m_sending = true;
    updateSending();
    // The trimmed text is passed by value, so the coroutine keeps its own copy while the field
    // goes on changing.
    m_work.start(postReply(text));
}

QCoro::Task<> TicketDetailPage::postReply(QString text)
{
    QPointer<TicketDetailPage> self(this);
    // The outcome reaches the user even when they left the page meanwhile.
    QPointer<QWidget> window = this->window();
    // The client is copied so the request can finish even if the page is destroyed during the
    // await.
    std::shared_ptr<BackendApiClient> client = m_client;
    bool sent = false;
    try {
        co_await client->replyToTicket(text, m_id);
        sent = true;
    } catch (...) {
        qCDebug(lcInterface).noquote() << QStringLiteral("Sending a reply failed: ")
                + describeException(std::current_exception());
    }
    // When the page is gone, the result is still reported on the window, and skipped only if the
    // window is gone too.
    if (!self) {
        if (window) {
            if (sent) {
                Notice::showSuccess(window, AppLocalizations::of().replySent());
            } else {
                Notice::showError(window, AppLocalizations::of().failedSendReply());
            }
        }
        co_return;
    }
    if (sent) {
        // What the user typed while the reply was on its way stays.
        if (self->m_replyField->toPlainText().trimmed() == text) {
            self->m_replyField->clear();
        }
        // The reload runs before the success notice, so the new message is already listed. The
        // page can be destroyed during it, so self is checked again.
        co_await self->reload();
        if (!self) {
            if (window) {
                Notice::showSuccess(window, AppLocalizations::of().replySent());
            }
            co_return;
        }
        Notice::showSuccess(self, AppLocalizations::of().replySent());
    } else {
        // On failure the field keeps the text, so the user can send it again.
        Notice::showError(self, AppLocalizations::of().failedSendReply());
    }
    // The sending flag is cleared only while the page exists; both branches above reach this
    // point, after the reload on success.
    self->m_sending = false;
    self->updateSending();
    Q_EMIT self->replyFinished(sent);
}

void TicketDetailPage::updateSending()
{
    m_send->setEnabled(!m_sending);
    // The spinner sits 8 px from the left and is centred vertically; with a 40 px button that
    // gives y = (40 - 16) / 2 = 12. The icon is cleared while sending so the spinner takes its
    // place.
    m_sendSpinner->move(kPadding / 2, (m_send->height() - kSendSpinnerSize) / 2);
    m_sendSpinner->setVisible(m_sending);
    m_send->setIcon(m_sending
            ? QIcon()
            : IconProvider::icon(u"send", ThemeProvider::currentTheme().colorScheme.onPrimary, kSmallIconSize));
    // This switches the button text between "sending" and "send" along with the flag.
    retranslate();
}

bool TicketDetailPage::eventFilter(QObject* watched, QEvent* event)
{
    // Enter sends; Shift+Enter starts a new line.
    if (watched == m_replyField && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            sendReply();
            // Returning true consumes the key, so the edit never inserts the newline. Shift+Enter
            // and every other key reach the field as usual.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TicketDetailPage::fitReplyField()
{
    const QString text = m_replyField->toPlainText();
    // Overlong text, whether pasted or typed, is cut to kReplyMaxLength. setPlainText emits
    // textChanged, which runs this method again on the shortened text and sets the height, so this
    // call returns without doing it twice.
    if (text.size() > kReplyMaxLength) {
        m_replyField->setPlainText(text.left(kReplyMaxLength));
        m_replyField->moveCursor(QTextCursor::End);
        return;
    }
    // One to three lines high, growing with the text.
    const int lines = qBound(
        1,
        m_replyField->document()->blockCount() +
            [this] {
                int wrapped = 0;
                for (QTextBlock block = m_replyField->document()->begin(); block.isValid(); block = block.next()) {
                    // A block without a layout, or with no lines laid out yet, adds nothing; qMax
                    // stops a lineCount of 0 from subtracting one.
                    wrapped += qMax(0, block.layout() ? block.layout()->lineCount() - 1 : 0);
                }
                return wrapped;
            }(),
        kReplyMaxLines);
    // The style sheet pads inputs and draws a one-pixel border around them.
    const int height = m_replyField->fontMetrics().lineSpacing() * lines
        + int(m_replyField->document()->documentMargin() * 2) + 2 * ThemeMetrics::kInputPaddingV + 2;
    // The fixed height is the line spacing times the line count, plus the document margin on both
    // sides, the input padding on both sides and 2 px for the border.
    m_replyField->setFixedHeight(height);
}

void TicketDetailPage::fitBubbles()
{
    // The cap is a fraction of the window's width, at least 1 px, so it follows window resizes as
    // well.
    const int maxWidth = qMax(1, int(window()->width() * kBubbleWidthFraction));
    // Bubbles are found by object name among the message container's descendants.
    for (QFrame* bubble : m_messages->findChildren<QFrame*>(QStringLiteral("messageBubble"))) {
        bubble->setMaximumWidth(maxWidth);
    }
}

void TicketDetailPage::scrollToEnd()
{
    QScrollBar* bar = m_messagesScroll->verticalScrollBar();
    // When reduced motion is on, the view jumps straight to the bottom.
    if (Motion::reduced()) {
        bar->setValue(bar->maximum());
        return;
    }
    // The animation is parented to the scroll bar and deletes itself when it stops. With no start
    // value set, it animates from the bar's current value to the maximum read now.
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(kScrollAnimationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(bar->maximum());
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void TicketDetailPage::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    // Once a ticket is loaded, the title becomes the ticket-number prefix followed by its number;
    // before that, a generic title is shown.
    m_topBar->setTitle(m_ticket ? l10n.ticketNumber() + m_ticket->ticketNumber : l10n.ticketDetails());
    m_refresh->setToolTip(l10n.translate(u"refresh"));
    // The error title is translated from the stored key, and is empty when there is no error.
    m_errorState->setTitle(m_errorKey ? l10n.translate(*m_errorKey) : QString());
    m_errorState->button()->setText(l10n.retry());
    if (m_ticket) {
        m_status->setText(TicketKinds::label(m_ticket->status));
        m_category->setText(TicketKinds::label(m_ticket->category));
        m_priority->setText(TicketKinds::label(m_ticket->priority));
        // The creation time is formatted relative to the current time on each call, so the
        // relative wording is brought up to date whenever the texts are refreshed.
        m_created->setText(l10n.created() + u' '
            + TicketDates::_formatDateTime(m_ticket->createdAt, QDateTime::currentDateTimeUtc(), l10n));
    }
    m_replyField->setPlaceholderText(l10n.typeReply());
    // The button text follows the sending flag, so updateSending relies on this call.
    m_send->setText(m_sending ? l10n.sending() : l10n.send());
    m_closedText->setText(l10n.ticketClosedMessage());
}

void TicketDetailPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        if (m_ticket) {
            // The message rows take their names and dates from the language in force when they
            // were built, so they are rebuilt before the other texts are set again.
            showTicket();
        }
        retranslate();
    }
}

void TicketDetailPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // After each resize every bubble gets a new maximum width from the current window width.
    fitBubbles();
}

} // namespace quiverly
