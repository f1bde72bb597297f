// The product page: header, form groups and editors, clipboard filling, product list, attributes
// and the page's flows against the in-process sandbox.
#include "gui/common/notice.h"
#include "gui/common/overlay_layer.h"
#include "gui/product/action_buttons.h"
#include "gui/product/field_editors.h"
#include "gui/product/image_slot.h"
#include "gui/product/product_card.h"
#include "gui/product/product_form.h"
#include "gui/product/product_list_section.h"
#include "gui/product/product_page_header.h"
#include "product_page_rig.h"
#include "theme/app_theme.h"
#include "widgets_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace quiverly;
using namespace Qt::StringLiterals;
using test::PageRig;

namespace
{

const char* const kSchema
    = "[{\"name\":\"id\",\"label\":\"ID\",\"type\":\"integer\"},"
      "{\"name\":\"name\",\"label\":\"Product Name\",\"type\":\"char\",\"required\":true,\"order\":1},"
      "{\"name\":\"x_retail\",\"label\":\"Sales Price\",\"type\":\"float\",\"order\":2},"
      "{\"name\":\"list_price\",\"label\":\"Amount\",\"type\":\"float\",\"order\":3},"
      "{\"name\":\"min_qty\",\"label\":\"Minimum\",\"type\":\"integer\",\"order\":4},"
      "{\"name\":\"uom_id\",\"label\":\"Unit\",\"type\":\"many2one\",\"order\":5,"
      "\"options\":[{\"value\":7,\"label\":\"Units\"},{\"value\":8,\"label\":\"Dozens\"}]},"
      "{\"name\":\"type\",\"label\":\"Product Type\",\"type\":\"selection\",\"order\":6,"
      "\"options\":[[\"consu\",\"Goods\"],[\"service\",\"Service\"]]},"
      "{\"name\":\"image_1920\",\"label\":\"Image\",\"type\":\"binary\"},"
      "{\"name\":\"image_back\",\"label\":\"Back\",\"type\":\"binary\"},"
      "{\"name\":\"barcode\",\"label\":\"Barcode\",\"type\":\"char\",\"optional\":true,\"order\":20},"
      "{\"name\":\"weight\",\"label\":\"Weight\",\"type\":\"float\",\"optional\":true,\"order\":21}]";

// Parses the JSON schema afresh on each call, so every test builds its form from its own
// FieldSchema and no test sees another's.
FieldSchema schema()
{
    return test::schemaFromJson(kSchema);
}

// Looks the editor up by form key and returns its inner line edit named fieldInput. It returns
// nullptr when the key has no editor or the editor has no such child, as with dropdowns. Tests
// compare the returned pointer across refreshes to prove the same widget survived.
QLineEdit* inputOf(ProductPage* page, const QString& key)
{
    FieldEditor* editor = page->form()->editor(key);
    return editor ? editor->findChild<QLineEdit*>(u"fieldInput"_s) : nullptr;
}

// Delivers a FocusIn with a mouse reason straight to the widget through sendEvent. The editor's
// focus handling, such as clipboard filling, therefore runs synchronously, without real keyboard
// focus moving.
void focusIn(QWidget* widget)
{
    QFocusEvent event(QEvent::FocusIn, Qt::MouseFocusReason);
    QApplication::sendEvent(widget, &event);
}

// Separates an absent value, returned as nullopt, from a present one rendered through valueText.
// This lets tests tell "never set" or "cleared" apart from an empty string.
std::optional<QString> valueOf(ProductViewModel& viewModel, const QString& field)
{
    const auto value = viewModel.currentProduct().values.value(field);
    return value ? std::optional<QString>(valueText(*value)) : std::nullopt;
}

// Polls for up to 5000 ms until a child with this name exists and is visible. The assignment
// inside the lambda keeps the last match. On timeout it returns nullptr, even if a hidden child
// with that name exists.
template <class T>
T* waitForChild(QWidget* root, const QString& name)
{
    T* found = nullptr;
    const bool shown
        = QTest::qWaitFor([&] { return (found = root->findChild<T*>(name)) != nullptr && found->isVisible(); }, 5000);
    return shown ? found : nullptr;
}

} // namespace

// Each private slot is one test; Qt Test calls init before and cleanup after every test function
// and every data row.
class TestProductPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Any unexpected Qt warning fails the test, which is why dropdownsShowTheirValues declares the
    // offscreen platform's warnings with ignoreMessage before opening the popup.
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    // Drops the services registered during the test, such as those from registerPageServices, so
    // the next test starts without them.
    void cleanup() { test::resetServices(); }

    // Width thresholds for the header: at 850 px both the language selector and the email are
    // hidden; at 1000 px only the email shows; from 1100 px both show.
    void headerFollowsTheWindowWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("languages");
        QTest::addColumn<bool>("email");
        QTest::newRow("850") << 850 << false << false;
        QTest::newRow("1000") << 1000 << false << true;
        QTest::newRow("1100") << 1100 << true << true;
        QTest::newRow("1400") << 1400 << true << true;
    }
    void headerFollowsTheWindowWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, languages);
        QFETCH(bool, email);
        // Signs in account 0 and registers the page services, with a fake clipboard, before the
        // page is built; test::pageServices() on the page's constructor line hands those same
        // services to the page.
        test::BackofficeFixture fixture;
        fixture.signIn(0);
        auto clipboard = std::make_shared<test::FakeSystemClipboard>();
        test::registerPageServices(fixture, clipboard);
        // A plain host that does not pass the page's size constraints on to the (offscreen) window.
        QWidget host;
        auto* hostLayout = new QVBoxLayout(&host);
        hostLayout->setSizeConstraint(QLayout::SetNoConstraint);
        hostLayout->setContentsMargins(0, 0, 0, 0);
        auto* page = new ProductPage(test::pageServices(), schema());
        hostLayout->addWidget(page);
        // The 700 px height is what the image strip check below scales by kImageStripFraction.
        host.resize(width, 700);
        host.show();
        auto* emailLabel = page->findChild<QLabel*>(u"userEmailLabel"_s);
        // Polled until the label carries account 0's email; only then are the visibility checks
        // made against the laid-out header.
        QTRY_COMPARE(emailLabel->text(), test::BackofficeFixture::email(0));
        QCOMPARE(page->findChild<QWidget*>(u"languageSelector"_s)->isVisible(), languages);
        QCOMPARE(emailLabel->isVisible(), email);
        QCOMPARE(page->findChild<QLabel*>(u"headerTitle"_s)->text(), u"Quiverly"_s);
        // The strip is a fixed fraction of the host height, rounded: qRound(700 *
        // kImageStripFraction).
        QCOMPARE(page->imageStripHost()->height(), qRound(700 * ProductPage::kImageStripFraction));
        QVERIFY(page->clipboardColumnHost()->layout());
        // The English button is checked only when the selector is shown at this width, so the
        // check is skipped otherwise.
        if (languages) {
            QVERIFY(page->findChild<QPushButton*>(u"language_en"_s)->isChecked());
        }
    }

    void groupsSearchAndOptionalOrder()
    {
        PageRig rig(schema());
        ProductForm* form = rig.page->form();
        // Main fields appear in their schema order 1 to 6, keyed by kind: req_ for the required
        // name, m2o_ for the many2one unit and field_ for the rest. id has no order and does not
        // appear here.
        QCOMPARE(form->mainKeys(),
            QStringList({u"req_name"_s, u"field_x_retail"_s, u"field_list_price"_s, u"field_min_qty"_s, u"m2o_uom_id"_s,
                u"field_type"_s}));
        QCOMPARE(form->imageKeys(), QStringList({u"img_image_1920"_s, u"img_image_back"_s}));
        QCOMPARE(form->optionalKeys(), QStringList({u"opt_barcode"_s, u"opt_weight"_s}));
        // The headers count their groups: one required field and two optional ones.
        QCOMPARE(rig.page->findChild<QLabel*>(u"requiredFieldsHeader"_s)->text(), u"Required fields (1)"_s);
        QCOMPARE(rig.page->findChild<QLabel*>(u"optionalHeader"_s)->text(), u"Optional (2)"_s);

        // A filled optional field comes first, read-only; an image value moves its slot first.
        rig.viewModel().updateField(0, u"weight"_s, u"2.5"_s);
        rig.viewModel().updateField(0, u"image_back"_s, QString::fromLatin1(test::pngBytes(Qt::red).toBase64()));
        QCOMPARE(form->optionalKeys(), QStringList({u"opt_weight"_s, u"opt_barcode"_s}));
        QVERIFY(inputOf(rig.page, u"opt_weight"_s)->isReadOnly());
        QCOMPARE(inputOf(rig.page, u"opt_weight"_s)->text(), u"2.5"_s);
        QCOMPARE(form->imageKeys(), QStringList({u"img_image_back"_s, u"img_image_1920"_s}));

        auto* search = rig.page->findChild<QLineEdit*>(u"fieldSearch"_s);
        // "pri" keeps x_retail through its label "Sales Price", matched regardless of case, and
        // list_price through its field name, since its label "Amount" lacks it. Image slots are
        // unaffected, and neither optional field matches, so that group and its header vanish.
        search->setText(u"pri"_s);
        QCOMPARE(form->mainKeys(), QStringList({u"field_x_retail"_s, u"field_list_price"_s}));
        QCOMPARE(form->imageKeys().size(), 2);
        QVERIFY(form->optionalKeys().isEmpty());
        QVERIFY(!rig.page->findChild<QLabel*>(u"optionalHeader"_s)->isVisible());
        // A mandatory field the search hides still stops Add Product: every field comes back,
        // with the missing one marked.
        QTest::mouseClick(rig.page->productList()->addButton(), Qt::LeftButton);
        QCOMPARE(rig.viewModel().products().size(), 1);
        QCOMPARE(search->text(), QString());
        QCOMPARE(form->mainKeys().size(), 6);
        auto* error = form->editor(u"req_name"_s)->findChild<QLabel*>(u"fieldError"_s);
        QCOMPARE(error->text(), u"This field is required"_s);
    }

    void editsKeepTheEditorFocusAndCursor()
    {
        PageRig rig(schema());
        QLineEdit* name = inputOf(rig.page, u"req_name"_s);
        name->setFocus();
        // Typing "Lamp", moving the cursor to 2 and typing "X" gives "LaXmp" in the product. The
        // check just below requires each keystroke to reach the view model.
        QTest::keyClicks(name, u"Lamp"_s);
        name->setCursorPosition(2);
        QTest::keyClicks(name, u"X"_s);
        QCOMPARE(valueOf(rig.viewModel(), u"name"_s), u"LaXmp"_s);
        // Every keystroke refreshed the page; the same field kept its text and cursor.
        QCOMPARE(inputOf(rig.page, u"req_name"_s), name);
        // The cursor sits after the inserted X, at 3, so the refresh after each keystroke did not
        // reset it.
        QCOMPARE(name->cursorPosition(), 3);
        // The clear button is shown once the field holds a value.
        QVERIFY(rig.page->form()->editor(u"req_name"_s)->findChild<QWidget*>(u"fieldClearButton"_s)->isVisible());

        // Numbers only in number fields.
        QLineEdit* minimum = inputOf(rig.page, u"field_min_qty"_s);
        // In the integer field the dot and the letter are refused, so "12.5a" leaves only "125".
        QTest::keyClicks(minimum, u"12.5a"_s);
        QCOMPARE(minimum->text(), u"125"_s);

        // Switching products shows that product's values; empty fields show empty.
        rig.viewModel().addProduct();
        QCOMPARE(inputOf(rig.page, u"req_name"_s)->text(), QString());
        rig.viewModel().updateField(1, u"name"_s, u"Chair"_s);
        rig.viewModel().setCurrentProductIndex(0);
        QCOMPARE(inputOf(rig.page, u"req_name"_s)->text(), u"LaXmp"_s);
        QCOMPARE(inputOf(rig.page, u"field_min_qty"_s)->text(), u"125"_s);
        rig.viewModel().setCurrentProductIndex(1);
        QCOMPARE(inputOf(rig.page, u"req_name"_s)->text(), u"Chair"_s);
        // Product 1 never set min_qty, so the editor must show empty rather than keep product 0's
        // "125".
        QCOMPARE(inputOf(rig.page, u"field_min_qty"_s)->text(), QString());

        // The clear strip clears the value to absent.
        QTest::mouseClick(
            rig.page->form()->editor(u"req_name"_s)->findChild<QWidget*>(u"fieldClearButton"_s), Qt::LeftButton);
        // Clearing removes the value entirely rather than storing an empty string.
        QCOMPARE(valueOf(rig.viewModel(), u"name"_s), std::nullopt);
    }

    void focusFillsFromTheSelectedClipboardText_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("expected");
        // The integer row keeps only the digits: "Only 1,299 left" becomes "1299". The text row is
        // taken unchanged.
        QTest::newRow("integer") << u"field_min_qty"_s << u"Only 1,299 left"_s << u"1299"_s;
        QTest::newRow("text") << u"req_name"_s << u"Desk lamp"_s << u"Desk lamp"_s;
    }
    void focusFillsFromTheSelectedClipboardText()
    {
        QFETCH(QString, key);
        QFETCH(QString, copied);
        QFETCH(QString, expected);
        PageRig rig(schema());
        // Maps the form key to the product field it edits, for example req_name to name, for
        // reading the view model.
        const QString field = rig.page->form()->editor(key)->fieldName();
        // Without a selection, gaining the focus changes nothing.
        const qsizetype index = rig.copyText(copied);
        focusIn(inputOf(rig.page, key));
        QCOMPARE(valueOf(rig.viewModel(), field), std::nullopt);

        // With the item selected, focus fills the editor and the product, marks the item used and
        // clears the selection at once, so a later focus does not refill.
        rig.clipboardViewModel().setSelectedClipboardItemIndex(index);
        focusIn(inputOf(rig.page, key));
        QCOMPARE(inputOf(rig.page, key)->text(), expected);
        QCOMPARE(valueOf(rig.viewModel(), field), expected);
        QVERIFY(rig.clipboardService->items().at(index)->isUsed());
        QCOMPARE(rig.clipboardViewModel().selectedClipboardItemIndex(), std::nullopt);
    }

    void dropdownsShowTheirValues()
    {
        PageRig rig(schema());
        auto* type = static_cast<SelectionFieldEditor*>(rig.page->form()->editor(u"field_type"_s));
        // The selection dropdown displays its first option, consu, while the product still has no
        // type; what it shows is not stored until chosen.
        QCOMPARE(type->combo()->currentData().toString(), u"consu"_s);
        QCOMPARE(valueOf(rig.viewModel(), u"type"_s), std::nullopt);
        // The combo is sized to the window: qRound(1280 * 0.234) = 300 px.
        QCOMPARE(type->combo()->width(), qRound(1280 * 0.234));
        type->combo()->setCurrentIndex(1);
        QCOMPARE(valueOf(rig.viewModel(), u"type"_s), u"service"_s);

        auto* unit = static_cast<Many2OneFieldEditor*>(rig.page->form()->editor(u"m2o_uom_id"_s));
        // Unlike the selection dropdown, the many2one combo shows nothing (index -1) while the
        // value is absent.
        QCOMPARE(unit->combo()->currentIndex(), -1);
        // The stored value "7" is matched against the option values to display the label Units.
        rig.viewModel().updateField(0, u"uom_id"_s, u"7"_s);
        QCOMPARE(unit->combo()->currentText(), u"Units"_s);

        // The search menu filters by name and stores the chosen id.
        // The offscreen platform cannot raise the menu or grab the keyboard for it.
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support raise()");
        QTest::ignoreMessage(QtWarningMsg, "This plugin does not support grabbing the keyboard");
        unit->combo()->showPopup();
        QWidget* popup = unit->combo()->searchPopup();
        QVERIFY(popup);
        // "doz" narrows the list to Dozens, and Return stores that option's id as the text "8".
        QTest::keyClicks(popup->findChild<QLineEdit*>(u"m2oSearch"_s), u"doz"_s);
        QTest::keyClick(popup->findChild<QLineEdit*>(u"m2oSearch"_s), Qt::Key_Return);
        QCOMPARE(valueOf(rig.viewModel(), u"uom_id"_s), u"8"_s);
        QCOMPARE(unit->combo()->currentText(), u"Dozens"_s);
        // The filter ignores case: "box" matches Box and Big BOX but not Bag, giving 2.
        QCOMPARE(Many2OneFieldEditor::_fetchOptions(
                     QList<FieldChoice>{{u"1"_s, u"Box"_s}, {u"2"_s, u"Big BOX"_s}, {u"3"_s, u"Bag"_s}}, u"box"_s)
                     .size(),
            2);
    }

    // Accidents that must not change the product: the wheel passing over a dropdown while the
    // form scrolls, the first edit of a very long text, the second click of a double click on a
    // card's remove button. Choosing the default a dropdown shows does store it.
    void accidentsLeaveTheProductAlone()
    {
        // Wheel events over the dropdowns must not change a value; an activation of the shown
        // default must store it.
        PageRig rig(schema());
        auto* type = static_cast<SelectionFieldEditor*>(rig.page->form()->editor(u"field_type"_s));
        auto* unit = static_cast<Many2OneFieldEditor*>(rig.page->form()->editor(u"m2o_uom_id"_s));
        for (QWidget* combo : {static_cast<QWidget*>(type->combo()), static_cast<QWidget*>(unit->combo())}) {
            const QPointF inside(5, 5);
            // One wheel notch downward (angle delta -120) at a point inside each combo, delivered
            // directly to it.
            QWheelEvent wheel(inside, combo->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(combo, &wheel);
        }
        QCOMPARE(valueOf(rig.viewModel(), u"type"_s), std::nullopt);
        QCOMPARE(valueOf(rig.viewModel(), u"uom_id"_s), std::nullopt);
        // Activating the index already shown counts as a deliberate choice and stores consu.
        Q_EMIT type->combo()->activated(type->combo()->currentIndex());
        QCOMPARE(valueOf(rig.viewModel(), u"type"_s), u"consu"_s);

        // A 40,000-character name, long enough that the first edit is checked to keep the whole
        // text.
        const QString longText(40'000, u'x');
        rig.viewModel().updateField(0, u"name"_s, longText);
        QLineEdit* name = inputOf(rig.page, u"req_name"_s);
        QCOMPARE(name->text().size(), longText.size());
        name->setFocus();
        name->setCursorPosition(5);
        // One Backspace at position 5 must leave 39,999 characters stored, not a shortened or
        // reset value.
        QTest::keyClick(name, Qt::Key_Backspace);
        QCOMPARE(valueOf(rig.viewModel(), u"name"_s)->size(), longText.size() - 1);

        rig.viewModel().addProduct();
        rig.viewModel().addProduct();
        QCOMPARE(rig.viewModel().products().size(), 3);
        ProductListSection* list = rig.page->productList();
        // The card list catches up with the three products after event processing, so it is
        // polled.
        QTRY_COMPARE(list->cards().size(), 3);
        // A double click arrives as press, release, double-click press, release.
        QTest::mouseClick(list->cards().at(0)->findChild<QWidget*>(u"productCardRemove"_s), Qt::LeftButton);
        QCOMPARE(rig.viewModel().products().size(), 2);
        // After the first removal the list is rebuilt, so card 0 is another product and its remove
        // button sits under the pointer.
        QWidget* remove = list->cards().at(0)->findChild<QWidget*>(u"productCardRemove"_s);
        const QPointF centre = QRectF(remove->rect()).center();
        // The double-click press and the release land on the new card's button and must not remove
        // it; the count stays at 2.
        QMouseEvent second(QEvent::MouseButtonDblClick, centre, remove->mapToGlobal(centre), Qt::LeftButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(remove, &second);
        QTest::mouseRelease(remove, Qt::LeftButton);
        QCOMPARE(rig.viewModel().products().size(), 2);
    }

    void productListAddAndRemove()
    {
        PageRig rig(schema());
        ProductListSection* list = rig.page->productList();
        QCOMPARE(list->cards().size(), 1);
        // A blank current product is labelled "Current product" on its card.
        QCOMPARE(list->cards().at(0)->nameText(), u"Current product"_s);
        // A blank first product: the list says how to go on until something is filled in.
        auto* hint = list->findChild<QLabel*>(u"productListEmptyHint"_s);
        QVERIFY(hint->isVisible());
        QVERIFY(hint->text().startsWith(u"Fill in this product"));

        // A mandatory field left empty: nothing is added and the field shows its error.
        QTest::mouseClick(list->addButton(), Qt::LeftButton);
        QCOMPARE(rig.viewModel().products().size(), 1);
        auto* error = rig.page->form()->editor(u"req_name"_s)->findChild<QLabel*>(u"fieldError"_s);
        QCOMPARE(error->text(), u"This field is required"_s);

        rig.viewModel().updateField(0, u"name"_s, u"Lamp"_s);
        // The hint hides as soon as the first product has a value.
        QVERIFY(!hint->isVisible());
        // Adding moves the current index to the new product at 1. Card 0 now shows the name Lamp
        // and card 1 is marked current.
        QTest::mouseClick(list->addButton(), Qt::LeftButton);
        QCOMPARE(rig.viewModel().products().size(), 2);
        QCOMPARE(rig.viewModel().currentProductIndex(), 1);
        QCOMPARE(list->cards().size(), 2);
        QCOMPARE(list->cards().at(0)->nameText(), u"Lamp"_s);
        QVERIFY(list->cards().at(1)->isCurrent());

        QTest::mouseClick(list->cards().at(0), Qt::LeftButton);
        QCOMPARE(rig.viewModel().currentProductIndex(), 0);
        // Removing both leaves one empty current product.
        QTest::mouseClick(list->cards().at(1)->findChild<QWidget*>(u"productCardRemove"_s), Qt::LeftButton);
        QTest::mouseClick(list->cards().at(0)->findChild<QWidget*>(u"productCardRemove"_s), Qt::LeftButton);
        QCOMPARE(rig.viewModel().products().size(), 1);
        QTRY_COMPARE(list->cards().size(), 1);
        QCOMPARE(list->cards().at(0)->nameText(), u"Current product"_s);
        QVERIFY(hint->isVisible());
    }

    void cardNamesAndThumbnails()
    {
        ProductValues values;
        // With no values and not current the name is "Untitled".
        QCOMPARE(ProductCard::displayName(values, false), u"Untitled"_s);
        values.insert(u"name"_s, QJsonValue(u"Lamp"_s));
        // An empty title is used over the name "Lamp", so the displayed name is empty whether or
        // not the card is current.
        values.insert(u"title"_s, QJsonValue(QString()));
        QCOMPARE(ProductCard::displayName(values, false), QString());
        QCOMPARE(ProductCard::displayName(values, true), QString());
        // "Current product" is used only when the current product has no values at all.
        QCOMPARE(ProductCard::displayName(ProductValues(), true), u"Current product"_s);
        ProductCard card;
        // Text that does not decode as an image gives no thumbnail; a base64 PNG does.
        values.insert(u"image_1920"_s, QJsonValue(u"not an image"_s));
        card.setProduct(values, false, 1000);
        QVERIFY(!card.hasThumbnail());
        values.insert(u"image_1920"_s, QJsonValue(QString::fromLatin1(test::pngBytes(Qt::blue).toBase64())));
        card.setProduct(values, false, 1000);
        QVERIFY(card.hasThumbnail());
    }

    void attributesAreAddedTrimmed()
    {
        PageRig rig(schema());
        auto* name = rig.page->findChild<QLineEdit*>(u"attributeNameInput"_s);
        auto* values = rig.page->findChild<QLineEdit*>(u"attributeValuesInput"_s);
        // A click with no clipboard selection changes nothing.
        QTest::mouseClick(name, Qt::LeftButton);
        QCOMPARE(name->text(), QString());
        name->setText(u"Size"_s);
        // Values are split on commas and trimmed: "S, M , L" becomes S, M and L. After adding, the
        // name input is cleared and the card joins the values with ", ".
        values->setText(u"S, M , L"_s);
        QTest::mouseClick(rig.page->findChild<QPushButton*>(u"addAttributeButton"_s), Qt::LeftButton);
        QCOMPARE(rig.viewModel().currentProduct().attributes.value(u"Size"_s), QStringList({u"S"_s, u"M"_s, u"L"_s}));
        QCOMPARE(name->text(), QString());
        QCOMPARE(rig.page->findChild<QLabel*>(u"attributeCardValues"_s)->text(), u"S, M, L"_s);

        // A click with a selected text takes it; the selection clears shortly after.
        const qsizetype index = rig.copyText(u"Colour"_s);
        rig.clipboardViewModel().setSelectedClipboardItemIndex(index);
        QTest::mouseClick(name, Qt::LeftButton);
        QCOMPARE(name->text(), u"Colour"_s);
        QVERIFY(rig.clipboardService->items().at(index)->isUsed());
        QTRY_COMPARE(rig.clipboardViewModel().selectedClipboardItemIndex(), std::nullopt);

        // Deleting the only attribute card leaves the product with no attributes.
        QTest::mouseClick(rig.page->findChild<QWidget*>(u"attributeDeleteButton"_s), Qt::LeftButton);
        QVERIFY(rig.viewModel().currentProduct().attributes.isEmpty());
    }

    void imageChipFillsAnImageSlot()
    {
        PageRig rig(schema());
        auto* slot = static_cast<ImageSlot*>(rig.page->form()->editor(u"img_image_1920"_s));
        auto* box = slot->findChild<QWidget*>(u"imageSlotBox"_s);
        // A selected text item is refused by the image slot and leaves the field absent.
        const qsizetype text = rig.copyText(u"not an image"_s);
        rig.clipboardViewModel().setSelectedClipboardItemIndex(text);
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(valueOf(rig.viewModel(), u"image_1920"_s), std::nullopt);

        // A selected image item is stored as its base64 text, shown in the slot, marked used and
        // shown as the card's thumbnail.
        const qsizetype image = rig.copyImage(test::pngBytes(Qt::green));
        rig.clipboardViewModel().setSelectedClipboardItemIndex(image);
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(valueOf(rig.viewModel(), u"image_1920"_s), *rig.clipboardService->items().at(image)->base64Image());
        QVERIFY(slot->showsImage());
        QVERIFY(rig.clipboardService->items().at(image)->isUsed());
        QVERIFY(rig.page->productList()->cards().at(0)->hasThumbnail());

        // The slot's delete button clears the value back to absent and empties the slot.
        QTest::mouseClick(slot->findChild<QWidget*>(u"imageSlotDelete"_s), Qt::LeftButton);
        QCOMPARE(valueOf(rig.viewModel(), u"image_1920"_s), std::nullopt);
        QVERIFY(!slot->showsImage());
    }

    void noSchemaShowsTheNotice_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<bool>("administrator");
        // Account 0 is the administrator and sees the configure button; account 1 is told to
        // contact the admin instead.
        QTest::newRow("admin") << 0 << true;
        QTest::newRow("user") << 1 << false;
    }
    void noSchemaShowsTheNotice()
    {
        QFETCH(int, account);
        QFETCH(bool, administrator);
        // Built with no schema, so the page shows the notice in place of the form.
        PageRig rig(std::nullopt, account);
        auto* text = rig.page->findChild<QLabel*>(u"noCrmText"_s);
        QTRY_VERIFY(text->isVisible());
        QTRY_COMPARE(rig.page->findChild<QWidget*>(u"configureCrmButton"_s)->isVisible(), administrator);
        QCOMPARE(text->text().startsWith(u"Please contact your admin"_s), !administrator);
        // No form: adding does nothing.
        QTest::mouseClick(rig.page->productList()->addButton(), Qt::LeftButton);
        QCOMPARE(rig.viewModel().products().size(), 1);
    }

    void clearAllAsksFirst()
    {
        PageRig rig(schema());
        // Two products, the first filled, give Clear All something to clear.
        rig.viewModel().updateField(0, u"name"_s, u"Lamp"_s);
        rig.viewModel().addProduct();
        QTest::mouseClick(rig.page->form()->actionButtons()->clearAllButton(), Qt::LeftButton);
        auto* cancel = waitForChild<QPushButton>(&rig.window, u"clearAllCancelButton"_s);
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Waits until the dialog is gone before checking that cancelling kept both products.
        QTRY_COMPARE(OverlayLayer::of(&rig.window)->dialogCount(), 0);
        QCOMPARE(rig.viewModel().products().size(), 2);
        QTest::mouseClick(rig.page->form()->actionButtons()->clearAllButton(), Qt::LeftButton);
        QTest::mouseClick(waitForChild<QPushButton>(&rig.window, u"clearAllConfirmButton"_s), Qt::LeftButton);
        // Confirming leaves one product with no name.
        QTRY_COMPARE(rig.viewModel().products().size(), 1);
        QCOMPARE(valueOf(rig.viewModel(), u"name"_s), std::nullopt);
    }

    // Clear All stands apart from the two saves, past a divider, at the usual window sizes: far
    // enough that a hurried click meant for a save does not land on it.
    void clearAllStandsApartFromTheSaves_data()
    {
        QTest::addColumn<QSize>("windowSize");
        // The window sizes at which Clear All must stay apart from the save buttons.
        QTest::newRow("1280 × 800") << QSize(1280, 800);
        QTest::newRow("1000 × 700") << QSize(1000, 700);
        QTest::newRow("1600 × 1000") << QSize(1600, 1000);
    }

    void clearAllStandsApartFromTheSaves()
    {
        QFETCH(QSize, windowSize);
        PageRig rig(schema());
        rig.window.resize(windowSize);
        ActionButtons* actions = rig.page->form()->actionButtons();
        auto* separator = actions->findChild<QWidget*>(u"clearAllSeparator"_s);
        QVERIFY(separator);
        QTRY_VERIFY(actions->clearAllButton()->isVisible() && separator->isVisible());
        // Forces the layout to apply the resized geometry before positions are measured.
        actions->layout()->activate();
        // Maps each button to ActionButtons coordinates so the gaps between them can be compared
        // directly.
        const auto box = [actions](QWidget* widget) { return QRect(widget->mapTo(actions, QPoint()), widget->size()); };
        const QRect save = box(actions->saveButton());
        const QRect saveAll = box(actions->saveAllButton());
        const QRect line = box(separator);
        const QRect clear = box(actions->clearAllButton());
        QVERIFY(save.right() < saveAll.left());
        QVERIFY(saveAll.right() < line.left() && line.right() < clear.left());
        // If the save buttons sit 8 px apart, the gap before Clear All must exceed 16 px and reach
        // at least twice kApartSpacing.
        const int together = saveAll.left() - save.right();
        const int apart = clear.left() - saveAll.right();
        QVERIFY2(apart >= 2 * ActionButtons::kApartSpacing, qPrintable(u"%1 px"_s.arg(apart)));
        QVERIFY2(apart > 2 * together, qPrintable(u"%1 px against %2 px"_s.arg(apart).arg(together)));
        // Clear All carries the danger variant property.
        QCOMPARE(actions->clearAllButton()->property("variant").toString(), u"danger"_s);
    }

    // Escape in the Clear All question keeps the products.
    void clearAllEscapeKeepsTheProducts()
    {
        PageRig rig(schema());
        rig.viewModel().updateField(0, u"name"_s, u"Lamp"_s);
        rig.viewModel().addProduct();
        QTest::mouseClick(rig.page->form()->actionButtons()->clearAllButton(), Qt::LeftButton);
        QVERIFY(waitForChild<QPushButton>(&rig.window, u"clearAllCancelButton"_s));
        // Escape is sent to the top dialog in the overlay, the question itself, and must close it
        // without clearing.
        QTest::keyClick(OverlayLayer::of(&rig.window)->topDialog(), Qt::Key_Escape);
        QTRY_COMPARE(OverlayLayer::of(&rig.window)->dialogCount(), 0);
        QCOMPARE(rig.viewModel().products().size(), 2);
    }

    // The header's icon buttons (feedback, help, guided tour) say what they do: a tooltip on
    // hover, which screen readers announce as their name.
    void headerIconsSayWhatTheyDo_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("feedback") << u"feedbackButton"_s << u"Send feedback"_s;
        QTest::newRow("help") << u"helpButton"_s << u"Help & Support"_s;
        QTest::newRow("guided tour") << u"showTutorialButton"_s << u"Show tutorial"_s;
    }

    void headerIconsSayWhatTheyDo()
    {
        QFETCH(QString, button);
        QFETCH(QString, toolTip);
        PageRig rig(schema());
        auto* control = rig.page->header()->findChild<QAbstractButton*>(button);
        QVERIFY(control);
        // Each header button shows an icon and no text, and its tooltip doubles as its accessible
        // name.
        QVERIFY(control->text().isEmpty());
        QVERIFY(!control->icon().isNull());
        QCOMPARE(control->toolTip(), toolTip);
        QCOMPARE(control->accessibleName(), toolTip);
        // No other icon-only button in the header may lack a name.
        QVERIFY(test::unnamedIconButtons(rig.page->header()).isEmpty());
    }

    void downloadDialogCopiesTheLink_data()
    {
        QTest::addColumn<bool>("browserOpened");
        QTest::newRow("browser opened") << true;
        QTest::newRow("browser not opened") << false;
    }
    void downloadDialogCopiesTheLink()
    {
        QFETCH(bool, browserOpened);
        PageRig rig(schema());
        const QString url = u"https://downloads.example/quiverly-2.0.dmg"_s;
        // Opens the dialog directly, in both the "browser opened" and "browser not opened" states.
        ProductPage::_showDownloadDialog(rig.page, url, browserOpened);
        auto* copy = waitForChild<QWidget>(&rig.window, u"copyLinkButton"_s);
        QVERIFY(copy);
        QCOMPARE(rig.window.findChild<QLabel*>(u"downloadUrl"_s)->text(), url);
        // The hint label exists only when the browser did not open, and the main text changes to
        // match.
        QCOMPARE(rig.window.findChild<QLabel*>(u"downloadHint"_s) != nullptr, !browserOpened);
        QCOMPARE(rig.window.findChild<QLabel*>(u"downloadText"_s)->text(),
            browserOpened ? u"A new version is available. Your browser should have opened the download page."_s
                          : u"A new version is available. Please copy the link below to download:"_s);
        QTest::mouseClick(copy, Qt::LeftButton);
        // Copying writes to the application clipboard, not to the test's fake clipboard service,
        // and shows a notice.
        QCOMPARE(QGuiApplication::clipboard()->text(), url);
        QVERIFY(Notice::current(&rig.window));
        QCOMPARE(Notice::current(&rig.window)->text(), u"Link copied to clipboard"_s);
        QTest::mouseClick(rig.window.findChild<QWidget*>(u"downloadCloseButton"_s), Qt::LeftButton);
        QTRY_COMPARE(OverlayLayer::of(&rig.window)->dialogCount(), 0);
    }

    void signOutWarnsAboutUnsavedWork_data()
    {
        QTest::addColumn<int>("products");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // One filled product gives the singular title and wording; three products give the plural
        // title with the count in the text.
        QTest::newRow("one filled") << 1 << u"Unsaved Work"_s
                                    << u"You began to fill in the product. Are you sure you want to disconnect? "
                                       "You will lose your work."_s;
        QTest::newRow("three") << 3 << u"Unsaved Products"_s
                               << u"You have 3 unsaved products. They will be lost if you log out."_s;
    }
    void signOutWarnsAboutUnsavedWork()
    {
        QFETCH(int, products);
        QFETCH(QString, title);
        QFETCH(QString, text);
        PageRig rig(schema());
        // Filling product 0 makes it count as unsaved work; the loop adds products - 1 further
        // ones.
        rig.viewModel().updateField(0, u"name"_s, u"Lamp"_s);
        for (int i = 1; i < products; ++i) {
            rig.viewModel().addProduct();
        }
        QAction* logout = rig.page->header()->userMenu()->findChild<QAction*>(u"logoutAction"_s);
        logout->trigger();
        QCOMPARE(waitForChild<QLabel>(&rig.window, u"logoutWarningTitle"_s)->text(), title);
        QCOMPARE(rig.window.findChild<QLabel*>(u"logoutWarningText"_s)->text(), text);
        // Cancelling closes the question and stays on /home.
        QTest::mouseClick(rig.window.findChild<QPushButton*>(u"logoutCancelButton"_s), Qt::LeftButton);
        QTRY_COMPARE(OverlayLayer::of(&rig.window)->dialogCount(), 0);
        QCOMPARE(rig.window.navigator()->currentRoute(), u"/home"_s);

        logout->trigger();
        // Confirming signs out: the route becomes /login as the only entry, and the access token
        // is gone.
        QTest::mouseClick(waitForChild<QPushButton>(&rig.window, u"logoutConfirmButton"_s), Qt::LeftButton);
        QTRY_COMPARE(rig.window.navigator()->currentRoute(), u"/login"_s);
        QCOMPARE(rig.window.navigator()->count(), 1);
        QVERIFY(!rig.fixture.client->accessToken());
    }

    void signOutWithoutWorkAsksNothing()
    {
        PageRig rig(schema());
        // With nothing filled, signing out reaches /login without any button in a dialog being
        // pressed.
        rig.page->header()->userMenu()->findChild<QAction*>(u"logoutAction"_s)->trigger();
        QTRY_COMPARE(rig.window.navigator()->currentRoute(), u"/login"_s);
    }

    void clipSavesToTheSandbox()
    {
        PageRig rig(schema());
        // Without the required name: a notice, nothing sent.
        QTest::mouseClick(rig.page->form()->actionButtons()->saveButton(), Qt::LeftButton);
        QCOMPARE(rig.fixture.backoffice->requestCount(u"/api/products"_s), 0);

        // Fills the name from a selected chip; the second text, copied afterwards, is never used.
        const qsizetype chip = rig.copyText(u"Desk lamp"_s);
        rig.clipboardViewModel().setSelectedClipboardItemIndex(chip);
        focusIn(inputOf(rig.page, u"req_name"_s));
        rig.copyText(u"unused"_s);
        QTest::mouseClick(rig.page->form()->actionButtons()->saveButton(), Qt::LeftButton);
        // After the save the sandbox holds one product named Desk lamp and a Success popup
        // appears. The page is left with one empty product, and the clipboard keeps only the
        // unused item.
        QTRY_COMPARE(rig.fixture.backoffice->storedProducts().size(), 1);
        QTRY_COMPARE(rig.window.findChild<QLabel*>(u"popupTitle"_s) != nullptr, true);
        QCOMPARE(rig.window.findChild<QLabel*>(u"popupTitle"_s)->text(), u"Success"_s);
        QCOMPARE(rig.fixture.backoffice->storedProducts().at(0).toObject().value(u"name"_s).toString(), u"Desk lamp"_s);
        QCOMPARE(rig.viewModel().products().size(), 1);
        QCOMPARE(valueOf(rig.viewModel(), u"name"_s), std::nullopt);
        QCOMPARE(rig.clipboardService->items().size(), 1);
        QCOMPARE(*rig.clipboardService->items().at(0)->text(), u"unused"_s);
    }

    void linkCardFetchFillsTheFormOnThePage()
    {
        PageRig rig(schema());
        // A link to a product page on the sandbox server; its clipboard card is named after the
        // item's index.
        const qsizetype link = rig.copyText(rig.fixture.server.baseUrl() + u"/shop/graph-product"_s);
        auto* card = rig.page->findChild<QWidget*>(u"clipboard_text_%1"_s.arg(link));
        QVERIFY(card);
        auto* fetch = card->findChild<QAbstractButton*>(u"clipboardFetchButton"_s);
        QVERIFY(fetch);
        fetch->click();
        // The fetch fills the name asynchronously, then shows a success notice; the editor shows
        // the same name.
        QTRY_COMPARE(
            valueOf(rig.viewModel(), u"name"_s), std::optional<QString>(u"Fauteuil Écume en velours côtelé"_s));
        QTRY_VERIFY(Notice::current(rig.page));
        QCOMPARE(Notice::current(rig.page)->background(), OutcomeColors::success);
        QCOMPARE(inputOf(rig.page, u"req_name"_s)->text(), u"Fauteuil Écume en velours côtelé"_s);
        // The fetch adds clipboard items beyond the copied link.
        QVERIFY(rig.clipboardService->items().size() > 1);
    }

    void aRefusedSessionLeadsToSignIn()
    {
        PageRig rig(schema());
        // The sandbox answers the products endpoint with a 401 and a session-expired message.
        sandbox::Backoffice::Fault fault;
        fault.status = 401;
        fault.body = R"({"message":"Session expired"})";
        rig.fixture.backoffice->injectFault(u"/api/products"_s, 2, fault);
        rig.viewModel().updateField(0, u"name"_s, u"Lamp"_s);
        QTest::mouseClick(rig.page->form()->actionButtons()->saveButton(), Qt::LeftButton);
        auto* ok = waitForChild<QPushButton>(&rig.window, u"sessionExpiredOkButton"_s);
        QVERIFY(ok);
        // The dialog appears while the route is still /home; only its OK button leads to /login,
        // with the token cleared.
        QCOMPARE(rig.window.findChild<QLabel*>(u"pageDialogTitle"_s)->text(), u"Session Expired"_s);
        QCOMPARE(rig.window.navigator()->currentRoute(), u"/home"_s);
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_COMPARE(rig.window.navigator()->currentRoute(), u"/login"_s);
        QCOMPARE(rig.window.navigator()->count(), 1);
        QVERIFY(!rig.fixture.client->accessToken());
    }

    // Signing out or quitting while a save runs asks first; agreeing stops the save: no request
    // after the stop, nothing saved, no result shown.
    void leavingDuringASaveAsksAndStopsIt_data()
    {
        QTest::addColumn<bool>("quit");
        QTest::addColumn<QString>("confirmText");
        QTest::newRow("sign out") << false << u"Log out anyway"_s;
        QTest::newRow("quit") << true << u"Quit anyway"_s;
    }

    void leavingDuringASaveAsksAndStopsIt()
    {
        QFETCH(bool, quit);
        QFETCH(QString, confirmText);
        PageRig rig(schema());
        sandbox::Backoffice::Fault slow;
        slow.delayMs = 5000; // the duplicate look-up is still on its way when the user leaves
        rig.fixture.backoffice->injectFault(u"/api/products"_s, 1, slow);
        // Held here: signing out deletes the page.
        const std::shared_ptr<ProductViewModel> viewModel = rig.page->sharedViewModel();
        viewModel->updateField(0, u"name"_s, u"Lamp"_s);
        QTest::mouseClick(rig.page->form()->actionButtons()->saveButton(), Qt::LeftButton);
        // The first request is sent and the save is still running when the user leaves.
        QTRY_COMPARE(rig.fixture.backoffice->requestCount(u"/api/products"_s), 1);
        QVERIFY(rig.page->isSaving());

        if (quit) {
            // Closing the window or signing out both lead to the same running-save question, and
            // the window stays open while it is asked.
            rig.window.close();
        } else {
            rig.page->header()->userMenu()->findChild<QAction*>(u"logoutAction"_s)->trigger();
        }
        QCOMPARE(waitForChild<QLabel>(&rig.window, u"logoutWarningTitle"_s)->text(), u"A save is still running"_s);
        QVERIFY(rig.window.isVisible());
        auto* confirm = rig.window.findChild<QPushButton*>(u"logoutConfirmButton"_s);
        // The confirm button's wording depends on which way the user is leaving.
        QCOMPARE(confirm->text(), confirmText);
        QTest::mouseClick(confirm, Qt::LeftButton);
        if (quit) {
            QTRY_VERIFY(!rig.window.isVisible());
            QCOMPARE(viewModel->products().size(), 1); // the unsaved product stays for next time
        } else {
            QTRY_COMPARE(rig.window.navigator()->currentRoute(), u"/login"_s);
        }
        // Once stopped, the save has sent no further request and stored nothing.
        QTRY_VERIFY(!viewModel->isSaving());
        QCOMPARE(rig.fixture.backoffice->requestCount(u"/api/products"_s), 1);
        QVERIFY(rig.fixture.backoffice->storedProducts().isEmpty());
    }
};

// The macro supplies main for this widget test class, and the moc include below builds its slots.
QUIVERLY_TEST_WIDGETS_MAIN(TestProductPage)
#include "tst_product_page.moc"
