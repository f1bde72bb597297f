/*
 * Shows the progress of a FetchAllRun in an overlay and mirrors the run's state. refresh rereads
 * the run's total, position, current address and cancelled state, then rewrites the labels, the
 * bar and the Cancel button. It runs again on each progressChanged signal and on each language
 * change. Cancel calls the run's cancel slot, and the run's finished signal dismisses the dialog.
 * The run is held by reference and is not owned by the dialog.
 */
#include "gui/product/fetch_all_dialog.h"

#include "clipboard/fetch_all_run.h"
#include "l10n/app_localizations.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kMargin = 24;
constexpr int kBottomMargin = 16;
constexpr int kSpacing = 12;
} // namespace

FetchAllDialog::FetchAllDialog(QWidget* context, FetchAllRun& run)
    : OverlayDialog(context, false)
    , m_run(run)
    , m_title(new QLabel(this))
    , m_progress(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_url(new QLabel(this))
    , m_cancel(new QPushButton(this))
{
    setObjectName(QStringLiteral("fetchAllDialog"));
    setPreferredWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kBottomMargin);
    layout->setSpacing(kSpacing);
    m_title->setObjectName(QStringLiteral("fetchAllTitle"));
    m_title->setProperty("textStyle", QStringLiteral("titleLarge"));
    layout->addWidget(m_title);
    m_progress->setObjectName(QStringLiteral("fetchAllProgressText"));
    layout->addWidget(m_progress);
    m_bar->setObjectName(QStringLiteral("fetchAllProgressBar"));
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);
    m_url->setObjectName(QStringLiteral("fetchAllCurrentUrl"));
    m_url->setTextFormat(Qt::PlainText);
    m_url->setProperty("textStyle", QStringLiteral("bodySmall"));
    layout->addWidget(m_url);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel->setObjectName(QStringLiteral("fetchAllCancelButton"));
    m_cancel->setProperty("variant", QStringLiteral("text"));
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    setKeyButtons(nullptr, m_cancel);

    connect(m_cancel, &QPushButton::clicked, &m_run, &FetchAllRun::cancel);
    connect(&m_run, &FetchAllRun::progressChanged, this, &FetchAllDialog::refresh);
    connect(&m_run, &FetchAllRun::finished, this, &OverlayDialog::dismiss);
    refresh();
}

void FetchAllDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        refresh();
    }
    OverlayDialog::changeEvent(event);
}

void FetchAllDialog::refresh()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_title->setText(l10n.fetchAllTitle());
    const qsizetype total = m_run.total();
    // The position shown is clamped between 1 and the total. For example, with a total of 5,
    // position 0 shows "1 of 5" with the bar at 0, and position 3 shows "3 of 5" with the bar at
    // 2.
    const qsizetype position = std::max<qsizetype>(m_run.position(), 1);
    m_progress->setText(l10n.translate(u"fetch_all_progress",
        {{QStringLiteral("current"), QString::number(std::min(position, total))},
            {QStringLiteral("total"), QString::number(total)}}));
    m_bar->setRange(0, int(total));
    // Links finished so far: those before the one being read.
    m_bar->setValue(int(std::max<qsizetype>(m_run.position() - 1, 0)));
    // Before the first layout the label can still be narrow, so the text is elided to at least the
    // dialog's inner width, 440 − 2 × 24 = 392 px. The full address stays available in the
    // tooltip.
    const int width = std::max(m_url->width(), kWidth - 2 * kMargin);
    m_url->setText(QFontMetrics(m_url->font()).elidedText(m_run.currentUrl(), Qt::ElideMiddle, width));
    m_url->setToolTip(m_run.currentUrl());
    // Once the run is cancelled, the button shows the cancelled text and stays disabled until
    // finished closes the dialog.
    m_cancel->setText(m_run.isCancelled() ? l10n.fetchAllCancelled() : l10n.cancel());
    m_cancel->setEnabled(!m_run.isCancelled());
}

} // namespace quiverly
