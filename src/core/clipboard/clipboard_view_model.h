#pragma once

#include "ai/ai_field_definition.h"
#include "ai/ai_service_registration.h"
#include "ai/ai_usage.h"
#include "clipboard/clipboard_item.h"
#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_service.h"
#include "extraction/extracted_product.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

class TestAIPrompt;

namespace quiverly
{

class ProductExtractorService;
struct ExtractionResult;

// What the screens see of the clipboard: the items, the selection, the paused state and the
// running extraction. Emits changed() after every change. Building it starts the clipboard
// monitoring.
class ClipboardViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClipboardViewModel)

public:
    // `extractor` runs the link cards' rule-based extractions (none: they find nothing); `ai` reloads
    // the AI configuration before each extraction and gives the AI service (none: no AI).
    ClipboardViewModel(std::shared_ptr<ClipboardManager> manager, std::shared_ptr<ClipboardService> service,
        std::shared_ptr<ProductExtractorService> extractor = nullptr, AIServiceAccess ai = AIServiceAccess::none(),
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

    // How the last extraction found its data and why AI was not used; kept until the next one starts.
    const std::optional<ExtractionMethod>& lastExtractionMethod() const { return m_lastExtractionMethod; }
    const std::optional<QString>& lastAiProvider() const { return m_lastAiProvider; }
    const std::optional<QString>& lastFallbackReason() const { return m_lastFallbackReason; }
    // The tokens the answering AI provider reported (kept also when the page's rules replaced its
    // answer: they were spent).
    const std::optional<AIUsage>& lastAiUsage() const { return m_lastAiUsage; }

    // The fields the AI is asked to fill; absent: the AI service's default list. Set at start-up from
    // the company's field schema.
    const std::optional<QList<AIFieldDefinition>>& aiFieldDefinitions() const { return m_aiFieldDefinitions; }
    void setAiFieldDefinitions(std::optional<QList<AIFieldDefinition>> fields)
    {
        m_aiFieldDefinitions = std::move(fields);
    }

    ClipboardService& service() const { return *m_service; }
    ClipboardManager& manager() const { return *m_manager; }

    void setSelectedClipboardItemIndex(qsizetype index);
    void clearSelectedClipboardItemIndex();
    void removeClipboardItem(qsizetype index);
    // Removes the used items (after a successful save).
    void removeClipboardItems();
    void clearAllClipboardItems();
    void toggleMonitoring();

    // Links marked on the board for fetching together (a selection of several, beside the one
    // selected item the form takes). A mark follows its item, not its position; marking works on
    // link items only and notifies.
    void toggleLinkMark(qsizetype index);
    bool isLinkMarked(const ClipboardItem& item) const;
    // The marked links still on the board, in board order.
    QStringList markedLinks() const;
    void clearLinkMarks();

    // Adds an item found by an extraction (no de-duplication; the cap applies) and notifies.
    void _addClipboardItem(ClipboardItemPtr item);
    // Adds an item found by an extraction unless the board already holds one with the same content
    // (an equal text, a picture of the same bytes), and notifies when it adds. Returns the board's
    // item with that content: the one already there, else `item`.
    ClipboardItemPtr _addExtractedItem(ClipboardItemPtr item);

    // The extractor used by extractProductFromUrl; without one, the registry's shared instance is
    // taken on first use.
    void setProductExtractor(std::shared_ptr<ProductExtractorService> extractor);

    // Reads the product behind `url`. `itemIndex` is the chip that started it (-1: none), shown as
    // extractingItemIndex while it runs. Absent when nothing was found; a failure is passed on after
    // the extraction state is reset.
    QCoro::Task<std::optional<ExtractedProduct>> extractProductFromUrl(QString url, qsizetype itemIndex);

    // A text item whose text is a web link (gets the fetch button).
    static bool isUrlItem(const ClipboardItem& item);

    // Stops the monitoring. The view model is not used afterwards.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void _onClipboardChange(const ClipboardService::ItemList& items);
    // Forgets the marks of items no longer on the board.
    void pruneLinkMarks();
    // For the extraction flow: marks the running extraction and notifies.
    void setExtracting(bool extracting, std::optional<qsizetype> itemIndex);
    std::shared_ptr<ProductExtractorService> productExtractor();
    // The AI pass that runs before the rule-based one: reloads the AI configuration, asks the AI
    // service when it is available, and records the method, provider and fallback reason. Absent
    // when the rule-based pass must run.
    QCoro::Task<std::optional<ExtractedProduct>> _extractWithAI(QString url);

public:
private:
    // Two reports of the outcome for the support team; never fails.
    static void _logAIExtraction(const QString& url, const ExtractionResult& result);

    std::shared_ptr<ClipboardManager> m_manager;
    std::shared_ptr<ClipboardService> m_service;
    bool m_isExtracting = false;
    std::optional<qsizetype> m_extractingItemIndex;
    std::optional<ExtractionMethod> m_lastExtractionMethod;
    std::optional<QString> m_lastAiProvider;
    std::optional<AIUsage> m_lastAiUsage;
    std::optional<QString> m_lastFallbackReason;
    std::shared_ptr<ProductExtractorService> m_extractor;
    AIServiceAccess m_ai;
    std::optional<QList<AIFieldDefinition>> m_aiFieldDefinitions;
    // Held as items so that a removed item's address is never taken for a new one.
    QList<ClipboardItemPtr> m_linkMarks;
    bool m_disposed = false;

private:
    friend class ::TestAIPrompt;
    // The AI data as a product: texts for the standard fields, the images, the data itself as the raw
    // record. Absent for no data; throws AppException when a standard field holds another kind of
    // value than a text.
    static std::optional<ExtractedProduct> _convertAIResultToProduct(
        const ExtractionResult& result, const QString& url);
};

} // namespace quiverly
