#include "gui/product/form_context.h"

#include "clipboard/clipboard_view_model.h"
#include "product/product_view_model.h"

namespace quiverly
{

FormContext::FormContext(ProductViewModel* viewModel, std::shared_ptr<ClipboardViewModel> clipboard)
    : m_viewModel(viewModel)
    , m_clipboard(std::move(clipboard))
{
}

void FormContext::updateField(const QString& fieldName, const std::optional<QString>& value) const
{
    m_viewModel->updateField(m_viewModel->currentProductIndex(), fieldName, value);
}

ClipboardItemPtr FormContext::selectedTextItem() const
{
    if (!m_clipboard) {
        return {};
    }
    ClipboardItemPtr item = m_clipboard->selectedClipboardItem();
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
    item->setIsUsed(true);
    if (m_clipboard) {
        m_clipboard->clearSelectedClipboardItemIndex();
    }
}

} // namespace quiverly
