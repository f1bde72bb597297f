/*
 * Adapts the clipboard service and the selection manager for the screens, and runs product
 * extractions from a link. Each change is forwarded to the service or the manager, followed by
 * pruneLinkMarks to drop marks whose items left the list, then by changed(). extractProductFromUrl
 * first awaits the AI pass, which reloads the configuration, asks the AI service, reports the
 * outcome and converts its data. The extractor then runs when the AI gave no non-blank name, and
 * the two results are merged when both exist. The last-extraction fields are reset at each start
 * and filled along the way; dispose runs once, from the destructor or earlier.
 */
#include "clipboard/clipboard_view_model.h"

#include "ai/ai_analysis_service.h"
#include "ai/extraction_result.h"
#include "base/error_hooks.h"
#include "base/log.h"
#include "common/ordered_json.h"
#include "extraction/offer_reading.h"
#include "extraction/product_extractor_service.h"
#include "extraction/url_pattern.h"

#include <QCborArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <algorithm>

namespace quiverly
{

// Monitoring starts here, so the polling timer runs from construction on; startClipboardCheck
// stores a single listener, so another view model built on the same service would replace this
// one.
ClipboardViewModel::ClipboardViewModel(std::shared_ptr<ClipboardManager> manager,
    std::shared_ptr<ClipboardService> service, std::shared_ptr<ProductExtractorService> extractor, AIServiceAccess ai,
    QObject* parent)
    : QObject(parent)
    , m_manager(std::move(manager))
    , m_service(std::move(service))
    , m_extractor(std::move(extractor))
    , m_ai(std::move(ai))
{
    // The service outlives a view model that is deleted without dispose(): the guard keeps its
    // listener from calling into a dead object.
    m_service->startClipboardCheck(
        [self = QPointer<ClipboardViewModel>(this)](const ClipboardService::ItemList& items) {
            if (self) {
                self->_onClipboardChange(items);
            }
        });
}

ClipboardViewModel::~ClipboardViewModel()
{
    // The m_disposed guard makes this a no-op after an explicit dispose, so the service and the
    // extractor are disposed once.
    dispose();
}

ClipboardItemPtr ClipboardViewModel::selectedClipboardItem() const
{
    const auto index = m_manager->selectedClipboardItemIndex();
    const auto& items = m_service->items();
    // The manager's index is not adjusted by removals: with index 4 selected and the list shrunk
    // to 3 items, this returns nullptr.
    if (!index || *index < 0 || *index >= items.size()) {
        return nullptr;
    }
    return items.at(*index);
}

void ClipboardViewModel::_onClipboardChange(const ClipboardService::ItemList& /*items: the service's own list*/)
{
    // The service calls this only after adding an item, and the add may drop the oldest items
    // beyond kMaxItems, so marks can point at items no longer held.
    pruneLinkMarks();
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
    // When the index is the newest item, the service also writes an empty text to the system
    // clipboard.
    m_service->removeClipboardItem(index);
    pruneLinkMarks();
    Q_EMIT changed();
}

void ClipboardViewModel::removeClipboardItems()
{
    m_service->removeClipboardItems();
    pruneLinkMarks();
    Q_EMIT changed();
}

void ClipboardViewModel::clearAllClipboardItems()
{
    m_service->clearClipboard();
    pruneLinkMarks();
    Q_EMIT changed();
}

void ClipboardViewModel::toggleMonitoring()
{
    // Only the service's flag flips: a poll whose read already started still finishes and can add
    // an item.
    if (m_service->isPaused()) {
        m_service->resumeMonitoring();
    } else {
        m_service->pauseMonitoring();
    }
    Q_EMIT changed();
}

void ClipboardViewModel::toggleLinkMark(qsizetype index)
{
    const auto& items = m_service->items();
    // Out-of-range indexes and non-link items are ignored without emitting changed.
    if (index < 0 || index >= items.size() || !isUrlItem(*items.at(index))) {
        return;
    }
    const ClipboardItemPtr& item = items.at(index);
    // removeOne compares shared pointers, so a second toggle on the same item unmarks it and the
    // first appends it.
    if (!m_linkMarks.removeOne(item)) {
        m_linkMarks.append(item);
    }
    Q_EMIT changed();
}

bool ClipboardViewModel::isLinkMarked(const ClipboardItem& item) const
{
    // Compares object identity, not text: two items holding the same link are marked separately.
    return std::ranges::any_of(m_linkMarks, [&item](const ClipboardItemPtr& marked) { return marked.get() == &item; });
}

QStringList ClipboardViewModel::markedLinks() const
{
    QStringList links;
    // Walking the board rather than m_linkMarks yields board order, and skips marks whose item
    // already left the board even before pruning.
    for (const ClipboardItemPtr& item : m_service->items()) {
        if (item && m_linkMarks.contains(item)) {
            links.append(item->text().value_or(QString()));
        }
    }
    return links;
}

void ClipboardViewModel::clearLinkMarks()
{
    // Emits only when a mark was actually dropped.
    if (!m_linkMarks.isEmpty()) {
        m_linkMarks.clear();
        Q_EMIT changed();
    }
}

void ClipboardViewModel::pruneLinkMarks()
{
    const auto& items = m_service->items();
    // contains compares pointers; since this runs after every list change, m_linkMarks stays a
    // subset of the board.
    m_linkMarks.removeIf([&items](const ClipboardItemPtr& marked) { return !items.contains(marked); });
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
    pruneLinkMarks();
    Q_EMIT changed();
}

ClipboardItemPtr ClipboardViewModel::_addExtractedItem(ClipboardItemPtr item)
{
    if (!item) {
        return nullptr;
    }
    // Only images need the hash; for text items the comparison uses the text alone, and an image
    // item without bytes compares as an empty array.
    const std::size_t hash = item->type() == ClipboardItemType::image ? item->imageHash() : 0;
    for (const ClipboardItemPtr& held : m_service->items()) {
        if (held->type() != item->type()) {
            continue;
        }
        const bool same = item->type() == ClipboardItemType::text
            ? held->text() == item->text()
            : held->hasImageBytes(item->imageBytes().value_or(QByteArray()), hash);
        if (same) {
            // The board's existing item is returned so the caller works with it; nothing is added
            // and changed is not emitted.
            return held;
        }
    }
    // Goes through this class's own add so marks are pruned and changed is emitted; the new item
    // is the newest, so the cap drops older ones instead.
    _addClipboardItem(item);
    return item;
}

void ClipboardViewModel::setProductExtractor(std::shared_ptr<ProductExtractorService> extractor)
{
    m_extractor = std::move(extractor);
}

std::shared_ptr<ProductExtractorService> ClipboardViewModel::productExtractor()
{
    return m_extractor;
}

namespace
{

// The share of the AI data that goes into the support report.
constexpr qsizetype kReportedDataChars = 500;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString dataJson(const std::optional<QCborMap>& data)
{
    if (!data) {
        return QStringLiteral("null");
    }
    return QString::fromUtf8(QJsonDocument(data->toJsonObject()).toJson(QJsonDocument::Compact));
}

// A value's text form: texts unchanged, numbers and booleans written out, lists and maps as JSON.
QString textForm(const QCborValue& value)
{
    // Maps and arrays become compact JSON, for example an array of two texts becomes ["a","b"];
    // every other kind goes through the null case or scalarText.
    if (value.isMap() || value.isArray()) {
        const QJsonValue json = value.toJsonValue();
        return QString::fromUtf8(json.isObject() ? QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact)
                                                 : QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
    }
    if (value.isNull() || value.isUndefined()) {
        return QStringLiteral("null");
    }
    return scalarText(value);
}

} // namespace

QCoro::Task<std::optional<ExtractedProduct>> ClipboardViewModel::_extractWithAI(QString url)
{
    const QPointer<ClipboardViewModel> self(this);
    // The configuration is fetched afresh: a change on the back-office applies to this extraction.
    const std::optional<QString> loadMessage = co_await m_ai.reload();
    if (!self) {
        co_return std::nullopt;
    }
    if (loadMessage) {
        // This reason stays recorded when no service is available; a later analysis outcome
        // overwrites it.
        m_lastFallbackReason = loadMessage;
    }
    // Held for the whole analysis, even if a new registration replaces it meanwhile.
    const std::shared_ptr<AIAnalysisService> service = m_ai.current();
    qCDebug(lcExtraction).noquote() << QStringLiteral("AI service: ")
            + (service ? QStringLiteral("registered") : QStringLiteral("null")) + QStringLiteral(", isAvailable: ")
            + (service ? boolText(service->isAvailable()) : QStringLiteral("null"));
    // No service, or one that is unavailable: absent without emitting changed, and the caller runs
    // the rule-based pass.
    if (!service || !service->isAvailable()) {
        co_return std::nullopt;
    }
    try {
        // Emitted before the wait so the screens can refresh while the analysis runs.
        Q_EMIT changed();
        const ExtractionResult result = co_await service->analyzeUrl(url, m_aiFieldDefinitions);
        if (!self) {
            co_return std::nullopt;
        }
        qCDebug(lcExtraction).noquote() << QStringLiteral("analyzeUrl result: method=")
                + extractionMethodText(result.method) + QStringLiteral(", provider=")
                + result.providerName.value_or(QStringLiteral("null")) + QStringLiteral(", hasData=")
                + boolText(result.hasData()) + QStringLiteral(", fallbackReason=")
                + result.fallbackReason.value_or(QStringLiteral("null"));
        qCDebug(lcExtraction).noquote() << QStringLiteral("AI response data: ") + dataJson(result.data);
        _logAIExtraction(url, result);
        if (result.hasData()) {
            m_lastExtractionMethod = result.method;
            m_lastAiProvider = result.providerName;
            m_lastAiUsage = result.usage;
            m_lastFallbackReason = result.fallbackReason;
            // An AppException from the conversion lands in the catch below: its message becomes
            // the fallback reason and the result is absent, while method, provider and usage stay
            // recorded.
            co_return _convertAIResultToProduct(result, url);
        }
        m_lastFallbackReason = result.fallbackReason;
        qCDebug(lcExtraction).noquote() << QStringLiteral("AI returned no data, falling back to rule-based");
    } catch (...) {
        // Computed before the self check because the failure is logged even when the view model is
        // gone.
        const QString failure = describeException(std::current_exception());
        if (self) {
            m_lastFallbackReason = failure;
        }
        qCDebug(lcExtraction).noquote() << QStringLiteral("AI extraction failed: ") + failure;
    }
    co_return std::nullopt;
}

std::optional<ExtractedProduct> ClipboardViewModel::_convertAIResultToProduct(
    const ExtractionResult& result, const QString& url)
{
    if (!result.hasData()) {
        return std::nullopt;
    }
    const QCborMap& data = *result.data;
    ExtractedProduct product;
    const QCborValue images = data.value(QStringLiteral("imageUrls"));
    // Array entries go through textForm rather than being refused; a single text becomes a
    // one-entry list, and any other kind gives no images.
    if (images.isArray()) {
        for (const QCborValue& image : images.toArray()) {
            product.imageUrls.append(textForm(image));
        }
    } else if (images.isString()) {
        product.imageUrls.append(images.toString());
    }
    // The AI is told to write null for what it cannot find: null counts as absent.
    const auto text = [&data](const char* key) -> std::optional<QString> {
        const QCborValue value = data.value(QString::fromLatin1(key));
        if (value.isUndefined() || value.isNull()) {
            return std::nullopt;
        }
        if (!value.isString()) {
            // A number in a standard field, such as "sku": 123, aborts the whole conversion.
            throw AppException(QStringLiteral("The AI field \"%1\" is not a text").arg(QLatin1String(key)));
        }
        return value.toString();
    };
    product.name = text("name");
    product.description = text("description");
    product.sku = text("sku");
    product.currency = text("currency");
    product.brand = text("brand");
    product.category = text("category");
    const QCborValue price = data.value(QStringLiteral("price"));
    // The price accepts any non-null kind, maps and arrays included as JSON, whereas regular_price
    // skips maps and arrays.
    if (!price.isUndefined() && !price.isNull()) {
        product.price = textForm(price);
    }
    const QCborValue regularPrice = data.value(QStringLiteral("regular_price"));
    if (!regularPrice.isUndefined() && !regularPrice.isNull() && !regularPrice.isMap() && !regularPrice.isArray()) {
        product.regularPrice = textForm(regularPrice);
    }
    // The schema.org name when the answer gives one or states one in words, else its own words.
    // Not a standard field: another kind of value is left out rather than refused.
    const QCborValue stock = data.value(QStringLiteral("availability"));
    // Tried in turn: the schema.org name, then a reading of stock wording, then the trimmed text
    // itself unless it is blank; a non-text value leaves availability unset.
    if (const std::optional<QString> availability
        = stock.isString() ? std::optional<QString>(stock.toString()) : std::nullopt) {
        product.availability = offer::availabilityName(*availability);
        if (!product.availability) {
            product.availability = offer::availabilityFromStockText(*availability);
        }
        if (!product.availability && !availability->trimmed().isEmpty()) {
            product.availability = availability->trimmed();
        }
    }
    if (!product.name) {
        // The fallback name is the first non-empty text in the map's order other than the word
        // "null": {"name": null, "brand": "Acme"} gets the name "Acme".
        for (auto it = data.cbegin(); it != data.cend(); ++it) {
            if (it.value().isString() && !it.value().toString().isEmpty() && it.value().toString() != u"null") {
                product.name = it.value().toString();
                break;
            }
        }
    }
    product.url = url;
    product.rawData = data;
    product.fieldSources = result.fieldSources;
    if (result.method == ExtractionMethod::ai) {
        product.aiProvider = result.providerName;
    }
    // Set whenever the result lists any field taken from the page.
    product.correctedFromPage = !result.takenFromPage.isEmpty();
    return product;
}

void ClipboardViewModel::_logAIExtraction(const QString& url, const ExtractionResult& result)
{
    // Both reports sit in one try, so a failing first report also skips the second.
    try {
        const QString context = QStringLiteral("url=") + url;
        ErrorHooks::report(context,
            QStringLiteral("AI extraction: method=") + extractionMethodText(result.method)
                + QStringLiteral(", provider=") + result.providerName.value_or(QStringLiteral("null"))
                + QStringLiteral(", hasData=") + boolText(result.hasData()) + QStringLiteral(", latency=")
                + (result.latencyMs ? QString::number(*result.latencyMs) : QStringLiteral("null"))
                + QStringLiteral("ms, fallback=") + result.fallbackReason.value_or(QStringLiteral("none")),
            result.hasData() ? QStringLiteral("info") : QStringLiteral("warning"));
        ErrorHooks::report(context,
            QStringLiteral("AI response data: ") + dataJson(result.data).left(kReportedDataChars),
            QStringLiteral("info"));
    } catch (...) {
        // Reporting never changes the extraction.
    }
}

QCoro::Task<std::optional<ExtractedProduct>> ClipboardViewModel::extractProductFromUrl(QString url, qsizetype itemIndex)
{
    // The screen that started the extraction may outlive the view model or not; either way the
    // state is only touched while the object still exists.
    const QPointer<ClipboardViewModel> self(this);
    // Reset before any wait so that no value from the previous extraction mixes with this one's.
    m_lastExtractionMethod.reset();
    m_lastAiProvider.reset();
    m_lastAiUsage.reset();
    m_lastFallbackReason.reset();
    setExtracting(true, itemIndex);

    std::optional<ExtractedProduct> product;
    try {
        std::optional<ExtractedProduct> fromAI = co_await _extractWithAI(url);
        // The AI's own "name", not the stand-in name a nameless answer gets from its first text.
        const QCborValue aiName = fromAI ? fromAI->rawData.value(QStringLiteral("name")) : QCborValue();
        // Checked on the raw data because the conversion fills a missing name from the first text:
        // an AI name of " " gives product.name " " here, yet aiNamedIt is false and the rules run.
        const bool aiNamedIt = aiName.isString() && !aiName.toString().trimmed().isEmpty();
        if (fromAI && aiNamedIt) {
            product = fromAI;
        } else if (self) {
            Q_EMIT changed();
            // Held in a local so the extractor survives a view model deleted during the wait.
            const std::shared_ptr<ProductExtractorService> extractor = productExtractor();
            // The progress values are ignored; each report only triggers a refresh while the view
            // model exists.
            const ProductExtractorService::ProgressCallback onProgress = [self](double, const QString&) {
                if (self) {
                    Q_EMIT self->changed();
                }
            };
            std::optional<ExtractedProduct> found;
            // Without m_extractor, found stays absent.
            if (extractor) {
                found = co_await extractor->extractFromUrl(url, onProgress);
            }
            if (fromAI) {
                // The AI found no name (nor did the page's plain reading, which fills the AI's
                // gaps): the rules and the web view read the page, and fill what the AI left open.
                ExtractedProduct fromAIWithoutName = *fromAI;
                fromAIWithoutName.name.reset();
                product = ProductExtractorService::_mergeProducts(fromAIWithoutName, found);
                // If the merge still left no name, the AI's fallback name from its first text is
                // put back.
                if (product && !product->name) {
                    product->name = fromAI->name;
                }
            } else {
                product = found;
                if (self) {
                    // Only the AI-less path marks the method as rule-based; the usage and fallback
                    // reason recorded by the AI pass are kept.
                    m_lastExtractionMethod = ExtractionMethod::ruleBased;
                    m_lastAiProvider.reset();
                }
            }
        }
    } catch (...) {
        if (self) {
            setExtracting(false, std::nullopt);
        }
        // The extraction state is reset before rethrowing, so screens never stay in the extracting
        // state after a failure.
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
    // Stops the service's timer and clears its listener, so polls already in flight no longer add
    // items or call back.
    m_service->dispose();
    // Releases a headless web view an extraction may have left open.
    if (m_extractor) {
        m_extractor->dispose();
    }
}

} // namespace quiverly
