// The clipboard column and the image strip over a clipboard held in memory.
#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_service.h"
#include "clipboard/clipboard_view_model.h"
#include "fake_system_clipboard.h"
#include "gui/clipboard/clipboard_icon_button.h"
#include "gui/clipboard/clipboard_image_item.h"
#include "gui/clipboard/clipboard_image_items_widget.h"
#include "gui/clipboard/clipboard_section.h"
#include "gui/clipboard/clipboard_text_item.h"
#include "gui/clipboard/clipboard_text_items_widget.h"
#include "l10n/locale_provider.h"
#include "widgets_test_support.h"

#include <QAccessible>
#include <QBuffer>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

// Builds one clipboard pipeline per test: the fake system clipboard feeds the service, the service
// and the manager back a single view model, and both panels are built on that view model inside
// one shown window, so a selection or removal made in one panel can be checked in the other.
struct Rig {
    std::shared_ptr<test::FakeSystemClipboard> clipboard = std::make_shared<test::FakeSystemClipboard>();
    std::shared_ptr<ClipboardService> service = std::make_shared<ClipboardService>(clipboard);
    std::shared_ptr<ClipboardManager> manager = std::make_shared<ClipboardManager>();
    // Members are built in declaration order, so clipboard, service and manager already exist when
    // this initializer reads them; placed above them it would receive empty pointers.
    ClipboardViewModel viewModel{manager, service};
    // Declared after viewModel so it is destroyed first: the panels, which the window owns as Qt
    // children, go away while the view model they were built on still exists.
    QWidget window;
    // Not owning: both pointers refer to children of window, which deletes them, and they stay
    // valid for as long as the Rig.
    ClipboardSection* section;
    ClipboardImageItemsWidget* images;

    Rig()
    {
        // With polling stopped the clipboard is read only when copy or copyImage asks for it, so
        // no timer tick can capture an item at a moment the test did not choose.
        service->findChild<QTimer*>(u"clipboardPollingTimer"_s)->stop();
        auto* layout = new QHBoxLayout(&window);
        // The offscreen platform warns about size hints a top-level window would pass on.
        layout->setSizeConstraint(QLayout::SetNoConstraint);
        section = new ClipboardSection(viewModel, &window);
        images = new ClipboardImageItemsWidget(viewModel, &window);
        layout->addWidget(section);
        layout->addWidget(images);
        // The 700-pixel height matters: thumbnailsAreDecodedOncePerSize expects a thumbnail side
        // of int(700 * 0.13) = 91 pixels from it.
        window.resize(1000, 700);
        window.show();
    }

    // Puts the text on the fake clipboard and runs one clipboard check through runTask; the tests
    // read the board right after this returns, so the check is awaited here rather than left to
    // the stopped timer. An empty QString goes through the same path.
    void copy(const QString& text)
    {
        clipboard->setText(text);
        test::runTask(service->_checkClipboard());
    }
    // Same as copy but with encoded image bytes; the bytes need not decode, as
    // thumbnailsAreDecodedOncePerSize shows with plain text bytes.
    void copyImage(const QByteArray& bytes)
    {
        clipboard->setImage(bytes);
        test::runTask(service->_checkClipboard());
    }
    // Returns the chip widgets of the text column as they stand; comparing two calls by pointer
    // shows whether widgets were kept or rebuilt.
    QList<ClipboardTextItemView*> chips() const { return section->textItems()->chips(); }
    ClipboardTextItemView* chip(qsizetype index) const { return section->textItems()->chipAt(index); }
};

// Delivers an enter event straight to the widget with sendEvent, so it is handled before the call
// returns and no real cursor has to move; the point is the widget's centre, e.g. (50, 20) for a
// 100 by 40 widget, mapped to screen coordinates for the other two positions.
void hover(QWidget* widget)
{
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent enter(inside, widget->mapToGlobal(inside), widget->mapToGlobal(inside));
    QCoreApplication::sendEvent(widget, &enter);
}

// The matching leave event; a plain QEvent is enough because a leave carries no position.
void unhover(QWidget* widget)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

} // namespace

// Each test builds its own Rig, so no items, widgets or selection carry over from one test to the
// next.
class TestClipboardPanels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    void cleanup() { test::resetServices(); }

    // Four items are copied: the text at index 0, the empty text at 1, the link at 2 and the image
    // at 3; only 0 and 2 become chips, and the link chip is drawn as the wider card.
    void textsBecomeChipsAndLinksBecomeCards()
    {
        Rig rig;
        rig.copy(u"Walnut shelf, oiled"_s);
        rig.copy(QString()); // an empty text is kept as an item but never shown
        rig.copy(u"https://shop.test/p/42"_s);
        rig.copyImage(test::pngBytes({8, 8}, Qt::red));

        const auto chips = rig.chips();
        // Two chips, not four: the empty text and the image are on the board but get no chip.
        QCOMPARE(chips.size(), 2);
        // Indices are positions in the full list, the empty text and the image included.
        QCOMPARE(chips.at(0)->index(), 0);
        QCOMPARE(chips.at(1)->index(), 2);
        QCOMPARE(chips.at(0)->objectName(), u"clipboard_text_0"_s);
        QVERIFY(!chips.at(0)->isUrl());
        QVERIFY(!chips.at(0)->findChild<QAbstractButton*>(u"clipboardFetchButton"_s));
        // A plain chip may exceed kMaxChipWidth by at most 16 pixels.
        QVERIFY(chips.at(0)->width() <= ClipboardTextItemView::kMaxChipWidth + 16);
        QVERIFY(chips.at(1)->isUrl());
        QVERIFY(chips.at(1)->width() > chips.at(0)->width());

        // The fetch button hands the link to the page.
        QSignalSpy fetch(rig.section, &ClipboardSection::fetchRequested);
        QTest::mouseClick(chips.at(1)->findChild<QAbstractButton*>(u"clipboardFetchButton"_s), Qt::LeftButton);
        QCOMPARE(fetch.size(), 1);
        // The signal carries the link's full-list index, 2 because the empty text sits at 1,
        // followed by the address.
        QCOMPARE(fetch.at(0).at(0).value<qsizetype>(), 2);
        QCOMPARE(fetch.at(0).at(1).toString(), u"https://shop.test/p/42"_s);

        // A new item keeps the existing chips as they are.
        rig.copy(u"Another text"_s);
        QCOMPARE(rig.chips().size(), 3);
        // Pointer comparison: the very same widget objects must still be in place after the new
        // item arrives, not new ones with equal content.
        QCOMPARE(rig.chips().at(0), chips.at(0));
        QCOMPARE(rig.chips().at(1), chips.at(1));
    }

    // The copied text is 22 characters repeated 40 times, 880 in all, far more than two lines of a
    // chip hold.
    void longTextIsCutToTwoLines()
    {
        Rig rig;
        rig.copy(QString(u"very long description "_s).repeated(40));
        auto* chip = rig.chip(0);
        QVERIFY(chip);
        // grab() renders the chip off screen, giving it a size and a paint pass before
        // displayedText is read.
        chip->grab();
        QVERIFY(chip->displayedText().count(QLatin1Char('\n')) <= 1);
        // 0x2026 is the ellipsis character, which marks that the text was cut.
        QVERIFY(chip->displayedText().endsWith(QChar(0x2026)));
    }

    // Chips preview the start of a text on at most two lines, however large or oddly spaced the
    // copied text is.
    void chipPreviewsAnyText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("cut");
        // Leading and trailing blanks are dropped, and the newline and tab between the words
        // become one space.
        QTest::newRow("short") << u"  Chaise\n\tchêne  "_s << u"Chaise chêne"_s << false;
        // 50,000 spaces come before the word; the preview must still start at the first visible
        // character.
        QTest::newRow("blanks first") << QString(u' ').repeated(50'000) + u"Fauteuil"_s << u"Fauteuil"_s << false;
        // 17 characters repeated 600,000 times give 10,200,000 UTF-16 units, about 20 MB, hence
        // the row name; only this row must end in an ellipsis.
        QTest::newRow("twenty megabytes") << u"ligne de journal "_s.repeated(600'000) << u"ligne de journal"_s << true;
    }

    void chipPreviewsAnyText()
    {
        QFETCH(QString, text);
        QFETCH(QString, start);
        QFETCH(bool, cut);
        Rig rig;
        rig.copy(text);
        auto* chip = rig.chip(0);
        QVERIFY(chip);
        chip->grab();
        // The window is set to the size the Rig already gave it and the chip is grabbed again, so
        // the checks below must hold after a second paint too.
        rig.window.resize(1000, 700);
        chip->grab();
        QVERIFY(chip->displayedText().startsWith(start));
        QVERIFY(chip->displayedText().count(QLatin1Char('\n')) <= 1);
        QCOMPARE(chip->displayedText().endsWith(QChar(0x2026)), cut);
    }

    // Selection lives in the one shared view model, so choosing an item in either panel clears the
    // other panel's highlight.
    void oneSelectionAcrossBothPanels()
    {
        Rig rig;
        rig.copy(u"Oak"_s);
        rig.copyImage(test::pngBytes({20, 10}, Qt::blue));
        // thumbnailAt takes the full-list index: the image is item 1 because the text Oak is item
        // 0.
        auto* thumbnail = rig.images->thumbnailAt(1);
        QVERIFY(thumbnail);
        QCOMPARE(thumbnail->objectName(), u"clipboard_image_1"_s);

        QTest::mouseClick(thumbnail, Qt::LeftButton, {}, thumbnail->rect().center());
        QCOMPARE(rig.viewModel.selectedClipboardItemIndex(), 1);
        QCOMPARE(rig.viewModel.selectedClipboardItem()->type(), ClipboardItemType::image);
        QVERIFY(thumbnail->isSelected());

        QTest::mouseClick(rig.chip(0), Qt::LeftButton, {}, rig.chip(0)->rect().center());
        QCOMPARE(rig.viewModel.selectedClipboardItemIndex(), 0);
        QVERIFY(rig.chip(0)->isSelected());
        // Only one item is selected at a time: choosing the chip unselects the thumbnail.
        QVERIFY(!thumbnail->isSelected());
        // Tapping the selected item again keeps it selected.
        QTest::mouseClick(rig.chip(0), Qt::LeftButton, {}, rig.chip(0)->rect().center());
        QCOMPARE(rig.viewModel.selectedClipboardItemIndex(), 0);
    }

    // Without a mouse: the keyboard and a screen reader's actions select and remove items, and the
    // items say what they are.
    void itemsWorkWithoutAMouse()
    {
        // Oak becomes item 0 and the image item 1, as in oneSelectionAcrossBothPanels.
        Rig rig;
        rig.copy(u"Oak"_s);
        rig.copyImage(test::pngBytes({20, 10}, Qt::blue));
        ClipboardTextItemView* chip = rig.chip(0);
        auto* thumbnail = rig.images->thumbnailAt(1);
        // TabFocus lets the chip be reached with Tab, so the key presses below can reach it
        // without a mouse.
        QCOMPARE(chip->focusPolicy(), Qt::TabFocus);

        // Return on the thumbnail selects it, as a click would.
        QTest::keyClick(thumbnail, Qt::Key_Return);
        QCOMPARE(rig.viewModel.selectedClipboardItemIndex(), 1);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(chip);
        // Screen readers see a chip as a check box whose checked state is the selection; the
        // toggle action below selects the chip and moves the selection away from the image.
        QCOMPARE(accessible->role(), QAccessible::CheckBox);
        QCOMPARE(accessible->text(QAccessible::Name), u"Oak"_s);
        QVERIFY(!accessible->state().checked);
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(rig.viewModel.selectedClipboardItemIndex(), 0);
        QVERIFY(accessible->state().checked);
        // The accessible name counts from one: the image at index 1 is announced as picture 2.
        QCOMPARE(QAccessible::queryAccessibleInterface(thumbnail)->text(QAccessible::Name), u"Copied picture 2"_s);

        // Delete on the thumbnail removes the image, leaving only the text item.
        QTest::keyClick(thumbnail, Qt::Key_Delete);
        QCOMPARE(rig.viewModel.clipboardItems().size(), 1);
        QTest::keyClick(chip, Qt::Key_Space);
        QTest::keyClick(rig.chip(0), Qt::Key_Delete);
        QVERIFY(rig.viewModel.clipboardItems().isEmpty());
    }

    void deleteAppearsOnHover_data()
    {
        QTest::addColumn<bool>("image");
        QTest::newRow("text chip") << false;
        QTest::newRow("image thumbnail") << true;
    }

    // The delete button starts transparent to the mouse, so a click over it reaches the item;
    // hovering makes it clickable at once, while its opacity fades in and out over time, hence the
    // QTRY checks.
    void deleteAppearsOnHover()
    {
        QFETCH(bool, image);
        Rig rig;
        rig.copy(u"first"_s);
        if (image) {
            rig.copyImage(test::pngBytes({16, 16}, Qt::green));
        } else {
            rig.copy(u"second"_s);
        }
        // The cast gives both branches of the conditional the same type, QWidget*.
        QWidget* item = image ? static_cast<QWidget*>(rig.images->thumbnailAt(1)) : rig.chip(1);
        QVERIFY(item);
        auto* remove = item->findChild<QAbstractButton*>(u"clipboardItemDeleteButton"_s);
        QVERIFY(remove);
        QVERIFY(remove->testAttribute(Qt::WA_TransparentForMouseEvents));

        hover(item);
        QVERIFY(!remove->testAttribute(Qt::WA_TransparentForMouseEvents));
        // QTRY_VERIFY polls until the opacity effect has nearly reached 1; a plain QVERIFY right
        // after the hover would see the fade still running.
        QTRY_VERIFY(remove->graphicsEffect()->property("opacity").toReal() > 0.99);
        unhover(item);
        QVERIFY(remove->testAttribute(Qt::WA_TransparentForMouseEvents));
        QTRY_VERIFY(remove->graphicsEffect()->property("opacity").toReal() < 0.01);

        hover(item);
        // The item is hovered again first: after unhover the button was transparent to the mouse
        // and the click would have gone to the item beneath it.
        QTest::mouseClick(remove, Qt::LeftButton);
        // The second item, the newest, is the one removed, so only first remains.
        QCOMPARE(rig.viewModel.clipboardItems().size(), 1);
        QCOMPARE(*rig.viewModel.clipboardItems().at(0)->text(), u"first"_s);
        // The newest item was removed: the system clipboard is emptied too.
        QCOMPARE(rig.clipboard->writes(), QStringList{QString()});
        // In the image row one chip and no thumbnail remain, in the text row one chip and no
        // thumbnail; either way the total is 1, once the removed widget is gone.
        QTRY_COMPARE(rig.chips().size() + rig.images->thumbnails().size(), 1);
    }

    // The pause button swaps tooltip, icon and look with the view model's paused state, and while
    // paused the service ignores clipboard changes.
    void pauseButtonFollowsTheMonitoringState()
    {
        Rig rig;
        auto* pause = rig.section->findChild<ClipboardIconButton*>(u"clipboardPauseButton"_s);
        QVERIFY(pause);
        QCOMPARE(pause->height(), 44);
        QCOMPARE(pause->property("tutorialTarget").toString(), u"clipboardPauseButtonKey"_s);
        QCOMPARE(pause->toolTip(), u"Pause clipboard monitoring"_s);
        QCOMPARE(pause->iconName(), u"pause"_s);

        QTest::mouseClick(pause, Qt::LeftButton);
        QVERIFY(rig.viewModel.isMonitoringPaused());
        QCOMPARE(pause->toolTip(), u"Resume clipboard monitoring"_s);
        QCOMPARE(pause->iconName(), u"play_arrow"_s);
        // Paused shows the neutral look; watching shows the tinted one, checked after the second
        // click.
        QCOMPARE(pause->look(), ClipboardIconButton::Look::neutral);

        // Nothing is captured while paused.
        auto* timer = rig.service->findChild<QTimer*>(u"clipboardPollingTimer"_s);
        rig.clipboard->setText(u"copied while paused"_s);
        // Emits the polling timer's timeout signal by name, standing in for one tick of the timer
        // the Rig stopped, so the paused service gets its chance to read the new text.
        QMetaObject::invokeMethod(timer, "timeout");
        QCoreApplication::processEvents(); // let anything already posted run
        // The text copied while paused produced no chip.
        QVERIFY(rig.chips().isEmpty());

        QTest::mouseClick(pause, Qt::LeftButton);
        QVERIFY(!rig.viewModel.isMonitoringPaused());
        QCOMPARE(pause->look(), ClipboardIconButton::Look::tinted);
    }

    // Beside its icon the pause button says whether the clipboard is watched, in the interface's
    // language; its tooltip says what a click does. Screen readers get the state as the name and
    // the action as the description. The button grows to show its whole text.
    void pauseButtonSaysTheStateInWords_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("watching");
        QTest::addColumn<QString>("paused");
        QTest::addColumn<QString>("pauseTip");
        QTest::addColumn<QString>("resumeTip");
        QTest::newRow("en") << u"en"_s << u"Watching"_s << u"Paused"_s << u"Pause clipboard monitoring"_s
                            << u"Resume clipboard monitoring"_s;
        QTest::newRow("fr") << u"fr"_s << u"En écoute"_s << u"En pause"_s
                            << u"Suspendre la surveillance du presse-papiers"_s
                            << u"Reprendre la surveillance du presse-papiers"_s;
        QTest::newRow("de") << u"de"_s << u"Aktiv"_s << u"Pausiert"_s << u"Zwischenablage-Überwachung pausieren"_s
                            << u"Zwischenablage-Überwachung fortsetzen"_s;
        QTest::newRow("es") << u"es"_s << u"Vigilando"_s << u"En pausa"_s << u"Pausar la supervisión del portapapeles"_s
                            << u"Reanudar la supervisión del portapapeles"_s;
        QTest::newRow("pl") << u"pl"_s << u"Obserwuje"_s << u"Wstrzymano"_s << u"Wstrzymaj monitorowanie schowka"_s
                            << u"Wznów monitorowanie schowka"_s;
    }

    // The language is chosen before the Rig is built, so the section is created in it; the
    // settings file lives in a temporary directory removed with dir at the end.
    void pauseButtonSaysTheStateInWords()
    {
        QFETCH(QString, language);
        QFETCH(QString, watching);
        QFETCH(QString, paused);
        QFETCH(QString, pauseTip);
        QFETCH(QString, resumeTip);
        QTemporaryDir dir;
        QSettings settings(dir.filePath(u"l10n.ini"_s), QSettings::IniFormat);
        LocaleProvider locale(&settings);
        locale.setLocale(language);
        Rig rig;
        auto* pause = rig.section->findChild<ClipboardIconButton*>(u"clipboardPauseButton"_s);
        QVERIFY(pause);
        // Checks that label, tooltip and both accessible texts agree with the state, and that the
        // width leaves room for the 22-pixel icon plus the text, e.g. at least 82 pixels for a
        // text 60 pixels wide.
        const auto shows = [pause](const QString& text, const QString& tip) {
            QCOMPARE(pause->text(), text);
            QCOMPARE(pause->toolTip(), tip);
            QCOMPARE(pause->accessibleName(), text);
            QCOMPARE(pause->accessibleDescription(), tip);
            // The icon (22) and the whole text fit.
            QVERIFY(pause->width() >= 22 + pause->fontMetrics().horizontalAdvance(text));
            QCOMPARE(pause->height(), 44);
        };
        shows(watching, pauseTip);
        QTest::mouseClick(pause, Qt::LeftButton);
        QVERIFY(rig.viewModel.isMonitoringPaused());
        shows(paused, resumeTip);
        // Toggled through the view model rather than the button: the button must follow the state
        // whichever way it changes.
        rig.viewModel.toggleMonitoring();
        shows(watching, pauseTip);

        // Another language: the words follow.
        const QString other = language == u"en" ? u"fr"_s : u"en"_s;
        locale.setLocale(other);
        QEvent change(QEvent::LanguageChange); // what the application announces
        // Sent to the section only; the test expects the section to pass the new words on to its
        // pause button.
        QCoreApplication::sendEvent(rig.section, &change);
        QCOMPARE(pause->text(), other == u"en" ? u"Watching"_s : u"En écoute"_s);
    }

    // The empty board says what to copy and whether copies are being collected; the first copied
    // item (an image too) replaces the hint, and clearing the board brings it back.
    void emptyBoardSaysWhatToCopyAndWhetherItWatches()
    {
        // The hint and the monitoring label are found by object name inside the section.
        Rig rig;
        auto* hint = rig.section->findChild<QWidget*>(u"clipboardEmptyHint"_s);
        auto* state = rig.section->findChild<QLabel*>(u"clipboardMonitoringState"_s);
        QVERIFY(hint && state);
        QVERIFY(hint->isVisible());
        // The hint mentions pictures, as images can be copied too.
        QVERIFY(rig.section->findChild<QLabel*>(u"clipboardEmptyHintText"_s)->text().contains(u"picture"));
        QCOMPARE(state->text(), u"Watching the clipboard"_s);

        rig.viewModel.toggleMonitoring();
        // Only the start of the paused message is fixed.
        QVERIFY(state->text().startsWith(u"Clipboard monitoring is paused"));
        rig.viewModel.toggleMonitoring();
        QCOMPARE(state->text(), u"Watching the clipboard"_s);

        // An image alone hides the hint; no text chip is needed.
        rig.copyImage(test::pngBytes({8, 8}, Qt::black));
        QVERIFY(!hint->isVisible());
        rig.viewModel.clearAllClipboardItems();
        QVERIFY(hint->isVisible());
    }

    // "Fetch all" reads every link; Ctrl+click or Ctrl+Space marks links so that only those are
    // read, in board order. A mark follows its item: removing an item before it keeps it marked,
    // removing the marked item drops it. Plain texts are not marked (Ctrl+click selects them).
    void markedLinksAreFetchedTogether()
    {
        // The board becomes link 1 at index 0, Oak at 1, link 2 at 2 and link 3 at 3.
        Rig rig;
        rig.copy(u"https://shop.test/p/1"_s);
        rig.copy(u"Oak"_s);
        rig.copy(u"https://shop.test/p/2"_s);
        rig.copy(u"https://shop.test/p/3"_s);
        auto* fetchAll = rig.section->findChild<QPushButton*>(u"clipboardFetchAllButton"_s);
        QSignalSpy requested(rig.section, &ClipboardSection::fetchAllRequested);
        QCOMPARE(fetchAll->text(), u"Fetch all"_s);
        QTest::mouseClick(fetchAll, Qt::LeftButton);
        // Fetch all skips the plain text and keeps board order.
        QCOMPARE(requested.takeFirst().at(0).toStringList(),
            (QStringList{u"https://shop.test/p/1"_s, u"https://shop.test/p/2"_s, u"https://shop.test/p/3"_s}));

        ClipboardTextItemView* third = rig.chip(3);
        QTest::mouseClick(third, Qt::LeftButton, Qt::ControlModifier, third->rect().center() - QPoint(40, 0));
        QTest::keyClick(rig.chip(0), Qt::Key_Space, Qt::ControlModifier);
        // Ctrl+click on the plain text Oak selects it instead of marking it, so the selection
        // moves to index 1 and chip 0 loses its highlight while staying marked.
        QTest::mouseClick(rig.chip(1), Qt::LeftButton, Qt::ControlModifier);
        QVERIFY(rig.chip(0)->isMarked() && third->isMarked() && !rig.chip(1)->isMarked());
        QCOMPARE(rig.viewModel.selectedClipboardItemIndex(), 1);
        QVERIFY(!rig.chip(0)->isSelected());
        QCOMPARE(
            QAccessible::queryAccessibleInterface(third)->text(QAccessible::Description), u"Selected for fetching"_s);
        // The button's count follows the marks: link 1 and link 3, two.
        QCOMPARE(fetchAll->text(), u"Fetch selected (2)"_s);

        // Removing Oak moves link 3 from index 3 to 2, and its mark moves with it; the marked list
        // is link 1 then link 3, in board order.
        rig.viewModel.removeClipboardItem(1);
        QVERIFY(rig.chip(2)->isMarked());
        QCOMPARE(rig.viewModel.markedLinks(), (QStringList{u"https://shop.test/p/1"_s, u"https://shop.test/p/3"_s}));
        // Removing index 0 drops link 1 and its mark, leaving one mark; the board is now link 2
        // then link 3.
        rig.viewModel.removeClipboardItem(0);
        QCOMPARE(fetchAll->text(), u"Fetch selected (1)"_s);
        QVERIFY(fetchAll->isVisible());

        QTest::mouseClick(fetchAll, Qt::LeftButton);
        QCOMPARE(requested.takeFirst().at(0).toStringList(), QStringList{u"https://shop.test/p/3"_s});
        // The marks have done their work: the board is back to "Fetch all".
        QVERIFY(rig.viewModel.markedLinks().isEmpty());
        // chip(1) is now link 3; fetching cleared its mark.
        QVERIFY(!rig.chip(1)->isMarked());
        QCOMPARE(fetchAll->text(), u"Fetch all"_s);
    }

    // No confirmation step is involved: one click empties the view model and both panels.
    void clearRemovesEverythingWithoutAsking()
    {
        Rig rig;
        rig.copy(u"a"_s);
        rig.copy(u"https://shop.test/x"_s);
        rig.copyImage(test::pngBytes({8, 8}, Qt::black));
        auto* clear = rig.section->findChild<QPushButton*>(u"clipboardClearButton"_s);
        QCOMPARE(clear->text(), u"Clear copy board"_s);
        QTest::mouseClick(clear, Qt::LeftButton);
        QVERIFY(rig.viewModel.clipboardItems().isEmpty());
        QVERIFY(rig.chips().isEmpty());
        QVERIFY(rig.images->thumbnails().isEmpty());
    }

    // The thumbnail is the middle square of the image at the thumbnail's size, also for long thin
    // images (which once decoded to a strip hundreds of megabytes large).
    void thumbnailIsTheMiddleSquare_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("landscape") << QSize(400, 200);
        QTest::newRow("wide line") << QSize(20'000, 1);
        QTest::newRow("tall line") << QSize(1, 20'000);
        QTest::newRow("tiny") << QSize(3, 3);
    }

    void thumbnailIsTheMiddleSquare()
    {
        QFETCH(QSize, size);
        Rig rig;
        rig.copyImage(test::pngBytes(size, Qt::darkCyan));
        auto* thumbnail = rig.images->thumbnailAt(0);
        QVERIFY(thumbnail);
        QVERIFY(thumbnail->hasImage());
        // The expected pixel edge scales the logical side by the device pixel ratio, e.g. a side
        // of 91 at ratio 2 gives 182 and at ratio 1 stays 91.
        const int edge = qRound(thumbnail->side() * thumbnail->devicePixelRatioF());
        QCOMPARE(thumbnail->thumbnailPixels(), QSize(edge, edge));
        // The centre pixel must carry the image's single colour whatever part of the image was
        // cropped.
        QCOMPARE(thumbnail->thumbnailImage().pixelColor(edge / 2, edge / 2), QColor(Qt::darkCyan));
    }

    // The decode count stays at 1 across repaints and grows only when the thumbnail's side
    // changes.
    void thumbnailsAreDecodedOncePerSize()
    {
        Rig rig;
        rig.copyImage(test::pngBytes({400, 200}, Qt::darkCyan));
        rig.copyImage(QByteArray("not an image at all"));
        auto* thumbnail = rig.images->thumbnailAt(0);
        QVERIFY(thumbnail);
        // 13% of the 700-pixel window height, truncated: 700 * 0.13 = 91.
        QCOMPARE(thumbnail->side(), int(700 * 0.13));
        QVERIFY(thumbnail->hasImage());
        QCOMPARE(thumbnail->decodeCount(), 1);
        thumbnail->grab();
        thumbnail->grab();
        QCOMPARE(thumbnail->decodeCount(), 1);

        rig.window.resize(1000, 900);
        // With the window 900 high the side becomes 117; QTRY waits for the layout to settle.
        QTRY_COMPARE(thumbnail->side(), int(900 * 0.13));
        // One new decode for the new side, two in all.
        QCOMPARE(thumbnail->decodeCount(), 2);

        // Bytes that do not decode show a placeholder instead of failing.
        auto* broken = rig.images->thumbnailAt(1);
        QVERIFY(broken);
        QVERIFY(!broken->hasImage());
        // grab() paints the item that has no image; the test only needs this to complete.
        broken->grab();

        auto* hint = rig.images->findChild<QLabel*>(u"clipboardImageHint"_s);
        QCOMPARE(hint->text(), u"If the copied image doesn't appear, please try using a different browser"_s);
    }
};

QUIVERLY_TEST_WIDGETS_MAIN(TestClipboardPanels)
#include "tst_clipboard_panels.moc"
