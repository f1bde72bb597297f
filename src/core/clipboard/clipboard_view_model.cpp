#include "clipboard/clipboard_view_model.h"

#include "extraction/product_extractor_service.h"
#include "extraction/url_pattern.h"

#include <QPointer>

namespace quiverly {

ClipboardViewModel::ClipboardViewModel(std::shared_ptr<ClipboardManager> manager,
                                       std::shared_ptr<ClipboardService> service,
                                       std::shared_ptr<ProductExtractorService> extractor, QObject* parent)
    : QObject(parent)
    , m_manager(std::move(manager))
    , m_service(std::move(service))
    , m_extractor(std::move(extractor))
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

void ClipboardViewModel::_addClipboardItem(ClipboardItemPtr item)
{
    m_service->_addClipboardItem(std::move(item));
    Q_EMIT changed();
}

void ClipboardViewModel::setProductExtractor(std::shared_ptr<ProductExtractorService> extractor)
{
    m_extractor = std::move(extractor);
}

std::shared_ptr<ProductExtractorService> ClipboardViewModel::productExtractor()
{
    return m_extractor;
}

QCoro::Task<std::optional<ExtractedProduct>> ClipboardViewModel::_extractWithAI(QString /*url*/)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<ExtractedProduct>> ClipboardViewModel::extractProductFromUrl(QString url,
                                                                                      qsizetype itemIndex)
{
    // The screen that started the extraction may outlive the view model or not; either way the
    // state is only touched while the object still exists.
    const QPointer<ClipboardViewModel> self(this);
    m_lastExtractionMethod.reset();
    m_lastAiProvider.reset();
    m_lastFallbackReason.reset();
    setExtracting(true, itemIndex);

    std::optional<ExtractedProduct> product;
    try {
        std::optional<ExtractedProduct> fromAI = co_await _extractWithAI(url);
        if (fromAI) {
            product = fromAI;
        } else if (self) {
            Q_EMIT changed();
            // Held in a local so the extractor survives a view model deleted during the wait.
            const std::shared_ptr<ProductExtractorService> extractor = productExtractor();
            const ProductExtractorService::ProgressCallback onProgress = [self](double, const QString&) {
                if (self) {
                    Q_EMIT self->changed();
                }
            };
            std::optional<ExtractedProduct> found;
            if (extractor) {
                found = co_await extractor->extractFromUrl(url, onProgress);
            }
            product = found;
            if (self) {
                m_lastExtractionMethod = ExtractionMethod::ruleBased;
                m_lastAiProvider.reset();
            }
        }
    } catch (...) {
        if (self) {
            setExtracting(false, std::nullopt);
        }
        throw;
    }
    if (self) {
        setExtracting(false, std::nullopt);
    }
    co_return product;
}

void ClipboardViewModel::dispose()
{
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    m_service->dispose();
    // Releases a headless web view an extraction may have left open.
    if (m_extractor) {
        m_extractor->dispose();
    }
}

} // namespace quiverly
