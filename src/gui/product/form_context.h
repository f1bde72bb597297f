#pragma once

#include "clipboard/clipboard_item.h"
#include "extraction/field_source.h"

#include <QHash>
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

    // Where the values an extraction put into the current product's fields came from (field name →
    // source) of the product with `productKey`, `aiProvider` naming the AI. Another product, or the
    // user's own edit, drops a mark.
    void setFieldSources(QHash<QString, FieldSource> sources, QString aiProvider, quint64 productKey);
    // The mark of a field of the current product, absent when it has none.
    std::optional<FieldSource> fieldSource(const QString& fieldName) const;
    void forgetFieldSource(const QString& fieldName) { m_sources.remove(fieldName); }
    // The marker's icon name and its localized tooltip.
    static QString fieldSourceIcon(FieldSource source);
    QString fieldSourceTooltip(FieldSource source) const;

private:
    ProductViewModel* m_viewModel;
    std::shared_ptr<ClipboardViewModel> m_clipboard;
    QSize m_windowSize{1280, 800};
    QHash<QString, FieldSource> m_sources;
    QString m_aiProvider;
    std::optional<quint64> m_sourcesProductKey;
};

} // namespace quiverly
