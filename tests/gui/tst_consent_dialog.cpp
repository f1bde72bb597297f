/*
 * Drives the consent dialog inside a real main window and checks the result its awaited show()
 * reports. Each test opens the dialog through the ask coroutine, which writes the result into a
 * shared Outcome; the test then clicks, presses Escape or saves and waits until done is set. A
 * dialog opened as not dismissible ignores Escape and clicks on the overlay and returns both
 * optional choices on save; a dismissible one closes with no result. Started tasks are kept in a
 * static list so that each coroutine outlives the call that started it.
 */
#include "gui/app/main_window.h"
#include "gui/auth/consent_dialog.h"
#include "gui/common/navigator.h"
#include "widgets_test_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

using namespace quiverly;

namespace
{

// Shared by the test and the coroutine; done tells a dialog still open from one that closed with
// no choices, as both leave choices empty.
struct Outcome {
    bool done = false;
    std::optional<ConsentDialog::Choices> choices;
};

// Awaits the dialog and writes its result into outcome; the shared pointer keeps outcome alive for
// the coroutine whatever the test does with its own copy.
QCoro::Task<> ask(QWidget* context, bool dismissible, bool analytics, bool marketing, std::shared_ptr<Outcome> outcome)
{
    const std::optional<ConsentDialog::Choices> choices
        = co_await ConsentDialog::show(context, dismissible, analytics, marketing);
    outcome->choices = choices;
    outcome->done = true;
}

} // namespace

class TestConsentDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> m_window;

    std::shared_ptr<Outcome> open(bool dismissible, bool analytics, bool marketing)
    {
        auto outcome = std::make_shared<Outcome>();
        startTask(ask(m_window->navigator(), dismissible, analytics, marketing, outcome));
        return outcome;
    }
    static void startTask(QCoro::Task<> task)
    {
        // Kept alive until it completes: the dialog resumes it.
        static std::vector<QCoro::Task<>> running;
        // The vector is static and never emptied, so each started task lives until the program
        // ends, well after its dialog has resumed it.
        running.push_back(std::move(task));
    }
    template <class T>
    T* find(const QString& name) const
    {
        return m_window->findChild<T*>(name);
    }

private Q_SLOTS:
    void init()
    {
        QUIVERLY_FAIL_ON_WARNINGS();
        // A new main window for each test, shown and exposed before any dialog opens in it.
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup()
    {
        // The window is destroyed before the services are reset, while they still exist.
        m_window.reset();
        test::resetServices();
    }

    void notDismissibleStaysUntilSaved_data()
    {
        QTest::addColumn<bool>("analytics");
        QTest::addColumn<bool>("marketing");
        QTest::newRow("both off") << false << false;
        QTest::newRow("analytics on") << true << false;
        QTest::newRow("marketing on") << false << true;
    }

    void notDismissibleStaysUntilSaved()
    {
        QFETCH(bool, analytics);
        QFETCH(bool, marketing);
        auto outcome = open(false, analytics, marketing);
        auto* dialog = find<ConsentDialog>(QStringLiteral("consentDialog"));
        QVERIFY(dialog);
        QCOMPARE(find<QLabel>(QStringLiteral("consentTitle"))->text(), QStringLiteral("Data Preferences"));
        QVERIFY(!find<QPushButton>(QStringLiteral("consentCloseButton")));
        QTest::keyClick(dialog, Qt::Key_Escape);
        // Neither Escape nor a click at (3, 3) on the overlay layer may close a dialog opened with
        // dismissible false.
        QTest::mouseClick(m_window->overlayLayer(), Qt::LeftButton, {}, QPoint(3, 3));
        QCoreApplication::processEvents(); // let anything already posted run
        QVERIFY(!outcome->done);
        QVERIFY(find<ConsentDialog>(QStringLiteral("consentDialog")));

        find<QPushButton>(QStringLiteral("consentSaveButton"))->click();
        QTRY_VERIFY(outcome->done);
        // Both optional choices come back with the values they were opened with, as nothing was
        // toggled.
        const ConsentDialog::Choices expected{
            {QStringLiteral("analytics"), analytics}, {QStringLiteral("marketing"), marketing}};
        QCOMPARE(outcome->choices, expected);
    }

    void tilesFlipTheirChoiceButTheTechnicalOne()
    {
        auto outcome = open(false, false, false);
        auto* technical = find<QCheckBox>(QStringLiteral("consentTechnicalCheck"));
        // The technical box starts checked, and a click leaves it checked.
        QVERIFY(technical->isChecked());
        QTest::mouseClick(technical, Qt::LeftButton);
        QVERIFY(technical->isChecked());
        // A click on the texts of an optional tile flips it too.
        auto* marketingTile = find<QWidget>(QStringLiteral("consentTileMarketing"));
        QLabel* description = nullptr;
        // The description label is found by its text; if several labels matched, the last one
        // would be kept.
        for (QLabel* label : marketingTile->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Product updates, tips, and promotional offers.")) {
                description = label;
            }
        }
        QVERIFY(description);
        QTest::mouseClick(description, Qt::LeftButton);
        find<QCheckBox>(QStringLiteral("consentAnalyticsCheck"))->click();
        find<QPushButton>(QStringLiteral("consentSaveButton"))->click();
        QTRY_VERIFY(outcome->done);
        // Marketing was flipped through its label and analytics through its box, so both end true,
        // and the map holds only these two keys.
        QCOMPARE(outcome->choices->value(QStringLiteral("analytics")), true);
        QCOMPARE(outcome->choices->value(QStringLiteral("marketing")), true);
        QCOMPARE(outcome->choices->size(), 2);
    }

    void dismissibleCloseGivesNoResult_data()
    {
        QTest::addColumn<int>("how"); // 0 close button, 1 Escape
        QTest::newRow("close button") << 0;
        QTest::newRow("escape") << 1;
    }

    void dismissibleCloseGivesNoResult()
    {
        QFETCH(int, how);
        // Opened dismissible with both choices on, so an empty result cannot come from the
        // starting values.
        auto outcome = open(true, true, true);
        auto* close = find<QPushButton>(QStringLiteral("consentCloseButton"));
        QVERIFY(close);
        QCOMPARE(close->text(), QStringLiteral("Close"));
        if (how == 0) {
            close->click();
        } else {
            QTest::keyClick(find<ConsentDialog>(QStringLiteral("consentDialog")), Qt::Key_Escape);
        }
        QTRY_VERIFY(outcome->done);
        // Closing by button or Escape yields no choices at all, not a map with the starting
        // values.
        QVERIFY(!outcome->choices);
    }
};

QUIVERLY_TEST_WIDGETS_MAIN(TestConsentDialog)
#include "tst_consent_dialog.moc"
