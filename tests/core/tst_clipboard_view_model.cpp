// The clipboard view model over the clipboard service, and its registration.
#include "base/service_locator.h"
#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_service.h"
#include "clipboard/clipboard_view_model.h"
#include "fake_system_clipboard.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTimer>

using namespace quiverly;
using test::FakeSystemClipboard;
using namespace Qt::StringLiterals;

namespace
{

// Members are built in declaration order. The view model receives the already-built manager and
// service, and the spy is created after the view model so it can connect to its changed signal.
struct Rig {
    std::shared_ptr<FakeSystemClipboard> clipboard = std::make_shared<FakeSystemClipboard>();
    std::shared_ptr<ClipboardService> service = std::make_shared<ClipboardService>(clipboard);
    std::shared_ptr<ClipboardManager> manager = std::make_shared<ClipboardManager>();
    ClipboardViewModel viewModel{manager, service};
    QSignalSpy changed{&viewModel, &ClipboardViewModel::changed};

    // The timer is found by object name. If no child has that name, findChild returns nullptr and
    // the stop call crashes.
    Rig()
    {
        // The tests poll themselves.
        service->findChild<QTimer*>(QStringLiteral("clipboardPollingTimer"))->stop();
    }

    // One copy followed by one poll run to its end, so the view model's reaction can be checked
    // right after.
    void copy(const QString& text)
    {
        clipboard->setText(text);
        test::runTask(service->_checkClipboard());
    }
};

} // namespace

class TestClipboardViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    // Runs after every test function, so services registered during one test do not reach the
    // next.
    void cleanup() { test::resetServices(); }

    void buildingItStartsMonitoringAndPollsNotify()
    {
        Rig rig;
        // A fresh view model starts unpaused, with no extraction running and no item being
        // extracted.
        QVERIFY(!rig.viewModel.isMonitoringPaused());
        QVERIFY(!rig.viewModel.isExtracting());
        QVERIFY(!rig.viewModel.extractingItemIndex());
        rig.copy(u"A"_s);
        // Building the view model registered a listener on the service, so the first capture emits
        // changed once.
        QCOMPARE(rig.changed.size(), 1);
        // The view model shows the service's own list and items.
        QCOMPARE(&rig.viewModel.clipboardItems(), &rig.service->items());
        QCOMPARE(rig.viewModel.clipboardItems().size(), 1);
        // The same text gives the same key, so the poll adds nothing and no signal is emitted.
        rig.copy(u"A"_s); // nothing new: no notification
        QCOMPARE(rig.changed.size(), 1);
    }

    void monitoringRunsOnTheTimer()
    {
        Rig rig;
        // Restarting the timer lets the service poll on its own; the spy waits up to five seconds
        // for the resulting signal.
        rig.service->findChild<QTimer*>(QStringLiteral("clipboardPollingTimer"))->start();
        rig.clipboard->setText(u"from the timer"_s);
        QVERIFY(rig.changed.wait(5000));
        QCOMPARE(rig.viewModel.clipboardItems().size(), 1);
    }

    void everyOperationNotifies()
    {
        Rig rig;
        rig.copy(u"A"_s);
        rig.copy(u"B"_s);
        rig.copy(u"C"_s);
        rig.changed.clear();

        // Each operation below emits changed exactly once, so the running count goes 2, 3, 5, 6,
        // 7, 8. Re-selecting the same index still emits.
        rig.viewModel.setSelectedClipboardItemIndex(1);
        QCOMPARE(rig.viewModel.selectedClipboardItemIndex(), std::optional<qsizetype>(1));
        QCOMPARE(rig.viewModel.selectedClipboardItem()->text(), std::optional<QString>(u"B"_s));
        rig.viewModel.setSelectedClipboardItemIndex(1); // selecting again keeps it selected
        QCOMPARE(rig.viewModel.selectedClipboardItemIndex(), std::optional<qsizetype>(1));
        QCOMPARE(rig.changed.size(), 2);

        rig.viewModel.clearSelectedClipboardItemIndex();
        QVERIFY(!rig.viewModel.selectedClipboardItemIndex());
        QVERIFY(!rig.viewModel.selectedClipboardItem());
        QCOMPARE(rig.changed.size(), 3);

        rig.viewModel.toggleMonitoring();
        QVERIFY(rig.viewModel.isMonitoringPaused());
        QVERIFY(rig.service->isPaused());
        rig.viewModel.toggleMonitoring();
        QVERIFY(!rig.viewModel.isMonitoringPaused());
        QCOMPARE(rig.changed.size(), 5);

        // The list was A, B, C. Removing C, the newest, leaves A and B and writes one empty value
        // to the clipboard.
        rig.viewModel.removeClipboardItem(2); // the newest: the clipboard is emptied
        QCOMPARE(rig.clipboard->writes(), QStringList{QString()});
        QCOMPARE(rig.viewModel.clipboardItems().size(), 2);
        QCOMPARE(rig.changed.size(), 6);

        // Items are shared: the form marks the view model's item, the service removes it.
        rig.viewModel.clipboardItems().at(0)->setIsUsed(true);
        // A is marked used and removed, leaving only B. B is no longer the newest's successor in
        // question, so the clipboard is not written again.
        rig.viewModel.removeClipboardItems();
        QCOMPARE(rig.viewModel.clipboardItems().size(), 1);
        QCOMPARE(rig.viewModel.clipboardItems().at(0)->text(), std::optional<QString>(u"B"_s));
        QCOMPARE(rig.changed.size(), 7);

        rig.viewModel.clearAllClipboardItems();
        QVERIFY(rig.viewModel.clipboardItems().isEmpty());
        // Clearing everything adds a second clipboard write, bringing the total to two.
        QCOMPARE(rig.clipboard->writes().size(), 2);
        QCOMPARE(rig.changed.size(), 8);
    }

    void pausedViewModelCapturesNothing()
    {
        Rig rig;
        // Monitoring is paused before the timer is started, so no tick can read the clipboard.
        rig.viewModel.toggleMonitoring();
        rig.service->findChild<QTimer*>(QStringLiteral("clipboardPollingTimer"))->start();
        QSignalSpy ticks(rig.service->findChild<QTimer*>(QStringLiteral("clipboardPollingTimer")), &QTimer::timeout);
        rig.clipboard->setText(u"copied while paused"_s);
        // After at least one tick, nothing was captured and no text read happened.
        QVERIFY(ticks.wait(5000));
        QVERIFY(rig.viewModel.clipboardItems().isEmpty());
        QCOMPARE(rig.clipboard->textReads(), 0);
    }

    // The selection is a position in the full list; removals neither clear nor shift it.
    void selectionIsAnIndex()
    {
        Rig rig;
        rig.copy(u"A"_s);
        rig.copy(u"B"_s);
        rig.copy(u"C"_s);
        rig.viewModel.setSelectedClipboardItemIndex(1);
        // Removing A turns the list into B, C. Index 1 stays as it was and now points at C.
        rig.viewModel.removeClipboardItem(0);
        QCOMPARE(rig.viewModel.selectedClipboardItemIndex(), std::optional<qsizetype>(1));
        QCOMPARE(rig.viewModel.selectedClipboardItem()->text(), std::optional<QString>(u"C"_s));
        // Removing C leaves only B, so index 1 is past the end and selectedClipboardItem returns
        // nothing.
        rig.viewModel.removeClipboardItem(1);
        QCOMPARE(rig.viewModel.selectedClipboardItemIndex(), std::optional<qsizetype>(1));
        QVERIFY(!rig.viewModel.selectedClipboardItem()); // past the end: no item, no crash
    }

    void isUrlItem_data()
    {
        QTest::addColumn<QString>("text"); // "<image>" for an image item
        QTest::addColumn<bool>("isUrl");
        // These rows show that a lone http or https address counts as a URL even with blanks
        // around it, while an address inside a sentence, two addresses on separate lines, an empty
        // text or an image item do not.
        QTest::newRow("product page") << u"https://shop.example.com/products/blue-chair?id=42"_s << true;
        QTest::newRow("http with blanks around") << u"  http://www.example.fr/a  "_s << true;
        QTest::newRow("plain text") << u"Blue chair"_s << false;
        QTest::newRow("link inside a sentence") << u"see https://example.com/a"_s << false;
        QTest::newRow("two lines") << u"https://example.com/a\nhttps://example.com/b"_s << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("image item") << u"<image>"_s << false;
    }

    void isUrlItem()
    {
        QFETCH(QString, text);
        QFETCH(bool, isUrl);
        // The "<image>" marker builds an image item from three bytes instead of a text item.
        const auto item
            = text == u"<image>" ? ClipboardItem::makeImage(QByteArray("png")) : ClipboardItem::makeText(text);
        QCOMPARE(ClipboardViewModel::isUrlItem(*item), isUrl);
    }

    void disposeStopsMonitoring()
    {
        Rig rig;
        // Disposing the view model stops the service's polling and its listening: a later manual
        // poll adds nothing and emits nothing.
        rig.viewModel.dispose();
        QVERIFY(!rig.service->isPolling());
        rig.copy(u"A"_s);
        QVERIFY(rig.viewModel.clipboardItems().isEmpty());
        QCOMPARE(rig.changed.size(), 0);
    }
};

QUIVERLY_TEST_MAIN(TestClipboardViewModel)

#include "tst_clipboard_view_model.moc"
