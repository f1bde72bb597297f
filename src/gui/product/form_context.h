#pragma once

#include "clipboard/clipboard_item.h"

#include <QPointer>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace quiverly
{

class ClipboardViewModel;
class ProductViewModel;

// What the form's editors share: the page's view model, the shared clipboard selection and the
// current window size (editor widths are window fractions). Owned by the form; editors keep a
// plain pointer because they never outlive it.
class FormContext final
{
public:
    FormContext(ProductViewModel* viewModel, std::shared_ptr<ClipboardViewModel> clipboard);

    ProductViewModel* viewModel() const { return m_viewModel; }
    ClipboardViewModel* clipboard() const { return m_clipboard.get(); }

    // Stores `value` in the current product (nullopt clears the field).
    void updateField(const QString& fieldName, const std::optional<QString>& value) const;

    // The selected clipboard item when it is a text item with a non-empty text; null otherwise.
    ClipboardItemPtr selectedTextItem() const;
    // The selected clipboard item when it is an image item with non-empty Base64; null otherwise.
    ClipboardItemPtr selectedImageItem() const;
    // Marks `item` used and clears the clipboard selection, after the item filled a field.
    void consume(const ClipboardItemPtr& item) const;

    QSize windowSize() const { return m_windowSize; }
    void setWindowSize(QSize size) { m_windowSize = size; }

private:
    ProductViewModel* m_viewModel;
    std::shared_ptr<ClipboardViewModel> m_clipboard;
    QSize m_windowSize{1280, 800};
};

} // namespace quiverly
