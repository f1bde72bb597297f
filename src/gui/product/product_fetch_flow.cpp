/*
 * Runs a product fetch from a link. _handleFetchProductFromUrl opens a progress dialog and awaits
 * the clipboard view model's extraction. On success it puts the found texts and pictures on the
 * clipboard, shows a notice saying how the data was found, and fills the product that was current
 * when fetch was called. Pictures taken for the clipboard are recorded in m_downloadedPictures so
 * that fillProduct reuses them instead of fetching again, and that record is cleared around each
 * fetch. m_boardPictures maps addresses to weak board items, so a repeated fetch reuses pictures
 * that are still on the board.
 */
#include "gui/product/product_fetch_flow.h"

#include "base/app_exception.h"
#include "base/log.h"
#include "clipboard/clipboard_view_model.h"
#include "common/ordered_json.h"
#include "fields/crm_field_mapper.h"
#include "gui/common/notice.h"
#include "gui/common/overlay_layer.h"
#include "gui/common/plain_text.h"
#include "gui/common/spinner.h"
#include "l10n/app_localizations.h"
#include "net/network_access.h"
#include "product/field_converter.h"
#include "product/image_download.h"
#include "product/product_view_model.h"

#include <QCborArray>
#include <QCborMap>
#include <QEvent>
#include <QJsonArray>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QVBoxLayout>

#include <exception>

namespace quiverly
{

namespace
{

constexpr int kSpinnerDiameter = 40;
constexpr int kDialogWidth = 320;
// The raw-data key that holds picture addresses; it is skipped whenever raw values are turned into
// texts or form fields.
const QString kImageUrlsKey = QStringLiteral("imageUrls");
// Used whenever the connection info gives no non-empty "crmType" string.
const QString kDefaultCrmType = QStringLiteral("odoo");
const QString kMany2one = QStringLiteral("many2one");

// The blocking dialog while a product is read: a spinner and one line of text. It cannot be
// dismissed by the user; the flow closes it.
class ExtractionProgressDialog final : public OverlayDialog
{
public:
    explicit ExtractionProgressDialog(QWidget* context)
        : OverlayDialog(context, false)
        , m_text(showsPlainText(new QLabel(this)))
    {
        setObjectName(QStringLiteral("extractionProgressDialog"));
        setPreferredWidth(kDialogWidth);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new Spinner(this, kSpinnerDiameter), 0, Qt::AlignCenter);
        m_text->setObjectName(QStringLiteral("extractionProgressText"));
        m_text->setAlignment(Qt::AlignCenter);
        m_text->setWordWrap(true);
        layout->addWidget(m_text);
        // Sets the first text; changeEvent sets it again on each language change.
        retranslate();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::LanguageChange) {
            retranslate();
        }
        OverlayDialog::changeEvent(event);
    }

private:
    void retranslate() { m_text->setText(AppLocalizations::of().extractingProductData()); }

    QLabel* m_text;
};

// Plain text form of a nested value inside a list: {key: value, ...} and [a, b], members in
// their page order.
QString plainForm(const QCborValue& value)
{
    // Each member renders as its key, a colon and its own plain form, so nesting recurses: a map
    // holding a list renders as {sizes: [a, b]}.
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        QStringList parts;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            parts.append(it.key().toString() + QStringLiteral(": ") + plainForm(it.value()));
        }
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    if (value.isArray()) {
        QStringList parts;
        for (const QCborValue& element : value.toArray()) {
            parts.append(plainForm(element));
        }
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    // Null and undefined are written out as null here, whereas rawValueText drops them at the top
    // level and within lists.
    if (value.isNull() || value.isUndefined()) {
        return QStringLiteral("null");
    }
    return scalarText(value);
}

// The Base64 payload of a "data:image/" address, when its comma is neither first nor last.
std::optional<QString> dataUriPayload(const QString& url)
{
    // indexOf gives -1 when there is no comma, so comma <= 0 covers both a missing and a leading
    // comma; for "data:image/png;base64," the comma is last and nothing is returned.
    const qsizetype comma = url.indexOf(QLatin1Char(','));
    if (comma <= 0 || comma >= url.size() - 1) {
        return std::nullopt;
    }
    return url.mid(comma + 1);
}

} // namespace

// Parented to the page so it is destroyed with it; a null network falls back to the shared
// manager.
ProductFetchFlow::ProductFetchFlow(QWidget* page, ProductViewModel& productViewModel,
    ClipboardViewModel& clipboardViewModel, std::shared_ptr<QNetworkAccessManager> network)
    : QObject(page)
    , m_page(page)
    , m_productViewModel(productViewModel)
    , m_clipboardViewModel(clipboardViewModel)
    , m_network(network ? std::move(network) : sharedNetworkAccessManager())
    , m_crmType(kDefaultCrmType)
{
    setObjectName(QStringLiteral("productFetchFlow"));
}

void ProductFetchFlow::setCrmConnectionInfo(const std::optional<QJsonObject>& info)
{
    // Without info, or when "crmType" is missing, not a string or empty, the type falls back to
    // "odoo".
    const QJsonValue type = info ? info->value(QStringLiteral("crmType")) : QJsonValue();
    m_crmType = type.isString() && !type.toString().isEmpty() ? type.toString() : kDefaultCrmType;
}

// The product key is read synchronously here, before anything is awaited, so later changes of the
// current product do not redirect the values.
void ProductFetchFlow::fetch(const QString& url)
{
    // The product the user is on when asking is the one that receives what the page gives.
    m_work.start(_handleFetchProductFromUrl(url, m_productViewModel.currentProduct().key));
}

// For a map, the first member holding a non-empty string wins, e.g. {"en": "", "de": "Hose"} gives
// "Hose"; failing that, the first member's plain form is used. A list gives the plain forms of its
// non-null elements, one per line, and an empty map gives empty text.
QString ProductFetchFlow::rawValueText(const QCborValue& value)
{
    if (value.isNull() || value.isUndefined()) {
        return {};
    }
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        if (map.isEmpty()) {
            return {};
        }
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.value().isString() && !it.value().toString().isEmpty()) {
                return it.value().toString();
            }
        }
        return plainForm(map.cbegin().value());
    }
    if (value.isArray()) {
        QStringList parts;
        for (const QCborValue& element : value.toArray()) {
            if (!element.isNull() && !element.isUndefined()) {
                parts.append(plainForm(element));
            }
        }
        return parts.join(QLatin1Char('\n'));
    }
    return scalarText(value);
}

// With raw data, each raw value except the picture addresses becomes one text, in the map's order.
// Otherwise the fixed fields are used: name, description, SKU, price, brand and category, with the
// currency appended after a space (price "12.50" and currency "EUR" give "12.50 EUR"). Empty texts
// are dropped at the end, so absent fields leave no gap.
QStringList ProductFetchFlow::extractedTexts(const ExtractedProduct& product)
{
    QStringList texts;
    if (!product.rawData.isEmpty()) {
        for (auto it = product.rawData.constBegin(); it != product.rawData.constEnd(); ++it) {
            if (it.key().toString() != kImageUrlsKey) {
                texts.append(rawValueText(it.value()));
            }
        }
    } else {
        std::optional<QString> price;
        if (product.price) {
            price = product.currency ? *product.price + QLatin1Char(' ') + *product.currency : *product.price;
        }
        for (const auto& value :
            {product.name, product.description, product.sku, price, product.brand, product.category}) {
            texts.append(value.value_or(QString()));
        }
    }
    texts.removeIf([](const QString& text) { return text.isEmpty(); });
    return texts;
}

QCoro::Task<> ProductFetchFlow::_handleFetchProductFromUrl(QString url, quint64 productKey)
{
    // The QPointer lets the coroutine notice that the flow was destroyed while it was suspended.
    // The dialog is a QPointer too, because it is a child of the page and may be deleted with it.
    const QPointer<ProductFetchFlow> self(this);
    QPointer<OverlayDialog> dialog;
    // The dialog is only opened over a visible page; a hidden page still runs the fetch, just
    // without it.
    if (m_page && m_page->isVisible()) {
        dialog = new ExtractionProgressDialog(m_page);
        dialog->open();
    }
    try {
        std::optional<ExtractedProduct> product = co_await m_clipboardViewModel.extractProductFromUrl(url, -1);
        // Both the flow and its page may have gone during the extraction; this co_return then also
        // skips the finished() emission at the end.
        if (!self || !m_page) {
            co_return;
        }
        if (dialog) {
            dialog->dismiss();
        }
        if (product && product->hasData()) {
            // One named copy for both steps: the notice and the form describe the same product.
            const ExtractedProduct found = *product;
            // Cleared first so that pictures recorded by an earlier fetch are not taken for this
            // one's.
            m_downloadedPictures.clear();
            co_await _addExtractedFieldsToClipboard(found);
            if (!self || !m_page) {
                co_return;
            }
            showOutcomeNotice(found);
            // The CRM type at this moment is the one used, even if setCrmConnectionInfo runs while
            // the form is being filled.
            const QString crmType = m_crmType;
            co_await _populateFormFromExtractedProduct(found, crmType, productKey);
            if (self) {
                // Cleared again once filling ends, so the Base64 texts are not held between
                // fetches.
                m_downloadedPictures.clear();
            }
        } else if (product && product->blocked) {
            // A bot check, a refusal, a consent wall or a missing product: the user is told which
            // and what to do; nothing of it fills the form.
            Notice::showWarning(m_page, product->blocked->reason);
        } else {
            // Neither data nor a blocking reason came back, so a generic no-data warning is shown
            // together with the next step to take.
            const AppLocalizations l10n = AppLocalizations::of();
            Notice::showWarning(m_page, l10n.noProductDataFound() + QStringLiteral(". ") + l10n.noProductDataNext());
        }
    } catch (...) {
        // Any exception from the extraction or the filling lands here. It is logged with the
        // address, and shown as an error only while the flow and page still exist.
        const QString message = describeException(std::current_exception());
        qCDebug(lcExtraction).noquote() << QStringLiteral("Extraction failed for %1: %2").arg(url, message);
        if (self && m_page) {
            if (dialog) {
                dialog->dismiss();
            }
            Notice::showError(m_page, AppLocalizations::of().extractionFailed(message));
        }
    }
    // finished is emitted on every path that reaches this point, success or failure, as long as
    // the flow is alive.
    if (self) {
        Q_EMIT finished();
    }
}

void ProductFetchFlow::showOutcomeNotice(const ExtractedProduct& product)
{
    // Three outcomes are read from the clipboard view model's last extraction: an AI answer from a
    // named provider (with token usage when known), a rule-based reading with no fallback reason,
    // or a fallback whose reason is shown as a warning.
    const AppLocalizations texts = AppLocalizations::of();
    const auto& method = m_clipboardViewModel.lastExtractionMethod();
    const auto& provider = m_clipboardViewModel.lastAiProvider();
    const auto& reason = m_clipboardViewModel.lastFallbackReason();
    if (method == ExtractionMethod::ai && provider) {
        // The AI answer was checked against the page; say so when the page corrected it.
        const auto& usage = m_clipboardViewModel.lastAiUsage();
        Notice::showSuccess(m_page,
            texts.productDataFoundAI(*provider)
                + (usage ? u' ' + texts.aiTokenUsage(usage->inputTokens, usage->outputTokens) : QString())
                + (product.correctedFromPage ? u' ' + texts.translate(u"product_data_taken_from_page") : QString()));
    } else if (!reason) {
        Notice::showSuccess(m_page, texts.productDataFoundRuleBased());
    } else {
        Notice::showWarning(m_page, texts.productDataFoundAIFallback(*reason));
    }
}

QCoro::Task<> ProductFetchFlow::_addExtractedFieldsToClipboard(ExtractedProduct product)
{
    const QPointer<ProductFetchFlow> self(this);
    // A text or picture already on the board (the same page fetched again) is not added twice.
    for (const QString& text : extractedTexts(product)) {
        m_clipboardViewModel._addExtractedItem(ClipboardItem::makeText(text));
    }
    // Pictures that have left the board are forgotten.
    m_boardPictures.removeIf([this](const auto& entry) {
        const ClipboardItemPtr item = entry.value().lock();
        return !item || !m_clipboardViewModel.clipboardItems().contains(item);
    });
    // A board picture is reused only while its weak item is alive and still among the board's
    // items.
    const auto onBoard = [this](const QString& address) -> ClipboardItemPtr {
        const ClipboardItemPtr item = m_boardPictures.value(address).lock();
        return item && m_clipboardViewModel.clipboardItems().contains(item) ? item : nullptr;
    };
    // Held in a local: the downloads must not lose their network if the flow goes away.
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    // downloads counts only http(s) attempts, against kMaxPicturesPerExtraction. kept sums the
    // Base64 characters of every picture taken, including data addresses and reused board items,
    // against kMaxPictureTextPerExtraction.
    int downloads = 0;
    qint64 kept = 0;
    for (const QString& address : std::as_const(product.imageUrls)) {
        // The cap is checked before each address, so the picture that crosses it is still added,
        // and the next address stops the loop.
        if (kept >= ImageDownload::kMaxPictureTextPerExtraction) {
            break;
        }
        std::optional<QString> base64;
        if (address.startsWith(QStringLiteral("data:image/"))) {
            base64 = dataUriPayload(address);
        } else if (const ClipboardItemPtr held = onBoard(address)) {
            base64 = held->base64Image();
            m_downloadedPictures.insert(address, base64.value_or(QString()));
            kept += base64 ? base64->size() : 0;
            continue;
        } else if (address.startsWith(QStringLiteral("http://")) || address.startsWith(QStringLiteral("https://"))) {
            // The counter is raised before the check, so with a cap of N the web address numbered
            // N+1 ends the loop.
            if (++downloads > ImageDownload::kMaxPicturesPerExtraction) {
                break;
            }
            std::optional<QString> downloaded = co_await ImageDownload::_convertImageToBase64(
                network.get(), address, product.url.value_or(QString()));
            base64 = downloaded;
            if (!self) {
                co_return;
            }
            // A failed download is remembered too (empty), so the form does not try it again.
            m_downloadedPictures.insert(address, downloaded.value_or(QString()));
        }
        // Data addresses without a payload, failed downloads and addresses of any other scheme all
        // end here.
        if (!base64 || base64->isEmpty()) {
            continue;
        }
        kept += base64->size();
        // Only a picture that makeImageFromBase64 accepts goes on the board; its board item is
        // then remembered by address for later fetches.
        if (ClipboardItemPtr item = ClipboardItem::makeImageFromBase64(*base64)) {
            m_boardPictures.insert(address, m_clipboardViewModel._addExtractedItem(std::move(item)));
        }
    }
}

// Refuses when the product has left the list, the text is empty, the schema lacks the field or the
// field's type is many2one.
bool ProductFetchFlow::storeIfEditable(quint64 productKey, const QString& fieldName, const QString& text)
{
    const FieldSchema& schema = m_productViewModel.fieldSchema();
    const qsizetype index = m_productViewModel.indexOfProduct(productKey);
    if (index < 0 || text.isEmpty() || !schema.contains(fieldName)
        || schema.definition(fieldName).value(QStringLiteral("type")).toString() == kMany2one) {
        return false;
    }
    m_productViewModel.updateField(index, fieldName, text);
    return true;
}

QCoro::Task<> ProductFetchFlow::_populateFormFromExtractedProduct(
    ExtractedProduct product, QString crmType, quint64 productKey)
{
    // Forwards to fillProduct with its arguments reordered.
    return fillProduct(productKey, std::move(product), std::move(crmType));
}

QCoro::Task<> ProductFetchFlow::fillProduct(quint64 productKey, ExtractedProduct product, QString crmType)
{
    const QPointer<ProductFetchFlow> self(this);
    // Checked once up front; storeIfEditable and the attribute step still look the index up again
    // for each value.
    if (m_productViewModel.indexOfProduct(productKey) < 0) {
        qCDebug(lcProduct) << "The product asking for the extraction has left the list: its values are dropped";
        co_return;
    }
    // Only fields that were actually stored and have a known source are reported through
    // fieldSourcesFilled.
    QHash<QString, FieldSource> sources;
    // The generic field's CRM field, else a form field of the generic name itself.
    const auto storeGeneric = [&](const QString& key, const std::optional<QString>& value) {
        if (!value || value->isEmpty()) {
            return;
        }
        // Unlike the named fields below, a generic key with no CRM mapping falls back to itself as
        // the field name.
        const QString field = CrmFieldMapper::getCrmFieldName(crmType, key).value_or(key);
        if (storeIfEditable(productKey, field, *value) && product.fieldSources.contains(key)) {
            sources.insert(field, product.fieldSources.value(key));
        }
    };
    // Raw values are stored under their own keys, with no CRM mapping. Without raw data, the named
    // fields are mapped, and those the CRM type has no field for are skipped.
    if (!product.rawData.isEmpty()) {
        for (auto it = product.rawData.constBegin(); it != product.rawData.constEnd(); ++it) {
            if (it.key().toString() != kImageUrlsKey) {
                const QString key = it.key().toString();
                if (storeIfEditable(productKey, key, rawValueText(it.value())) && product.fieldSources.contains(key)) {
                    sources.insert(key, product.fieldSources.value(key));
                }
            }
        }
    } else {
        const QList<QPair<QString, std::optional<QString>>> pairs{
            {QStringLiteral("name"), product.name},
            {QStringLiteral("description"), product.description},
            {QStringLiteral("sku"), product.sku},
            {QStringLiteral("price"), product.cleanPrice()},
            {QStringLiteral("brand"), product.brand},
            {QStringLiteral("category"), product.category},
        };
        for (const auto& [key, value] : pairs) {
            if (!value || value->isEmpty()) {
                continue;
            }
            if (const std::optional<QString> field = CrmFieldMapper::getCrmFieldName(crmType, key)) {
                if (storeIfEditable(productKey, *field, *value) && product.fieldSources.contains(key)) {
                    sources.insert(*field, product.fieldSources.value(key));
                }
            }
        }
    }
    // The offer's regular price and stock state are no members of the source record: they go to
    // the form's fields for them, whichever reading filled the rest.
    storeGeneric(QStringLiteral("regular_price"), product.cleanRegularPrice());
    storeGeneric(QStringLiteral("availability"), product.availability);
    // The options the page offers become the product's attributes, merged into those already set.
    for (const auto& [name, values] : product.attributes) {
        // The index is looked up for each attribute rather than kept, so it always points at the
        // product's current position.
        m_productViewModel.addAttribute(m_productViewModel.indexOfProduct(productKey), name, values);
    }

    const QString aiProvider = product.aiProvider.value_or(QString());
    // Emitted before the pictures load, so the form can mark the filled fields while downloads
    // continue.
    Q_EMIT fieldSourcesFilled(sources, aiProvider, productKey);

    const std::optional<QString> imageField = CrmFieldMapper::getCrmFieldName(crmType, QStringLiteral("imageUrl"));
    // There is no picture step without addresses, without a CRM picture field, or when the form's
    // schema lacks that field.
    if (product.imageUrls.isEmpty() || !imageField || !m_productViewModel.fieldSchema().contains(*imageField)) {
        co_return;
    }
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    const QString fieldName = *imageField;
    // At most kMaxPicturesPerExtraction addresses are tried, in order, and only the first picture
    // obtained is stored.
    for (const QString& address : product.imageUrls.mid(0, ImageDownload::kMaxPicturesPerExtraction)) {
        const auto known = m_downloadedPictures.constFind(address);
        // A picture the clipboard step already handled is not fetched again. An empty record means
        // it failed, so the next address is tried; otherwise it is stored and the loop ends.
        if (known != m_downloadedPictures.cend()) {
            if (known->isEmpty()) {
                continue;
            }
            const qsizetype index = m_productViewModel.indexOfProduct(productKey);
            if (index >= 0) {
                m_productViewModel.updateField(index, fieldName, *known);
            }
            co_return;
        }
        std::optional<QString> base64
            = co_await ImageDownload::_convertImageToBase64(network.get(), address, product.url.value_or(QString()));
        // The product view model belongs to the page: gone with it.
        if (!self || !m_page) {
            co_return;
        }
        if (base64 && !base64->isEmpty()) {
            // The product the values went to, wherever it is now; nothing when it has gone.
            const qsizetype index = m_productViewModel.indexOfProduct(productKey);
            if (index >= 0) {
                m_productViewModel.updateField(index, fieldName, *base64);
            }
            co_return;
        }
        // A failed download is only logged, and the loop goes on with the next address.
        qCDebug(lcProduct).noquote() << QStringLiteral("Failed to download: ") + address;
    }
}

} // namespace quiverly
