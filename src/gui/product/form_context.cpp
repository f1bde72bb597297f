/*
 * Gives the product form's editors one shared access point. Field writes go to the view model's
 * current product, clipboard picks are filtered by item type, and extraction source marks are kept
 * per product. setFieldSources records which product the marks belong to, and fieldSource answers
 * only while that product is still current, so switching products hides stale marks without
 * clearing them.
 */
#include "gui/product/form_context.h"

#include "clipboard/clipboard_view_model.h"
#include "l10n/app_localizations.h"
#include "product/product_view_model.h"

namespace quiverly
{

FormContext::FormContext(ProductViewModel* viewModel, std::shared_ptr<ClipboardViewModel> clipboard)
    : m_viewModel(viewModel)
    , m_clipboard(std::move(clipboard))
{
}

void FormContext::setFieldSources(QHash<QString, FieldSource> sources, QString aiProvider, quint64 productKey)
{
    m_sources = std::move(sources);
    m_aiProvider = std::move(aiProvider);
    m_sourcesProductKey = productKey;
}

std::optional<FieldSource> FormContext::fieldSource(const QString& fieldName) const
{
    // m_sourcesProductKey starts empty, so no field has a mark before any setFieldSources call;
    // after a switch, the stored marks stay but are not reported.
    if (m_sourcesProductKey != m_viewModel->currentProduct().key) {
        return std::nullopt;
    }
    const auto found = m_sources.constFind(fieldName);
    return found == m_sources.constEnd() ? std::nullopt : std::optional<FieldSource>(*found);
}

QString FormContext::fieldSourceIcon(FieldSource source)
{
    switch (source) {
    case FieldSource::structuredData:
        return QStringLiteral("data_object");
    case FieldSource::ai:
        return QStringLiteral("auto_awesome");
    case FieldSource::renderedPage:
        return QStringLiteral("web");
    case FieldSource::pageText:
        return QStringLiteral("article");
    }
    return {};
}

QString FormContext::fieldSourceTooltip(FieldSource source) const
{
    const AppLocalizations texts = AppLocalizations::of();
    switch (source) {
    case FieldSource::structuredData:
        return texts.translate(u"field_source_structured_data");
    case FieldSource::ai:
        // With provider "X" the tooltip is the translated AI text followed by " (X)"; an empty
        // provider adds nothing.
        return texts.translate(u"field_source_ai")
            + (m_aiProvider.isEmpty() ? QString() : QStringLiteral(" (") + m_aiProvider + u')');
    case FieldSource::renderedPage:
        return texts.translate(u"field_source_rendered_page");
    case FieldSource::pageText:
        return texts.translate(u"field_source_page_text");
    }
    return {};
}

void FormContext::updateField(const QString& fieldName, const std::optional<QString>& value) const
{
    // Writes to the product at the view model's current index at the time of the call.
    m_viewModel->updateField(m_viewModel->currentProductIndex(), fieldName, value);
}

ClipboardItemPtr FormContext::selectedTextItem() const
{
    if (!m_clipboard) {
        return {};
    }
    ClipboardItemPtr item = m_clipboard->selectedClipboardItem();
    // An item whose text is absent or empty counts as no selection, so callers get null rather
    // than an empty value.
    if (!item || item->type() != ClipboardItemType::text || !item->text() || item->text()->isEmpty()) {
        return {};
    }
    return item;
}

ClipboardItemPtr FormContext::selectedImageItem() const
{
    if (!m_clipboard) {
        return {};
    }
    ClipboardItemPtr item = m_clipboard->selectedClipboardItem();
    if (!item || item->type() != ClipboardItemType::image) {
        return {};
    }
    const std::optional<QString> base64 = item->base64Image();
    if (!base64 || base64->isEmpty()) {
        return {};
    }
    return item;
}

void FormContext::consume(const ClipboardItemPtr& item) const
{
    // The item is marked used even without a clipboard view model; only clearing the selection
    // depends on it.
    item->setIsUsed(true);
    if (m_clipboard) {
        m_clipboard->clearSelectedClipboardItemIndex();
    }
}

} // namespace quiverly
