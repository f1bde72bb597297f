// The guided tour: its steps for the page as laid out, panel placement, the overlay's behaviour and
// the stored "seen" flag.
#include "gui/common/coach_mark_overlay.h"
#include "gui/product/product_page_header.h"
#include "gui/tutorial/tutorial_targets.h"
#include "product_page_rig.h"
#include "tutorial/tutorial_service.h"
#include "widgets_test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

using namespace quiverly;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(quiverly::CoachMark::PanelSide)

namespace
{

// Built once on first call and reused by every page in this file: a single required text field
// named "name".
const FieldSchema& schema()
{
    static const FieldSchema fields = test::schemaFromJson(R"([{"name":"name","type":"char","required":true}])");
    return fields;
}

// A product page whose tour state lives in a private preference file (empty: never seen).
struct TourRig {
    // Members are initialised in declaration order, so dir must stay above settings, and settings
    // above tutorial: the preference file is created inside the temporary directory, and the
    // service is built on those settings.
    TourRig()
        : settings(dir.filePath(u"prefs.ini"_s), QSettings::IniFormat)
        , tutorial(std::make_shared<TutorialService>(&settings))
    {
        fixture.signIn(0);
        clipboardService = test::registerPageServices(fixture, clipboard);
        // The rig's TutorialService goes into the locator before AppServices is built from it on
        // the next line, so the page's tour reads and writes the temporary preference file.
        ServiceLocator::instance().registerSingleton<TutorialService>(tutorial);
        services = std::make_unique<AppServices>(ServiceLocator::instance());
        // Test rows cannot carry an enum unless it is a registered metatype, so this declaration
        // is what lets panelSideFollowsTheThirds use PanelSide as a data column and QFETCH it.
        window.setRoutes(*services);
        window.resize(1280, 800);
        window.show();
        // The page is pushed above a login route, so the navigator holds two screens and the
        // page's route is "/home".
        window.navigator()->resetToRoute(u"/login"_s);
        // Held in a QPointer, so the pointer reads null if the navigator deletes the page.
        page = new ProductPage(services->productPage(), schema());
        window.navigator()->push(page, u"/home"_s);
        // The polling timer is found by object name and stopped; the rig needs it to exist, since
        // findChild would return null otherwise.
        clipboardService->findChild<QTimer*>(u"clipboardPollingTimer"_s)->stop();
    }
    // Waits for the page's update check to finish before any member, the page and window included,
    // is destroyed.
    ~TourRig() { test::PageRig::waitForUpdateCheck(); }
    TourRig(const TourRig&) = delete;
    TourRig& operator=(const TourRig&) = delete;

    QTemporaryDir dir;
    QSettings settings;
    std::shared_ptr<TutorialService> tutorial;
    test::BackofficeFixture fixture;
    std::shared_ptr<test::FakeSystemClipboard> clipboard = std::make_shared<test::FakeSystemClipboard>();
    std::shared_ptr<ClipboardService> clipboardService;
    std::unique_ptr<AppServices> services;
    MainWindow window;
    QPointer<ProductPage> page;
};

// The current panel's main button is looked up again on each call instead of being kept, so the
// result always belongs to the panel currently shown.
QPushButton* panelButton(CoachMarkOverlay* overlay)
{
    return overlay->panel()->findChild<QPushButton*>(u"tutorialPanelButton"_s);
}

} // namespace

class TestTutorial : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    // Clears the service registrations made by each test, so the next test starts without them.
    void cleanup() { test::resetServices(); }

    // The expected tour order. The second row drops only save_all_button, so hiding Save All
    // removes its step and leaves nine steps in the same order.
    void stepsFollowTheLayout_data()
    {
        QTest::addColumn<bool>("saveAllShown");
        QTest::addColumn<QStringList>("identifiers");
        const QStringList all{u"welcome"_s, u"clipboard_pause"_s, u"clipboard_text"_s, u"url_extraction"_s,
            u"product_list"_s, u"add_product"_s, u"form_fields"_s, u"save_button"_s, u"save_all_button"_s,
            u"help_button"_s};
        QStringList withoutSaveAll = all;
        withoutSaveAll.removeAll(u"save_all_button"_s);
        QTest::newRow("all ten") << true << all;
        QTest::newRow("save-all hidden") << false << withoutSaveAll;
    }

    void stepsFollowTheLayout()
    {
        QFETCH(bool, saveAllShown);
        QFETCH(QStringList, identifiers);
        test::PageRig rig(schema());
        auto* saveAll = rig.page->findChild<QPushButton*>(u"saveAllProductsButton"_s);
        saveAll->setVisible(saveAllShown);
        // The targets are built only after the help button is visible, meaning the page is laid
        // out; the step list depends on which targets are shown.
        QTRY_VERIFY(rig.page->findChild<QAbstractButton*>(u"showTutorialButton"_s)->isVisible());

        const QList<CoachMark> marks = TutorialTargets::buildTargets(rig.page);
        QStringList built;
        for (const CoachMark& mark : marks) {
            built.append(mark.identifier);
        }
        QCOMPARE(built, identifiers);
        const int total = int(marks.size());
        // Parent for every built panel, so they are all deleted when it goes out of scope.
        QWidget panels;
        for (int i = 0; i < total; ++i) {
            QWidget* panel = marks.at(i).buildPanel(&panels, [] {});
            // The badge numbers steps from one: in the ten-step row, the third panel reads "3/10".
            QCOMPARE(panel->findChild<QLabel*>(u"tutorialPanelBadge"_s)->text(), u"%1/%2"_s.arg(i + 1).arg(total));
            const QString identifier = marks.at(i).identifier;
            const QString button = panel->findChild<QPushButton*>(u"tutorialPanelButton"_s)->text();
            // The two named steps are checked before the last-step rule, so they keep their own
            // wording. Every other step reads "Next", except the final one, which reads "Done".
            const QString expected = identifier == u"clipboard_pause" ? u"I Understand"_s
                : identifier == u"url_extraction"                     ? u"Got it"_s
                : i + 1 == total                                      ? u"Done"_s
                                                                      : u"Next"_s;
            QCOMPARE(button, expected);
            // Only the help_button step puts the Skip button at the bottom.
            QCOMPARE(marks.at(i).skipAtBottom, identifier == u"help_button");
        }
        // The second mark points at the real pause button. The welcome mark is a circle and the
        // pause mark a rounded rectangle.
        QCOMPARE(marks.at(1).target(), rig.page->findChild<QWidget*>(u"clipboardPauseButton"_s));
        QCOMPARE(marks.first().shape, CoachMark::Shape::circle);
        QCOMPARE(marks.at(1).shape, CoachMark::Shape::roundedRectangle);
    }

    void panelSideFollowsTheThirds_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<CoachMark::PanelSide>("side");
        // A 900 wide window and a 100 wide target: the thirds end at 300 and 600.
        QTest::newRow("left third") << 249 << true << CoachMark::PanelSide::right;
        // Centre 250 + 50 = 300 equals W/3, and 550 + 50 = 600 equals 2W/3; both boundaries count
        // as the middle third. One pixel further out in either direction leaves it.
        QTest::newRow("centre exactly at W/3") << 250 << true << CoachMark::PanelSide::below;
        QTest::newRow("centre exactly at 2W/3") << 550 << true << CoachMark::PanelSide::below;
        QTest::newRow("right third") << 551 << true << CoachMark::PanelSide::left;
        // A hidden target is not mounted, and the result is the default passed in, above.
        QTest::newRow("not laid out") << 0 << false << CoachMark::PanelSide::above;
    }

    void panelSideFollowsTheThirds()
    {
        QFETCH(int, left);
        QFETCH(bool, shown);
        QFETCH(CoachMark::PanelSide, side);
        QWidget window;
        window.resize(900, 600);
        auto* target = new QWidget(&window);
        target->setGeometry(left, 100, 100, 40);
        // The key property is how TutorialTargets finds this widget; without it, lookup by
        // saveAllButtonKey would fail.
        target->setProperty(kTutorialTargetProperty, TutorialTargets::saveAllButtonKey.toString());
        target->setVisible(shown);
        window.show();
        QCOMPARE(TutorialTargets::_isKeyMounted(TutorialTargets::saveAllButtonKey, &window), shown);
        QCOMPARE(TutorialTargets::_calculateAlignment(
                     TutorialTargets::saveAllButtonKey, &window, CoachMark::PanelSide::above),
            side);
    }

    // With an empty preference file, the tour starts by itself at the welcome step, covering the
    // whole window, with Skip in the top half and no completion flag yet.
    void firstVisitShowsTheTourAndSkipStoresTheFlag()
    {
        TourRig rig;
        QTRY_VERIFY(rig.page->tutorialOverlay());
        CoachMarkOverlay* overlay = rig.page->tutorialOverlay();
        QCOMPARE(overlay->currentMark().identifier, u"welcome"_s);
        QCOMPARE(overlay->geometry(), rig.window.rect());
        // The welcome panel's top edge lies at 35 % of the window height, centred.
        QCOMPARE(overlay->panel()->y(), qRound(rig.window.height() * CoachMarkOverlay::kCentredTopFraction));
        QCOMPARE(overlay->panel()->geometry().center().x(), rig.window.rect().center().x());
        QCOMPARE(overlay->skipButton()->text(), u"Skip"_s);
        QVERIFY(overlay->skipButton()->y() < rig.window.height() / 2);
        QVERIFY(!rig.settings.contains(u"tutorial_completed"_s));

        // Skipping closes the overlay and stores the flag. The check reads it both through the
        // service and straight from the preference file.
        QTest::mouseClick(overlay->skipButton(), Qt::LeftButton);
        QTRY_VERIFY(!rig.page->tutorialOverlay());
        QVERIFY(test::runTask(rig.tutorial->isTutorialCompleted()));
        QVERIFY(rig.settings.value(u"tutorial_completed"_s).toBool());
    }

    void helpButtonReplaysTheTourAfterCompletion()
    {
        TourRig rig;
        // Once the flag is stored, the tour does not start on its own, so the help button is what
        // opens it. The overlay exists as soon as the click returns.
        test::runTask(rig.tutorial->markTutorialCompleted());
        auto* help = rig.page->findChild<QAbstractButton*>(u"showTutorialButton"_s);
        QCOMPARE(help->toolTip(), u"Show tutorial"_s);
        QCOMPARE(help->property(kTutorialTargetProperty).toString(), TutorialTargets::helpButtonKey.toString());
        QTRY_VERIFY(help->isVisible());
        help->click();
        CoachMarkOverlay* overlay = rig.page->tutorialOverlay();
        QVERIFY(overlay);
        // Ten steps, because Save All is visible in the full-size window.
        QCOMPARE(overlay->markCount(), 10);

        // The panel's button, a click on the dim and a click into the hole all go on.
        panelButton(overlay)->click();
        QCOMPARE(overlay->currentMark().identifier, u"clipboard_pause"_s);
        // The bottom-right corner lies on the dimmed area; a click there advances the tour one
        // step, as the panel button does.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(overlay->width() - 5, overlay->height() - 5));
        QCOMPARE(overlay->currentMark().identifier, u"clipboard_text"_s);
        QTest::mouseClick(overlay, Qt::LeftButton, {}, overlay->holeRect().center());
        QCOMPARE(overlay->currentMark().identifier, u"url_extraction"_s);
        // Advances with the panel button until the last step, help_button.
        while (overlay->currentMark().identifier != u"help_button") {
            panelButton(overlay)->click();
        }
        // The help_button step has skipAtBottom, so Skip now sits below the middle of the window.
        QVERIFY(overlay->skipButton()->y() > rig.window.height() / 2);
        QCOMPARE(panelButton(overlay)->text(), u"Done"_s);
        panelButton(overlay)->click();
        QTRY_VERIFY(!rig.page->tutorialOverlay());
        QVERIFY(test::runTask(rig.tutorial->isTutorialCompleted()));
    }

    void overlayFollowsResizesAndEscapeSkips()
    {
        TourRig rig;
        QTRY_VERIFY(rig.page->tutorialOverlay());
        CoachMarkOverlay* overlay = rig.page->tutorialOverlay();
        // Moves from the welcome step to clipboard_pause.
        overlay->next();
        auto* pause = rig.page->findChild<QWidget*>(u"clipboardPauseButton"_s);
        // The target's rectangle in window coordinates, which is the frame the overlay uses for
        // its highlighted area.
        const auto areaOf
            = [&rig](QWidget* target) { return QRect(target->mapTo(&rig.window, QPoint(0, 0)), target->size()); };
        QCOMPARE(overlay->highlightedArea(), areaOf(pause));
        // The hole must contain the highlighted area, not equal it.
        QVERIFY(overlay->holeRect().contains(areaOf(pause)));
        // The pause button lies in the left third: its panel goes to the right, clear of the hole.
        QCOMPARE(overlay->currentPanelSide(), CoachMark::PanelSide::right);
        QVERIFY(!overlay->panel()->geometry().intersects(overlay->holeRect()));

        // Moves on to clipboard_text.
        overlay->next();
        auto* textArea = rig.page->findChild<QWidget*>(u"clipboardTextArea"_s);
        const QRect before = overlay->highlightedArea();
        QCOMPARE(before, areaOf(textArea));
        // The window grows: the text area grows with it and the hole follows.
        rig.window.resize(1500, 950);
        // QTRY waits for the overlay to match the new window rectangle and for the hole to be
        // recomputed from the text area's new geometry after layout.
        QTRY_COMPARE(overlay->geometry(), rig.window.rect());
        QTRY_COMPARE(overlay->highlightedArea(), areaOf(textArea));
        QVERIFY(overlay->highlightedArea() != before);

        // Escape sent to the panel button ends the tour the same way Skip does, storing the
        // completion flag.
        QTest::keyClick(panelButton(overlay), Qt::Key_Escape);
        QTRY_VERIFY(!rig.page->tutorialOverlay());
        QVERIFY(test::runTask(rig.tutorial->isTutorialCompleted()));
    }
};

QUIVERLY_TEST_WIDGETS_MAIN(TestTutorial)
#include "tst_tutorial.moc"
