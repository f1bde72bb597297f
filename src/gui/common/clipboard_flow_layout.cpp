/*
 * Places chips in wrapping rows and gives a whole row to each widget whose horizontal policy
 * expands. setGeometry and heightForWidth run the same pass in doLayout, one placing items and one
 * only measuring, so the height a parent asks for matches the layout. reorder rearranges the owned
 * items by widget, and the destructor deletes them.
 */
#include "gui/common/clipboard_flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace quiverly
{

namespace
{
// Items without a widget never count as full width.
bool isFullWidth(const QLayoutItem* item)
{
    const QWidget* widget = item->widget();
    return widget && (widget->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag);
}
} // namespace

ClipboardFlowLayout::ClipboardFlowLayout(QWidget* parent, int spacing)
    : QLayout(parent)
    , m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

ClipboardFlowLayout::~ClipboardFlowLayout()
{
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void ClipboardFlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* ClipboardFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size()) {
        return nullptr;
    }
    return m_items.takeAt(index);
}

// Each listed widget is matched to its item in list order; a widget with no item here is ignored.
void ClipboardFlowLayout::reorder(const QList<QWidget*>& order)
{
    QList<QLayoutItem*> sorted;
    sorted.reserve(m_items.size());
    for (QWidget* widget : order) {
        for (QLayoutItem* item : std::as_const(m_items)) {
            if (item->widget() == widget) {
                sorted.append(item);
                break;
            }
        }
    }
    // Anything not named keeps its relative order at the end.
    for (QLayoutItem* item : std::as_const(m_items)) {
        if (!sorted.contains(item)) {
            sorted.append(item);
        }
    }
    // Compared element by element: Qt 6.4 compares two empty lists of pointers with memcmp on null.
    if (!std::ranges::equal(sorted, m_items)) {
        m_items = sorted;
        invalidate();
    }
}

// The largest non-full-width item plus margins, so the narrowest column still fits any single
// chip.
QSize ClipboardFlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem* item : m_items) {
        if (isFullWidth(item)) {
            continue; // full-width items shrink with the column
        }
        size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize ClipboardFlowLayout::sizeHint() const
{
    return minimumSize();
}

void ClipboardFlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

int ClipboardFlowLayout::doLayout(const QRect& rect, bool measureOnly) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty()) {
            continue;
        }
        const bool fullWidth = isFullWidth(item);
        QSize size = item->sizeHint();
        if (fullWidth) {
            size.setWidth(area.width());
            if (item->hasHeightForWidth()) {
                size.setHeight(item->heightForWidth(area.width()));
            }
        } else {
            // A chip wider than the area is narrowed to the area width, at least 1 px, so it does
            // not spill past the right edge.
            size.setWidth(std::min(size.width(), std::max(area.width(), 1)));
        }
        const bool lineStarted = x > area.x();
        // Wraps before a full-width item or one ending past the right edge, but not on an empty
        // line: with area x 0 and width 100, a 50-wide chip at x 60 would end at 110 and moves
        // down.
        if (lineStarted && (fullWidth || x + size.width() > area.right() + 1)) {
            x = area.x();
            y += lineHeight + m_spacing;
            lineHeight = 0;
        }
        if (!measureOnly) {
            item->setGeometry(QRect(QPoint(x, y), size));
        }
        lineHeight = std::max(lineHeight, size.height());
        if (fullWidth) {
            x = area.x();
            y += lineHeight + m_spacing;
            lineHeight = 0;
        } else {
            x += size.width() + m_spacing;
        }
    }
    // After a full-width item the line is already closed, so the trailing spacing is taken back: a
    // 40-high card at y 0 with spacing 8 leaves y at 48 and a bottom of 40.
    const int bottom = lineHeight > 0 ? y + lineHeight : std::max(area.y(), y - m_spacing);
    const QMargins margins = contentsMargins();
    return bottom - rect.y() + margins.bottom();
}

} // namespace quiverly
