#pragma once

#include "clipboard/clipboard_item.h"

#include <QHash>
#include <QWidget>

namespace quiverly
{

class ClipboardFlowLayout;
class ClipboardViewModel;
class ClipboardTextItemView;

// The text items of the clipboard, oldest first, as chips that flow and wrap (links as
// full-width cards). Follows the view model: chips are kept per item and only added, removed,
// reordered or restyled when the items change.
class ClipboardTextItemsWidget final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClipboardTextItemsWidget)

public:
    explicit ClipboardTextItemsWidget(ClipboardViewModel& viewModel, QWidget* parent = nullptr);

    // The chips in display order.
    QList<ClipboardTextItemView*> chips() const;
    ClipboardTextItemView* chipAt(qsizetype index) const;

Q_SIGNALS:
    // A link card's fetch button: `index` is the item's position, `url` its text.
    void fetchRequested(qsizetype index, const QString& url);

private:
    void refresh();

    ClipboardViewModel& m_viewModel;
    ClipboardFlowLayout* m_layout;
    QHash<const ClipboardItem*, ClipboardTextItemView*> m_chips;
    QList<ClipboardTextItemView*> m_order;
};

} // namespace quiverly
