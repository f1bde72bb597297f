#include "clipboard/clipboard_view_model.h"

#include "extraction/url_pattern.h"

#include <QPointer>

namespace quiverly {

ClipboardViewModel::ClipboardViewModel(std::shared_ptr<ClipboardManager> manager,
                                       std::shared_ptr<ClipboardService> service, QObject* parent)
    : QObject(parent)
    , m_manager(std::move(manager))
    , m_service(std::move(service))
{
    // The service outlives a view model that is deleted without dispose(): the guard keeps its
    // listener from calling into a dead object.
    m_service->startClipboardCheck([self = QPointer<ClipboardViewModel>(this)](const ClipboardService::ItemList& items) {
        if (self) {
            self->_onClipboardChange(items);
        }
    });
}

ClipboardViewModel::~ClipboardViewModel()
{
    dispose();
}

ClipboardItemPtr ClipboardViewModel::selectedClipboardItem() const
{
    const auto index = m_manager->selectedClipboardItemIndex();
    const auto& items = m_service->items();
    if (!index || *index < 0 || *index >= items.size()) {
        return nullptr;
    }
    return items.at(*index);
}

void ClipboardViewModel::_onClipboardChange(const ClipboardService::ItemList& /*items: the service's own list*/)
{
    Q_EMIT changed();
}

void ClipboardViewModel::setSelectedClipboardItemIndex(qsizetype index)
{
    m_manager->setSelectedClipboardItemIndex(index);
    Q_EMIT changed();
}

void ClipboardViewModel::clearSelectedClipboardItemIndex()
{
    m_manager->clearSelectedClipboardItemIndex();
    Q_EMIT changed();
}

void ClipboardViewModel::removeClipboardItem(qsizetype index)
{
    m_service->removeClipboardItem(index);
    Q_EMIT changed();
}

void ClipboardViewModel::removeClipboardItems()
{
    m_service->removeClipboardItems();
    Q_EMIT changed();
}

void ClipboardViewModel::clearAllClipboardItems()
{
    m_service->clearClipboard();
    Q_EMIT changed();
}

void ClipboardViewModel::toggleMonitoring()
{
    if (m_service->isPaused()) {
        m_service->resumeMonitoring();
    } else {
        m_service->pauseMonitoring();
    }
    Q_EMIT changed();
}

bool ClipboardViewModel::isUrlItem(const ClipboardItem& item)
{
    return item.type() == ClipboardItemType::text && item.text() && isUrl(*item.text());
}

void ClipboardViewModel::setExtracting(bool extracting, std::optional<qsizetype> itemIndex)
{
    m_isExtracting = extracting;
    m_extractingItemIndex = itemIndex;
    Q_EMIT changed();
}

void ClipboardViewModel::dispose()
{
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    m_service->dispose();
}

} // namespace quiverly
