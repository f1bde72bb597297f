/*
 * Keeps a horizontally scrolling row of thumbnails in step with the view model's image items.
 * refresh runs on every model change, reuses thumbnails keyed by the item's address, deletes those
 * whose items are gone, and moves widgets in the row only when their sequence changed. The
 * thumbnail edge follows the window height: watchWindow filters the top-level window's resizes,
 * and shows and reparenting also re-check the window, all ending in applySide.
 */
#include "gui/clipboard/clipboard_image_items_widget.h"

#include "clipboard/clipboard_view_model.h"
#include "gui/clipboard/clipboard_image_item.h"
#include "l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace quiverly
{

namespace
{
constexpr int kStripMargin = 8;
} // namespace

ClipboardImageItemsWidget::ClipboardImageItemsWidget(ClipboardViewModel& viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_scroll(new QScrollArea(this))
    , m_row(new QWidget)
    , m_rowLayout(new QHBoxLayout(m_row))
    , m_hint(new QLabel(this))
{
    setObjectName(QStringLiteral("clipboardImageItems"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kStripMargin, 0, kStripMargin, 0);
    layout->setSpacing(0);

    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    // The stretch stays after the thumbnails, which are inserted at positions before it, so they
    // pack to the left.
    m_rowLayout->addStretch(1);
    m_row->setObjectName(QStringLiteral("clipboardImageRow"));
    m_scroll->setObjectName(QStringLiteral("clipboardImageScroll"));
    m_scroll->setWidget(m_row);
    // Resizable so the row always fills the viewport's height; there is never vertical scrolling.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_row->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    m_hint->setObjectName(QStringLiteral("clipboardImageHint"));
    m_hint->setProperty("textStyle", QStringLiteral("bodySmall"));
    layout->addWidget(m_hint, 0, Qt::AlignRight | Qt::AlignBottom);

    // Every model change refreshes; the direct call builds the first row.
    connect(&m_viewModel, &ClipboardViewModel::changed, this, &ClipboardImageItemsWidget::refresh);
    retranslate();
    refresh();
}

void ClipboardImageItemsWidget::retranslate()
{
    m_hint->setText(AppLocalizations::of().clipboardImageHint());
}

void ClipboardImageItemsWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    } else if (event->type() == QEvent::ParentChange) {
        watchWindow();
    }
    QWidget::changeEvent(event);
}

void ClipboardImageItemsWidget::showEvent(QShowEvent* event)
{
    watchWindow();
    QWidget::showEvent(event);
}

void ClipboardImageItemsWidget::watchWindow()
{
    QWidget* current = window();
    if (current != m_watchedWindow) {
        if (m_watchedWindow) {
            // The QPointer is null if the old window was destroyed, so nothing is removed then.
            m_watchedWindow->removeEventFilter(this);
        }
        m_watchedWindow = current;
        // A widget without a parent is its own window and gets no filter, so its side follows only
        // shows and reparenting.
        if (current != this) {
            current->installEventFilter(this);
        }
    }
    // Runs even when the window did not change; setSide ignores an unchanged side, so nothing is
    // decoded twice.
    applySide();
}

bool ClipboardImageItemsWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Resize) {
        applySide();
    }
    // Only watches; the window's events are never consumed here.
    return QWidget::eventFilter(watched, event);
}

int ClipboardImageItemsWidget::thumbnailSide() const
{
    // A window 600 pixels high gives a 78-pixel edge.
    return static_cast<int>(window()->height() * kThumbnailHeightShare);
}

void ClipboardImageItemsWidget::applySide()
{
    const int side = thumbnailSide();
    for (ClipboardImageItemView* thumbnail : std::as_const(m_order)) {
        thumbnail->setSide(side);
    }
}

ClipboardImageItemView* ClipboardImageItemsWidget::thumbnailAt(qsizetype index) const
{
    // Matches the model index each thumbnail holds, not its position in the row; returns null when
    // no image item has that index.
    for (ClipboardImageItemView* thumbnail : m_order) {
        if (thumbnail->index() == index) {
            return thumbnail;
        }
    }
    return nullptr;
}

void ClipboardImageItemsWidget::refresh()
{
    const auto& items = m_viewModel.clipboardItems();
    const std::optional<qsizetype> selected = m_viewModel.selectedClipboardItemIndex();
    QHash<const ClipboardItem*, ClipboardImageItemView*> kept;
    QList<ClipboardImageItemView*> order;
    for (qsizetype index = 0; index < items.size(); ++index) {
        const ClipboardItemPtr& item = items.at(index);
        if (item->type() != ClipboardItemType::image) {
            continue;
        }
        // Taking removes the entry, so whatever is left in m_thumbnails after the loop belongs to
        // items that are gone.
        ClipboardImageItemView* thumbnail = m_thumbnails.take(item.get());
        if (!thumbnail) {
            thumbnail = new ClipboardImageItemView(item, thumbnailSide(), m_row);
            connect(thumbnail, &ClipboardImageItemView::tapped, this,
                [this, thumbnail] { m_viewModel.setSelectedClipboardItemIndex(thumbnail->index()); });
            connect(thumbnail, &ClipboardImageItemView::deleteRequested, this,
                [this, thumbnail] { m_viewModel.removeClipboardItem(thumbnail->index()); });
        }
        thumbnail->setIndex(index);
        // The selection is an index into all items, so it is compared with the model index, not
        // with the position in the row.
        thumbnail->setSelected(selected && *selected == index);
        kept.insert(item.get(), thumbnail);
        order.append(thumbnail);
    }
    for (ClipboardImageItemView* thumbnail : std::as_const(m_thumbnails)) {
        m_rowLayout->removeWidget(thumbnail);
        thumbnail->hide();
        // Destruction is deferred to the event loop, so a thumbnail whose own delete click led to
        // this refresh is not destroyed while its signal is still being delivered.
        thumbnail->deleteLater();
    }
    m_thumbnails = kept;
    if (!std::ranges::equal(order, m_order)) { // not !=: see ClipboardFlowLayout::reorder
        m_order = order;
        // Re-inserting moves a widget that is already in the row; nothing is rebuilt.
        for (qsizetype position = 0; position < order.size(); ++position) {
            m_rowLayout->removeWidget(order.at(position));
            m_rowLayout->insertWidget(static_cast<int>(position), order.at(position), 0, Qt::AlignVCenter);
            // Thumbnails created after the row is visible would stay hidden without an explicit
            // show.
            order.at(position)->show();
        }
    }
}

} // namespace quiverly
