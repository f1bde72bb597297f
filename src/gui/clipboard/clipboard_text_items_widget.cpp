/*
 * Keeps one ClipboardTextItemView per non-empty text item of the view model inside a flow layout,
 * and reuses every chip it can. refresh runs at construction and on each changed signal. It walks
 * the items in order, reuses chips keyed by item pointer, and creates and wires new ones. It then
 * updates index, selection, mark and loading on each chip and deletes chips whose items are gone.
 * The layout is reordered only when the order changed or a chip was added.
 */
#include "gui/clipboard/clipboard_text_items_widget.h"

#include "clipboard/clipboard_view_model.h"
#include "gui/clipboard/clipboard_text_item.h"
#include "gui/common/clipboard_flow_layout.h"

#include <algorithm>

namespace quiverly
{

namespace
{
constexpr int kChipSpacing = 0; // the chips' own margins hold them apart
} // namespace

ClipboardTextItemsWidget::ClipboardTextItemsWidget(ClipboardViewModel& viewModel, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_layout(new ClipboardFlowLayout(this, kChipSpacing))
{
    setObjectName(QStringLiteral("clipboardTextItems"));
    connect(&m_viewModel, &ClipboardViewModel::changed, this, &ClipboardTextItemsWidget::refresh);
    refresh();
}

QList<ClipboardTextItemView*> ClipboardTextItemsWidget::chips() const
{
    return m_order;
}

// A linear search by current position. It returns null when that position holds no text chip.
ClipboardTextItemView* ClipboardTextItemsWidget::chipAt(qsizetype index) const
{
    for (ClipboardTextItemView* chip : m_order) {
        if (chip->index() == index) {
            return chip;
        }
    }
    return nullptr;
}

void ClipboardTextItemsWidget::refresh()
{
    const auto& items = m_viewModel.clipboardItems();
    const std::optional<qsizetype> selected = m_viewModel.selectedClipboardItemIndex();
    QHash<const ClipboardItem*, ClipboardTextItemView*> kept;
    QList<ClipboardTextItemView*> order;
    bool added = false;
    for (qsizetype index = 0; index < items.size(); ++index) {
        const ClipboardItemPtr& item = items.at(index);
        // Non-text and empty items get no chip, so chip indexes are view-model positions and may
        // have gaps.
        if (item->type() != ClipboardItemType::text || !item->text() || item->text()->isEmpty()) {
            continue;
        }
        // take removes the entry, so after the loop m_chips holds only the chips of vanished
        // items.
        ClipboardTextItemView* chip = m_chips.take(item.get());
        if (!chip) {
            chip = new ClipboardTextItemView(item, ClipboardViewModel::isUrlItem(*item), this);
            // The chip reports its own item; its position is looked up at the time of the action,
            // since removals before it move it.
            connect(chip, &ClipboardTextItemView::tapped, this,
                [this, chip] { m_viewModel.setSelectedClipboardItemIndex(chip->index()); });
            connect(chip, &ClipboardTextItemView::markToggled, this,
                [this, chip] { m_viewModel.toggleLinkMark(chip->index()); });
            connect(chip, &ClipboardTextItemView::deleteRequested, this,
                [this, chip] { m_viewModel.removeClipboardItem(chip->index()); });
            connect(chip, &ClipboardTextItemView::fetchRequested, this,
                [this, chip] { Q_EMIT fetchRequested(chip->index(), chip->item()->text().value_or(QString())); });
            m_layout->addWidget(chip);
            added = true;
        }
        // Refreshed on every pass, because removals earlier in the list shift positions.
        chip->setIndex(index);
        chip->setSelected(selected && *selected == index);
        chip->setMarked(m_viewModel.isLinkMarked(*item));
        // Only the chip of the item being extracted shows the spinner.
        chip->setLoading(m_viewModel.isExtracting() && m_viewModel.extractingItemIndex() == index);
        kept.insert(item.get(), chip);
        order.append(chip);
    }
    // Whatever is left belongs to items that are gone.
    for (ClipboardTextItemView* chip : std::as_const(m_chips)) {
        m_layout->removeWidget(chip);
        chip->hide();
        // deleteLater defers destruction to the event loop, so a chip whose own signal led to this
        // refresh is not destroyed while that signal is still being handled.
        chip->deleteLater();
    }
    m_chips = kept;
    // Example: removing the middle of three chips compares [a, c] with [a, b, c] and reorders. A
    // change of style only yields an equal list and skips the reorder.
    if (!std::ranges::equal(order, m_order) || added) { // not !=: see ClipboardFlowLayout::reorder
        m_order = order;
        QList<QWidget*> widgets(order.cbegin(), order.cend());
        m_layout->reorder(widgets);
        for (ClipboardTextItemView* chip : std::as_const(order)) {
            // Chips added after this widget became visible stay hidden until shown explicitly.
            chip->show();
        }
    }
}

} // namespace quiverly
