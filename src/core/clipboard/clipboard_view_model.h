#pragma once

#include "clipboard/clipboard_item.h"
#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_service.h"

#include <QObject>

#include <memory>
#include <optional>

namespace quiverly {

// What the screens see of the clipboard: the items, the selection, the paused state and the
// running extraction. Emits changed() after every change. Building it starts the clipboard
// monitoring.
class ClipboardViewModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClipboardViewModel)

public:
    ClipboardViewModel(std::shared_ptr<ClipboardManager> manager, std::shared_ptr<ClipboardService> service,
                       QObject* parent = nullptr);
    ~ClipboardViewModel() override;

    // The service's own list (no copy): its item objects are the ones the service holds.
    const ClipboardService::ItemList& clipboardItems() const { return m_service->items(); }
    std::optional<qsizetype> selectedClipboardItemIndex() const { return m_manager->selectedClipboardItemIndex(); }
    // The item at the selected position; nullptr when nothing is selected or the position is past
    // the end of the list (removals do not move the selection).
    ClipboardItemPtr selectedClipboardItem() const;
    bool isMonitoringPaused() const { return m_service->isPaused(); }

    // Whether a product extraction is running, and the item index its caller gave (absent for
    // none). Set by the extraction flow.
    bool isExtracting() const { return m_isExtracting; }
    std::optional<qsizetype> extractingItemIndex() const { return m_extractingItemIndex; }

    ClipboardService& service() const { return *m_service; }
    ClipboardManager& manager() const { return *m_manager; }

    void setSelectedClipboardItemIndex(qsizetype index);
    void clearSelectedClipboardItemIndex();
    void removeClipboardItem(qsizetype index);
    // Removes the used items (after a successful save).
    void removeClipboardItems();
    void clearAllClipboardItems();
    void toggleMonitoring();

    // A text item whose text is a web link (gets the fetch button).
    static bool isUrlItem(const ClipboardItem& item);

    // Stops the monitoring. The view model is not used afterwards.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void _onClipboardChange(const ClipboardService::ItemList& items);
    // For the extraction flow: marks the running extraction and notifies.
    void setExtracting(bool extracting, std::optional<qsizetype> itemIndex);

    std::shared_ptr<ClipboardManager> m_manager;
    std::shared_ptr<ClipboardService> m_service;
    bool m_isExtracting = false;
    std::optional<qsizetype> m_extractingItemIndex;
    bool m_disposed = false;
};

} // namespace quiverly
