/*
 * Builds the clipboard column: a header row of pause, clear and fetch-all buttons, an empty-state
 * hint, and a scroll area around the text-items widget, all driven by one ClipboardViewModel held
 * by reference. Most clicks go straight to view-model slots. Fetch-all instead gathers its URLs
 * here and emits fetchAllRequested. Each changed signal from the view model runs refresh, which
 * restyles the pause button, shows or hides the hint, and sets the fetch-all label and visibility.
 * retranslate reapplies texts and themed icons on a language or theme change and then calls
 * refresh; the first show in focus-only clipboard mode queues a notice once per process.
 */
#include "gui/clipboard/clipboard_section.h"

#include "clipboard/clipboard_mode.h"
#include "clipboard/clipboard_view_model.h"
#include "clipboard/fetch_all_run.h"
#include "gui/clipboard/clipboard_icon_button.h"
#include "gui/clipboard/clipboard_text_items_widget.h"
#include "gui/common/icon_provider.h"
#include "gui/common/notice.h"
#include "gui/tutorial/tutorial_targets.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kHeaderSpacing = 8;
// Sizes both the clear and the fetch-all icons, both in the button and in the rendered icon, so
// the two buttons match.
constexpr int kClearIconSize = 18;
constexpr int kEmptyIconSize = 40;
constexpr int kEmptySpacing = 6;
constexpr int kEmptyPadding = 16;
// Long enough to read the notice of the focus-only clipboard; its button closes it sooner.
constexpr std::chrono::milliseconds kFocusOnlyNoticeDuration{20'000};
// Shared by every section in the process: once the first section shown in focus-only mode sets it,
// no later section shows the notice again.
bool focusOnlyNoticeShown = false;
} // namespace

// Only a reference to the view model is kept, so it must outlive the section. m_textItems is
// created without a parent; setWidget on the scroll area below reparents it, and the scroll area
// then owns it.
ClipboardSection::ClipboardSection(ClipboardViewModel& viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_pauseButton(new ClipboardIconButton(QStringLiteral("pause"), ClipboardIconButton::Look::tinted, this))
    , m_clearButton(new QPushButton(this))
    , m_fetchAllButton(new QPushButton(this))
    , m_scroll(new QScrollArea(this))
    , m_textItems(new ClipboardTextItemsWidget(viewModel))
    , m_emptyHint(new QWidget(this))
    , m_emptyIcon(new QLabel(m_emptyHint))
    , m_emptyText(new QLabel(m_emptyHint))
    , m_monitoringState(new QLabel(m_emptyHint))
{
    setObjectName(QStringLiteral("clipboardSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* header = new QHBoxLayout;
    header->setSpacing(kHeaderSpacing);
    m_pauseButton->setObjectName(QStringLiteral("clipboardPauseButton"));
    m_pauseButton->setProperty(kTutorialTargetProperty, TutorialTargets::clipboardPauseButtonKey.toString());
    // The button keeps no state of its own. Its icon, look and text follow the view model through
    // the changed signal and refresh.
    connect(m_pauseButton, &QAbstractButton::clicked, &m_viewModel, &ClipboardViewModel::toggleMonitoring);
    header->addWidget(m_pauseButton);

    m_clearButton->setObjectName(QStringLiteral("clipboardClearButton"));
    m_clearButton->setProperty("variant", QStringLiteral("text"));
    m_clearButton->setIconSize(QSize(kClearIconSize, kClearIconSize));
    connect(m_clearButton, &QPushButton::clicked, &m_viewModel, &ClipboardViewModel::clearAllClipboardItems);
    header->addWidget(m_clearButton);
    m_fetchAllButton->setObjectName(QStringLiteral("clipboardFetchAllButton"));
    m_fetchAllButton->setProperty("variant", QStringLiteral("text"));
    m_fetchAllButton->setIconSize(QSize(kClearIconSize, kClearIconSize));
    connect(m_fetchAllButton, &QPushButton::clicked, this, [this] {
        // The marked links when there are any, else every link; the marks have done their work.
        QStringList urls = m_viewModel.markedLinks();
        // Example: with two of five board links marked, only those two are sent. With none marked,
        // every distinct board link is sent.
        if (urls.isEmpty()) {
            urls = links();
        }
        m_viewModel.clearLinkMarks();
        // The marked list goes through the same FetchAllRun::linksOf step that links() ends with,
        // so both paths emit a list of the same form.
        Q_EMIT fetchAllRequested(FetchAllRun::linksOf(urls));
    });
    header->addWidget(m_fetchAllButton);
    // The stretch keeps the three buttons packed at the left of the header.
    header->addStretch(1);
    layout->addLayout(header);

    m_emptyHint->setObjectName(QStringLiteral("clipboardEmptyHint"));
    auto* hintLayout = new QVBoxLayout(m_emptyHint);
    hintLayout->setContentsMargins(kEmptyPadding, kEmptyPadding, kEmptyPadding, kEmptyPadding);
    hintLayout->setSpacing(kEmptySpacing);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    hintLayout->addWidget(m_emptyIcon);
    m_emptyText->setObjectName(QStringLiteral("clipboardEmptyHintText"));
    m_emptyText->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    hintLayout->addWidget(m_emptyText);
    m_monitoringState->setObjectName(QStringLiteral("clipboardMonitoringState"));
    m_monitoringState->setProperty("textStyle", QStringLiteral("labelMedium"));
    m_monitoringState->setAlignment(Qt::AlignCenter);
    m_monitoringState->setWordWrap(true);
    hintLayout->addWidget(m_monitoringState);
    // The hint sits between the header and the scroll area. refresh decides whether it is shown.
    layout->addWidget(m_emptyHint);

    m_scroll->setObjectName(QStringLiteral("clipboardTextArea"));
    m_scroll->setProperty(kTutorialTargetProperty, TutorialTargets::clipboardTextAreaKey.toString());
    m_scroll->setWidget(m_textItems);
    // A resizable widget follows the viewport width, so the flow layout wraps chips to that width.
    // Together with the horizontal bar switched off, the column only ever scrolls vertically.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the viewport nor the items fill their background, so the section's own background
    // shows behind the chips.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_textItems->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    // Signal-to-signal forwarding: the index and URL from the chip reach the page unchanged.
    connect(m_textItems, &ClipboardTextItemsWidget::fetchRequested, this, &ClipboardSection::fetchRequested);
    // The text-items widget listens to the same signal. Each of the two refreshes only its own
    // part.
    connect(&m_viewModel, &ClipboardViewModel::changed, this, &ClipboardSection::refresh);
    // When there is no current provider, only language changes retranslate. A theme change reruns
    // retranslate because the icon colours come from the theme.
    if (ThemeProvider* theme = ThemeProvider::current()) {
        connect(theme, &ThemeProvider::changed, this, &ClipboardSection::retranslate);
    }
    // Sets all texts and, through refresh, the initial button and hint state before the first
    // show.
    retranslate();
}

// The icons are rendered in the theme's primary colour, so this must run on a theme change as well
// as on a language change.
void ClipboardSection::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of();
    m_clearButton->setText(texts.clearCopyBoard());
    m_clearButton->setIcon(
        IconProvider::icon(u"delete_outline", ThemeProvider::currentTheme().colorScheme.primary, kClearIconSize));
    m_fetchAllButton->setToolTip(texts.fetchAllTooltip());
    m_fetchAllButton->setIcon(
        IconProvider::icon(u"playlist_add", ThemeProvider::currentTheme().colorScheme.primary, kClearIconSize));
    refresh();
}

void ClipboardSection::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
    QWidget::changeEvent(event);
}

void ClipboardSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The base handler runs first. The notice appears at most once per process and only in
    // focus-only mode.
    if (focusOnlyNoticeShown || preparedClipboardMode() != ClipboardMode::focusOnly) {
        return;
    }
    // Set before queuing, so a second show before the timer fires queues no second notice.
    focusOnlyNoticeShown = true;
    // Queued: the window is being laid out as it is shown.
    QTimer::singleShot(0, this, [this] {
        const AppLocalizations texts = AppLocalizations::of();
        NoticeOptions options;
        options.icon = QStringLiteral("info");
        options.duration = kFocusOnlyNoticeDuration;
        options.actionLabel = texts.ok();
        // An empty action: the button only closes the notice sooner.
        options.action = [] {};
        Notice::show(this, texts.translate(u"copy_board_focus_only"), std::move(options));
    });
}

// Recomputes the whole state from the view model on every change rather than tracking what
// changed.
void ClipboardSection::refresh()
{
    const bool paused = m_viewModel.isMonitoringPaused();
    const AppLocalizations texts = AppLocalizations::of();
    m_pauseButton->setIconName(paused ? QStringLiteral("play_arrow") : QStringLiteral("pause"));
    m_pauseButton->setLook(paused ? ClipboardIconButton::Look::neutral : ClipboardIconButton::Look::tinted);
    // The state in words beside the icon; what a click does in the tooltip. Screen readers say the
    // state as the name (as it reads on screen) and the action as the description.
    m_pauseButton->setText(paused ? texts.clipboardStatePaused() : texts.clipboardStateWatching());
    m_pauseButton->setToolTip(paused ? texts.tooltipResumeClipboard() : texts.tooltipPauseClipboard());
    m_pauseButton->setAccessibleName(m_pauseButton->text());
    m_pauseButton->setAccessibleDescription(m_pauseButton->toolTip());
    // Re-fixed on each refresh because the watching and paused texts, in any language, differ in
    // length.
    m_pauseButton->setFixedSize(m_pauseButton->sizeHint());

    // Counts all clipboard items, not only the text items shown as chips.
    const bool empty = m_viewModel.clipboardItems().isEmpty();
    m_emptyHint->setVisible(empty);
    if (empty) {
        const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
        // The pixmap is only rendered while the hint is visible, at the widget's device pixel
        // ratio so it stays sharp.
        m_emptyIcon->setPixmap(IconProvider::pixmap(
            QStringLiteral("content_paste"), colors.onSurfaceVariant, kEmptyIconSize, devicePixelRatioF()));
        m_emptyText->setText(texts.copyBoardEmptyHint());
        m_monitoringState->setText(paused ? texts.copyBoardPaused() : texts.copyBoardWatching());
    }
    const qsizetype marked = m_viewModel.markedLinks().size();
    m_fetchAllButton->setText(marked > 0
            ? texts.translate(u"fetch_selected", {{QStringLiteral("count"), QString::number(marked)}})
            : texts.fetchAll());
    // Example: no marks and one link hides the button. No marks and three distinct links shows
    // "Fetch all". Two marked links shows the fetch_selected text with count 2, whatever else the
    // board holds.
    m_fetchAllButton->setVisible(marked > 0 || links().size() >= 2);
}

// Non-URL items and null pointers are skipped. A URL item without text contributes an empty
// string, which is left to linksOf.
QStringList ClipboardSection::links() const
{
    QStringList texts;
    for (const ClipboardItemPtr& item : m_viewModel.clipboardItems()) {
        if (item && ClipboardViewModel::isUrlItem(*item)) {
            texts.append(item->text().value_or(QString()));
        }
    }
    return FetchAllRun::linksOf(texts);
}

} // namespace quiverly
