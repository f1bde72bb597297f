/*
 * Creates one QShortcut per key sequence on the product page and connects each one to an existing
 * button, action or helper, so a key does exactly what its button does. The static key getters are
 * the only source of these sequences: the constructor binds them, and the same values are passed
 * to the buttons and the settings entry as hints. The constructor reads the page's form, product
 * list and header, so those must already exist. setSaving switches off the two save shortcuts
 * while a save runs. Removing a product goes through a confirmation coroutine that still works if
 * the list changes while the dialog is open.
 */
#include "gui/product/product_page_shortcuts.h"

#include "base/detached.h"
#include "gui/product/action_buttons.h"
#include "gui/product/field_editors.h"
#include "gui/product/page_message_dialog.h"
#include "gui/product/product_form.h"
#include "gui/product/product_list_section.h"
#include "gui/product/product_page.h"
#include "gui/product/product_page_header.h"
#include "l10n/app_localizations.h"
#include "product/product_view_model.h"
#include "theme/theme_provider.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

namespace quiverly
{

QKeySequence ProductPageShortcuts::saveKeys()
{
    return QKeySequence(QKeySequence::Save);
}

QKeySequence ProductPageShortcuts::saveAllKeys()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S);
}

QKeySequence ProductPageShortcuts::newProductKeys()
{
    return QKeySequence(QKeySequence::New);
}

QKeySequence ProductPageShortcuts::findFieldKeys()
{
    return QKeySequence(QKeySequence::Find);
}

QKeySequence ProductPageShortcuts::nextProductKeys()
{
    return QKeySequence(Qt::CTRL | Qt::Key_PageDown);
}

QKeySequence ProductPageShortcuts::previousProductKeys()
{
    return QKeySequence(Qt::CTRL | Qt::Key_PageUp);
}

QKeySequence ProductPageShortcuts::removeProductKeys()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete);
}

QKeySequence ProductPageShortcuts::insertClipboardItemKeys()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V);
}

QKeySequence ProductPageShortcuts::settingsKeys()
{
    // The usual preferences key (Command+, on macOS); Qt's Preferences key has none on Linux.
    return QKeySequence(Qt::CTRL | Qt::Key_Comma);
}

ProductPageShortcuts::ProductPageShortcuts(ProductPage* page)
    : QObject(page)
    , m_page(page)
{
    setObjectName(QStringLiteral("productPageShortcuts"));
    ActionButtons* actions = page->form()->actionButtons();
    m_save = add(saveKeys(), "saveShortcut");
    // Clicking the button rather than calling the save logic directly means a disabled button also
    // ignores the key.
    connect(m_save, &QShortcut::activated, actions->saveButton(), &QPushButton::click);
    m_saveAll = add(saveAllKeys(), "saveAllShortcut");
    connect(m_saveAll, &QShortcut::activated, actions->saveAllButton(), &QPushButton::click);
    connect(add(newProductKeys(), "newProductShortcut"), &QShortcut::activated, page->productList()->addButton(),
        &QPushButton::click);
    connect(add(findFieldKeys(), "findFieldShortcut"), &QShortcut::activated, this,
        &ProductPageShortcuts::focusFieldSearch);
    connect(add(nextProductKeys(), "nextProductShortcut"), &QShortcut::activated, this, [this] { moveCurrent(1); });
    connect(add(previousProductKeys(), "previousProductShortcut"), &QShortcut::activated, this,
        [this] { moveCurrent(-1); });
    connect(add(removeProductKeys(), "removeProductShortcut"), &QShortcut::activated, this,
        [this] { startDetached(confirmRemoveCurrentProduct()); });
    connect(add(insertClipboardItemKeys(), "insertClipboardItemShortcut"), &QShortcut::activated, this,
        &ProductPageShortcuts::insertClipboardItem);
    QAction* settings = page->header()->settingsAction();
    connect(add(settingsKeys(), "settingsShortcut"), &QShortcut::activated, settings, &QAction::trigger);
    // Shown beside the menu entry; the entry itself answers the keys only while its menu is open.
    settings->setShortcut(settingsKeys());
    // With a widget-only context the menu entry does not compete with the page shortcut for the
    // same keys while the menu is closed.
    settings->setShortcutContext(Qt::WidgetShortcut);
    // The hints come from the same getters as the bindings, so the labels cannot drift from the
    // keys that work.
    actions->setShortcutHints(saveKeys(), saveAllKeys());
    page->productList()->setAddShortcutHint(newProductKeys());
}

QShortcut* ProductPageShortcuts::add(const QKeySequence& keys, const char* objectName)
{
    // Parented to the page, so each shortcut is destroyed with it; the returned pointer is not
    // owned by the caller.
    auto* shortcut = new QShortcut(keys, m_page);
    shortcut->setObjectName(QString::fromLatin1(objectName));
    // The shortcut fires only while the focus is on the page or one of its children; an in-window
    // dialog that holds the focus keeps the keys.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    return shortcut;
}

void ProductPageShortcuts::setSaving(bool saving)
{
    // Only the shortcuts are disabled here; the buttons keep their own state.
    m_save->setEnabled(!saving);
    m_saveAll->setEnabled(!saving);
}

void ProductPageShortcuts::moveCurrent(int step)
{
    ProductViewModel* viewModel = m_page->viewModel();
    const qsizetype target = viewModel->currentProductIndex() + step;
    // Out-of-range targets are ignored, not wrapped: with 3 products, Ctrl+PgDown on index 2 gives
    // 3 and nothing happens; Ctrl+PgUp on index 0 gives -1 and nothing happens.
    if (target >= 0 && target < viewModel->products().size()) {
        viewModel->setCurrentProductIndex(target);
    }
}

void ProductPageShortcuts::focusFieldSearch()
{
    QLineEdit* search = m_page->form()->searchField();
    // A hidden search field is left alone, so the key does nothing instead of focusing something
    // the user cannot see.
    if (search && search->isVisible()) {
        search->setFocus(Qt::ShortcutFocusReason);
        search->selectAll();
    }
}

void ProductPageShortcuts::insertClipboardItem()
{
    // Walks up from the focused widget to the nearest FieldEditor and stops at the page, so focus
    // outside the page or outside any field does nothing.
    for (QWidget* widget = QApplication::focusWidget(); widget && widget != m_page; widget = widget->parentWidget()) {
        if (auto* editor = qobject_cast<FieldEditor*>(widget)) {
            editor->insertSelectedClipboardItem();
            return;
        }
    }
}

QCoro::Task<> ProductPageShortcuts::confirmRemoveCurrentProduct()
{
    // Guarded pointer: the page may be destroyed while the dialog is open.
    QPointer<ProductPage> page(m_page);
    // The shared view model stays alive across the await even if the page goes away.
    std::shared_ptr<ProductViewModel> viewModel = m_page->sharedViewModel();
    // The product is remembered by key, not by index, so that a reorder during the dialog cannot
    // remove a different product.
    const quint64 asked = viewModel->currentProduct().key;
    const AppLocalizations l10n = AppLocalizations::of();
    QList<PageMessageDialog::Button> buttons;
    buttons.append({QStringLiteral("removeProductCancelButton"), l10n.cancel(), QVariant(false), false});
    buttons.append({QStringLiteral("removeProductConfirmButton"), l10n.translate(u"delete"), QVariant(true), true});
    auto* dialog = new PageMessageDialog(m_page, false, QStringLiteral("warning"),
        ThemeProvider::currentTheme().colorScheme.error, l10n.translate(u"confirm_action"), l10n.confirmRemoveProduct(),
        buttons);
    dialog->setObjectName(QStringLiteral("removeProductDialog"));
    const QVariant result = co_await dialog->exec();
    // The list may have changed meanwhile (a save finished): remove only the product that was asked
    // about, wherever it is now.
    const qsizetype index = viewModel->indexOfProduct(asked);
    // Nothing is removed if the page is gone, the answer was not "delete", or the product is no
    // longer in the list (index -1).
    if (page && result.toBool() && index >= 0) {
        viewModel->removeProduct(index);
    }
}

} // namespace quiverly
