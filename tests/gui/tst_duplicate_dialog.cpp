// The question asked before saving products the destination seems to hold already: which buttons
// it offers, and that the default one (filled, focused, pressed by Enter) is the safe choice.
#include "gui/app/main_window.h"
#include "gui/common/navigator.h"
#include "gui/common/overlay_layer.h"
#include "gui/product/duplicate_dialog.h"
#include "widgets_test_support.h"

#include <QPushButton>
#include <QSignalSpy>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

// Builds `count` findings numbered from 1, each holding a name such as "Lamp 2" and an entry with
// the same name, a code such as "L-2" and a product link ending in that number; a count of 0 gives
// an empty list.
QList<DuplicateFinding> findings(int count)
{
    QList<DuplicateFinding> list;
    for (int i = 1; i <= count; ++i) {
        const QString name = u"Lamp %1"_s.arg(i);
        list.append({name, {name, u"L-%1"_s.arg(i), u"https://portal.example/dashboard/products/%1"_s.arg(i)}});
    }
    return list;
}

} // namespace

class TestDuplicateDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> m_window;

    // Opens the dialog over the window's navigator with `found` findings. A negative `others` is
    // passed as std::nullopt, meaning the number of products saved alongside them is unknown; any
    // other value is passed as that count. The pointer is returned as is, and the test never
    // deletes it.
    DuplicateDialog* open(int found, int others)
    {
        auto* dialog = new DuplicateDialog(m_window->navigator(), findings(found), nullptr,
            others < 0 ? std::nullopt : std::optional<qsizetype>(others));
        dialog->open();
        return dialog;
    }

    // The choice the dialog closes with after `key`.
    static int answerTo(DuplicateDialog* dialog, Qt::Key key)
    {
        // The spy is made before the key is sent, so a finish emitted during the click is still
        // recorded.
        QSignalSpy finished(dialog, &OverlayDialog::finished);
        QTest::keyClick(dialog, key);
        // Returns -1 when the key closed nothing or finished fired more than once.
        if (finished.size() != 1) {
            return -1;
        }
        // The choice is the first argument of the first finished emission, read as an int.
        return finished.first().first().toInt();
    }

private Q_SLOTS:
    void init()
    {
        QUIVERLY_FAIL_ON_WARNINGS();
        m_window = std::make_unique<MainWindow>();
        m_window->resize(1100, 760);
        m_window->show();
        // Key clicks and the focus check below need an active window, not just a shown one.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    void cleanup()
    {
        // Destroying the window before the services are reset gives every test a fresh window and
        // fresh services.
        m_window.reset();
        test::resetServices();
    }

    void theSafeChoiceIsTheDefault_data()
    {
        QTest::addColumn<int>("found");
        QTest::addColumn<int>("others"); // products saved with them that were not found; -1: not known
        QTest::addColumn<bool>("list");
        QTest::addColumn<bool>("saveTheOthers");
        QTest::addColumn<int>("byDefault");
        // The choices are stored as ints because the data columns are int and finished's argument
        // is read back with toInt().
        const int cancel = int(DuplicateChoice::Cancel);
        const int skip = int(DuplicateChoice::SkipDuplicates);
        // With one product there is nothing else to save, so Cancel is the default. With several
        // found and others left to save, or an unknown count of others, Skip is offered and is the
        // default. With all three found (others 0), no Skip button appears.
        QTest::newRow("one product") << 1 << 0 << false << false << cancel;
        QTest::newRow("one product, no count") << 1 << -1 << false << false << cancel;
        QTest::newRow("one found among three") << 1 << 2 << true << true << skip;
        QTest::newRow("two found among three") << 2 << 1 << true << true << skip;
        QTest::newRow("all three found") << 3 << 0 << true << false << cancel;
        QTest::newRow("two found, no count") << 2 << -1 << true << true << skip;
    }

    void theSafeChoiceIsTheDefault()
    {
        QFETCH(int, found);
        QFETCH(int, others);
        QFETCH(bool, list);
        QFETCH(bool, saveTheOthers);
        QFETCH(int, byDefault);
        DuplicateDialog* dialog = open(found, others);
        auto* save = dialog->findChild<QPushButton*>(u"duplicateSaveAnywayButton"_s);
        auto* cancel = dialog->findChild<QPushButton*>(u"duplicateCancelButton"_s);
        auto* skip = dialog->findChild<QPushButton*>(u"duplicateSkipButton"_s);
        QVERIFY(save && cancel);
        QCOMPARE(skip != nullptr, saveTheOthers);
        // A single product gets one open-existing button; a list gets one open button per finding
        // and no open-existing button.
        QCOMPARE(dialog->findChild<QPushButton*>(u"duplicateOpenExistingButton"_s) != nullptr, !list);
        QCOMPARE(dialog->findChildren<QPushButton*>(u"duplicateOpenButton"_s).size(), list ? found : 0);

        // QVERIFY(safe) stops the test before the loop if a row expects Skip but no Skip button
        // was found.
        QPushButton* safe = byDefault == int(DuplicateChoice::SkipDuplicates) ? skip : cancel;
        QVERIFY(safe);
        // One filled button, the safe one; saving a second copy is a plain text button.
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            // Every push button, the open buttons included, is checked: only the safe one may be
            // filled and the default.
            QCOMPARE(button->property("variant").toString() == u"filled", button == safe);
            QCOMPARE(button->isDefault(), button == safe);
        }
        QCOMPARE(save->property("variant").toString(), u"text"_s);
        // QTRY waits because focus may reach the button only after the event loop runs.
        QTRY_VERIFY(safe->hasFocus());
        QCOMPARE(answerTo(dialog, Qt::Key_Return), byDefault);
        // The overlay layer must be empty again before the second dialog opens, so the Escape
        // check below meets only that dialog.
        QTRY_COMPARE(OverlayLayer::of(m_window->navigator())->dialogCount(), 0);

        // Escape cancels, whatever is offered.
        dialog = open(found, others);
        QCOMPARE(answerTo(dialog, Qt::Key_Escape), int(DuplicateChoice::Cancel));
    }

    // Each button closes the dialog with its own choice.
    void eachButtonGivesItsChoice_data()
    {
        QTest::addColumn<int>("found");
        QTest::addColumn<int>("others");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("choice");
        QTest::newRow("one: save anyway")
            << 1 << 0 << u"duplicateSaveAnywayButton"_s << int(DuplicateChoice::SaveAnyway);
        QTest::newRow("one: cancel") << 1 << 0 << u"duplicateCancelButton"_s << int(DuplicateChoice::Cancel);
        QTest::newRow("list: save anyway")
            << 2 << 1 << u"duplicateSaveAnywayButton"_s << int(DuplicateChoice::SaveAnyway);
        QTest::newRow("list: save the others")
            << 2 << 1 << u"duplicateSkipButton"_s << int(DuplicateChoice::SkipDuplicates);
        QTest::newRow("list: cancel") << 2 << 1 << u"duplicateCancelButton"_s << int(DuplicateChoice::Cancel);
    }

    void eachButtonGivesItsChoice()
    {
        QFETCH(int, found);
        QFETCH(int, others);
        QFETCH(QString, button);
        QFETCH(int, choice);
        DuplicateDialog* dialog = open(found, others);
        QSignalSpy finished(dialog, &OverlayDialog::finished);
        QTest::mouseClick(dialog->findChild<QPushButton*>(button), Qt::LeftButton);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), choice);
    }
};

QUIVERLY_TEST_WIDGETS_MAIN(TestDuplicateDialog)
#include "tst_duplicate_dialog.moc"
