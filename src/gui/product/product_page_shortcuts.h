#pragma once

#include <QCoroTask>
#include <QKeySequence>
#include <QObject>

class QShortcut;

namespace quiverly
{

class ProductPage;

// The product page's keyboard: every shortcut acts while the focus is anywhere on the page (an
// in-window dialog above it takes the keys for itself) and does what its button or gesture does.
//
//   Save current product   Ctrl+S (the platform's Save)
//   Save all               Ctrl+Shift+S
//   New product            Ctrl+N (the platform's New)
//   Find a field           Ctrl+F (the platform's Find): the form's search field
//   Next / previous product Ctrl+PgDown / Ctrl+PgUp
//   Remove current product Ctrl+Shift+Delete, after a confirmation
//   Insert clipboard item  Ctrl+Shift+V: the selected clipboard item into the focused field
//   Settings               Ctrl+, (the account menu's entry shows it)
//
// Ctrl is Command on macOS (QKeySequence's usual mapping).
class ProductPageShortcuts final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProductPageShortcuts)

public:
    static QKeySequence saveKeys();
    static QKeySequence saveAllKeys();
    static QKeySequence newProductKeys();
    static QKeySequence findFieldKeys();
    static QKeySequence nextProductKeys();
    static QKeySequence previousProductKeys();
    static QKeySequence removeProductKeys();
    static QKeySequence insertClipboardItemKeys();
    static QKeySequence settingsKeys();

    explicit ProductPageShortcuts(ProductPage* page);

    // Asks whether to remove the current product and removes it on "yes".
    QCoro::Task<> confirmRemoveCurrentProduct();

    // While a save runs, the save and save-all keys do nothing.
    void setSaving(bool saving);

private:
    QShortcut* add(const QKeySequence& keys, const char* objectName);
    void moveCurrent(int step);
    void focusFieldSearch();
    void insertClipboardItem();

    ProductPage* m_page;
    QShortcut* m_save = nullptr;
    QShortcut* m_saveAll = nullptr;
};

} // namespace quiverly
