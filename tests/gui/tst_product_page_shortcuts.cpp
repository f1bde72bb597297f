// The product page by keyboard: the shortcuts add, switch, find, insert, remove (after asking),
// save and save all, in-window dialogs answer Enter and Escape, and the buttons name their keys.
#include "clipboard/clipboard_view_model.h"
#include "gui/common/overlay_layer.h"
#include "gui/product/action_buttons.h"
#include "gui/product/field_editors.h"
#include "gui/product/product_form.h"
#include "gui/product/product_list_section.h"
#include "gui/product/product_page_header.h"
#include "gui/product/product_page_shortcuts.h"
#include "product_page_rig.h"
#include "widgets_test_support.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

using namespace quiverly;
using namespace Qt::StringLiterals;
using test::PageRig;

namespace
{

const char* const kSchema = "[{\"name\":\"name\",\"label\":\"Product Name\",\"type\":\"char\",\"required\":true,"
                            "\"order\":1},"
                            "{\"name\":\"list_price\",\"label\":\"Price\",\"type\":\"float\",\"order\":2}]";

// Looks up the form editor under the key req_name, then its child line edit named fieldInput;
// returns nullptr when either is missing, so callers verify the result before typing into it.
QLineEdit* nameInput(ProductPage* page)
{
    FieldEditor* editor = page->form()->editor(u"req_name"_s);
    return editor ? editor->findChild<QLineEdit*>(u"fieldInput"_s) : nullptr;
}

// Presses `keys` (one chord) where the focus is.
void press(const QKeySequence& keys)
{
    // Keys go to whatever widget has focus, so each test activates the window and waits for focus
    // first. QVERIFY returns only from this helper, so the caller keeps running after a null focus
    // is recorded.
    QWidget* target = QApplication::focusWidget();
    QVERIFY(target);
    // Only the first chord of the sequence is sent; any later chords of a multi-chord sequence are
    // ignored.
    const QKeyCombination chord = keys[0];
    QTest::keyClick(target, chord.key(), chord.keyboardModifiers());
}

// The result dialog is open, alone, and has the keyboard.
bool popupShown(PageRig& rig)
{
    auto* ok = rig.window.findChild<QPushButton*>(u"popupOkButton"_s);
    OverlayLayer* layer = OverlayLayer::of(&rig.window);
    // True only when the OK button exists and is visible, the overlay holds exactly one dialog,
    // and focus sits inside the overlay. A second stacked dialog, or focus left on the form, makes
    // it false.
    return ok && ok->isVisible() && layer->dialogCount() == 1 && layer->isAncestorOf(QApplication::focusWidget());
}

QString nameOf(const Product& product)
{
    // A product with no "name" entry yields a default QJsonValue, whose text the save-all and
    // save-twice cases expect to equal an empty QString.
    return valueText(product.values.value(u"name"_s).value_or(QJsonValue()));
}

} // namespace

class TestProductPageShortcuts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function; cleanup resets the registered services after each one, so
    // the next function starts from a fresh service setup.
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    void cleanup() { test::resetServices(); }

    void shortcutsDriveTheProductPage()
    {
        // The shared two-field schema: name is required and ordered first, and list_price is
        // ordered second. The required name is what lets new-product be refused, and the order
        // fixes the Tab sequence.
        PageRig rig(test::schemaFromJson(kSchema));
        rig.window.activateWindow();
        // press() targets QApplication::focusWidget(), which is only meaningful once the window is
        // active and the name input has focus.
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        QLineEdit* name = nameInput(rig.page);
        QVERIFY(name);
        name->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), name);

        // New product: refused while the required name is empty, then added.
        press(ProductPageShortcuts::newProductKeys());
        // The page starts with one product. With its required name empty the shortcut is refused:
        // 1 stays 1. After typing Lamp the count goes 1 → 2, and the new product becomes current
        // at index 1.
        QCOMPARE(rig.viewModel().products().size(), 1);
        QTest::keyClicks(name, u"Lamp"_s);
        press(ProductPageShortcuts::newProductKeys());
        QCOMPARE(rig.viewModel().products().size(), 2);
        QCOMPARE(rig.viewModel().currentProductIndex(), 1);
        // The same line edit now edits product 1, so Vase goes to the second product.
        QTest::keyClicks(name, u"Vase"_s);

        // Switching, within the list's ends.
        press(ProductPageShortcuts::previousProductKeys());
        QCOMPARE(rig.viewModel().currentProductIndex(), 0);
        // A second previous press at index 0 stays at 0 rather than wrapping to the last product.
        press(ProductPageShortcuts::previousProductKeys());
        QCOMPARE(rig.viewModel().currentProductIndex(), 0);
        press(ProductPageShortcuts::nextProductKeys());
        QCOMPARE(rig.viewModel().currentProductIndex(), 1);
        // The editor is reloaded from product 1 when switching back.
        QCOMPARE(name->text(), u"Vase"_s);

        // Save current: the result dialog closes with Enter and gives the keys back to the page.
        press(ProductPageShortcuts::saveKeys());
        // Saving the current product (Vase, index 1) stores it on the backoffice and removes it
        // from the list. That leaves 2 − 1 = 1 product, Lamp.
        QTRY_COMPARE(rig.fixture.backoffice->storedProducts().size(), 1);
        QTRY_VERIFY(popupShown(rig));
        press(QKeySequence(Qt::Key_Return));
        QTRY_COMPARE(rig.viewModel().products().size(), 1);
        QCOMPARE(nameOf(rig.viewModel().currentProduct()), u"Lamp"_s);

        // Save all.
        name->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), name);
        // Lamp becomes Lamp XL; with the new product Bol, Save all stores both. The backoffice
        // then holds 1 + 2 = 3 products, and the list is left with one blank product.
        QTest::keyClicks(name, u" XL"_s);
        press(ProductPageShortcuts::newProductKeys());
        QTest::keyClicks(name, u"Bol"_s);
        press(ProductPageShortcuts::saveAllKeys());
        QTRY_COMPARE(rig.fixture.backoffice->storedProducts().size(), 3);
        QTRY_VERIFY(popupShown(rig));
        // Escape closes the result dialog just as Enter did above.
        press(QKeySequence(Qt::Key_Escape));
        QTRY_COMPARE(OverlayLayer::of(&rig.window)->dialogCount(), 0);
        QCOMPARE(rig.viewModel().products().size(), 1);
        QCOMPARE(nameOf(rig.viewModel().currentProduct()), QString());

        // Settings, without the account menu.
        name->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), name);
        // Reaches the settings dialog through the header's action shortcut, which
        // buttonsNameTheirKeys checks equals settingsKeys().
        press(ProductPageShortcuts::settingsKeys());
        QTRY_VERIFY(rig.window.findChild<QWidget*>(u"settingsDialog"_s));
        QTRY_VERIFY(OverlayLayer::of(&rig.window)->isAncestorOf(QApplication::focusWidget()));
        press(QKeySequence(Qt::Key_Escape));
        QTRY_VERIFY(!rig.window.findChild<QWidget*>(u"settingsDialog"_s));
    }

    // Save and Save all run once at a time from the first trigger, by mouse or by keyboard: one
    // creation per product, and the product after the saved one stays.
    void oneSaveAtATime_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("created");
        QTest::addColumn<QString>("left");
        // created is the backoffice count after both triggers; left is the name of the one product
        // still in the list. Save stores only Lamp (index 0) and leaves Vase. Save all stores both
        // and leaves a blank product. In the last row Save all is ignored because Save is still
        // running.
        QTest::newRow("Save clicked twice") << u"save button"_s << u"save button"_s << 1 << u"Vase"_s;
        QTest::newRow("Save keys twice") << u"save keys"_s << u"save keys"_s << 1 << u"Vase"_s;
        QTest::newRow("Save all clicked twice") << u"save all button"_s << u"save all button"_s << 2 << QString();
        QTest::newRow("Save all keys twice") << u"save all keys"_s << u"save all keys"_s << 2 << QString();
        QTest::newRow("Save, then Save all") << u"save button"_s << u"save all keys"_s << 1 << u"Vase"_s;
    }

    void oneSaveAtATime()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, created);
        QFETCH(QString, left);
        PageRig rig(test::schemaFromJson(kSchema));
        rig.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        rig.viewModel().updateField(0, u"name"_s, u"Lamp"_s);
        rig.viewModel().addProduct();
        rig.viewModel().updateField(1, u"name"_s, u"Vase"_s);
        rig.viewModel().setCurrentProductIndex(0);
        QLineEdit* name = nameInput(rig.page);
        name->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), name);
        ActionButtons* actions = rig.page->form()->actionButtons();
        // Dispatches one trigger: a mouse click on a button, or a key chord sent straight to the
        // name input rather than to the focus widget.
        const auto trigger = [&](const QString& how) {
            if (how == u"save button") {
                QTest::mouseClick(actions->saveButton(), Qt::LeftButton);
            } else if (how == u"save all button") {
                QTest::mouseClick(actions->saveAllButton(), Qt::LeftButton);
            } else {
                // Into the form even when a dialog took the focus meanwhile.
                const QKeyCombination chord
                    = (how == u"save keys" ? ProductPageShortcuts::saveKeys() : ProductPageShortcuts::saveAllKeys())[0];
                QTest::keyClick(name, chord.key(), chord.keyboardModifiers());
            }
        };

        trigger(first);
        // Checked synchronously after the first trigger, before any event loop turn: the page is
        // already saving and both buttons are disabled, so the second trigger lands mid-save.
        QVERIFY(rig.page->isSaving());
        QVERIFY(!actions->saveButton()->isEnabled());
        QVERIFY(!actions->saveAllButton()->isEnabled());
        trigger(second);
        // Waits for the save to finish before reading counts; the buttons must be enabled again
        // afterwards.
        QTRY_VERIFY(!rig.page->isSaving());
        QTRY_VERIFY(popupShown(rig));

        QCOMPARE(rig.fixture.backoffice->storedProducts().size(), created);
        QCOMPARE(rig.viewModel().products().size(), 1);
        QCOMPARE(nameOf(rig.viewModel().currentProduct()), left);
        QVERIFY(actions->saveButton()->isEnabled());
        QVERIFY(actions->saveAllButton()->isEnabled());
    }

    // Removing asks first: Escape keeps the product, Enter removes it.
    void removeAsksFirst()
    {
        PageRig rig(test::schemaFromJson(kSchema));
        rig.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        // Two products, Lamp and Vase. Lamp remaining at the end shows the product removed was
        // Vase.
        rig.viewModel().updateField(0, u"name"_s, u"Lamp"_s);
        rig.viewModel().addProduct();
        rig.viewModel().updateField(1, u"name"_s, u"Vase"_s);
        nameInput(rig.page)->setFocus();
        // Only waits for some widget to have focus, not specifically the name input.
        QTRY_VERIFY(QApplication::focusWidget());

        press(ProductPageShortcuts::removeProductKeys());
        QTRY_COMPARE(OverlayLayer::of(&rig.window)->dialogCount(), 1);
        QTRY_VERIFY(OverlayLayer::of(&rig.window)->isAncestorOf(QApplication::focusWidget()));
        // Escape dismisses the confirmation without removing anything, so both products remain.
        press(QKeySequence(Qt::Key_Escape));
        QTRY_COMPARE(OverlayLayer::of(&rig.window)->dialogCount(), 0);
        QCOMPARE(rig.viewModel().products().size(), 2);

        nameInput(rig.page)->setFocus();
        // Focus must be back outside the overlay before pressing again, since press() sends to the
        // focus widget.
        QTRY_VERIFY(!OverlayLayer::of(&rig.window)->isAncestorOf(QApplication::focusWidget()));
        press(ProductPageShortcuts::removeProductKeys());
        QTRY_COMPARE(OverlayLayer::of(&rig.window)->dialogCount(), 1);
        QTRY_VERIFY(OverlayLayer::of(&rig.window)->isAncestorOf(QApplication::focusWidget()));
        press(QKeySequence(Qt::Key_Return));
        QTRY_COMPARE(rig.viewModel().products().size(), 1);
        QCOMPARE(nameOf(rig.viewModel().currentProduct()), u"Lamp"_s);
    }

    void findAndInsertFromTheClipboard()
    {
        PageRig rig(test::schemaFromJson(kSchema));
        rig.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&rig.window));
        QLineEdit* name = nameInput(rig.page);
        name->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), name);

        // copyText returns the index of the new clipboard item, which is then selected for
        // insertion.
        const qsizetype chip = rig.copyText(u"Chaise bleue"_s);
        rig.clipboardViewModel().setSelectedClipboardItemIndex(chip);
        press(ProductPageShortcuts::insertClipboardItemKeys());
        QCOMPARE(name->text(), u"Chaise bleue"_s);
        QCOMPARE(nameOf(rig.viewModel().currentProduct()), u"Chaise bleue"_s);
        // Inserting writes the item into the focused field and into the current product, then
        // clears the clipboard selection.
        QCOMPARE(rig.clipboardViewModel().selectedClipboardItemIndex(), std::nullopt);

        press(ProductPageShortcuts::findFieldKeys());
        // The find shortcut moves focus to the form's search field.
        QCOMPARE(QApplication::focusWidget(), rig.page->form()->searchField());

        // Tab walks the form top to bottom from the search field.
        press(QKeySequence(Qt::Key_Tab));
        QCOMPARE(QApplication::focusWidget(), name);
        press(QKeySequence(Qt::Key_Tab));
        // A second Tab reaches list_price's input, which follows name in the schema order.
        QCOMPARE(QApplication::focusWidget(),
            rig.page->form()->editor(u"field_list_price"_s)->findChild<QLineEdit*>(u"fieldInput"_s));
    }

    void buttonsNameTheirKeys()
    {
        PageRig rig(test::schemaFromJson(kSchema));
        // NativeText renders the sequence as the platform shows it, so the check matches the
        // tooltip text wherever the test runs.
        const auto native = [](const QKeySequence& keys) { return keys.toString(QKeySequence::NativeText); };
        ActionButtons* actions = rig.page->form()->actionButtons();
        // The Save tooltip must end with exactly " (<keys>)"; the other two tooltips only have to
        // contain their keys.
        QVERIFY(actions->saveButton()->toolTip().endsWith(u" ("_s + native(ProductPageShortcuts::saveKeys()) + u')'));
        QVERIFY(actions->saveAllButton()->toolTip().contains(native(ProductPageShortcuts::saveAllKeys())));
        QVERIFY(
            rig.page->productList()->addButton()->toolTip().contains(native(ProductPageShortcuts::newProductKeys())));
        QCOMPARE(rig.page->header()->settingsAction()->shortcut(), ProductPageShortcuts::settingsKeys());
        // Every control that shows only an icon has a name for assistive technology.
        QVERIFY2(test::unnamedIconButtons(&rig.window).isEmpty(),
            qPrintable(test::unnamedIconButtons(&rig.window).join(u' ')));
    }
};

QUIVERLY_TEST_WIDGETS_MAIN(TestProductPageShortcuts)
#include "tst_product_page_shortcuts.moc"
