// The clipboard service over an in-memory clipboard: capture, de-duplication, cap, removal,
// pause, failures, overlapping polls, and the reuse of the last read when nothing changed.
#include "clipboard/clipboard_item.h"
#include "clipboard/clipboard_service.h"
#include "fake_system_clipboard.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QTimer>

using namespace quiverly;
using test::FakeSystemClipboard;
using namespace Qt::StringLiterals;

namespace
{

// Small distinct "images": the service treats image bytes as opaque.
QByteArray imageBytes(int id)
{
    // A fixed eight-byte prefix followed by the decimal id repeated 64 times. Id 3 gives 8 + 64 =
    // 72 bytes and id 12 gives 8 + 128 = 136, so no two ids give equal bytes.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray::number(id).repeated(64);
}

// "t:<text>" for a text item, "i:<id>" for an image item made by imageBytes(id), "i:?" otherwise.
QString describe(const ClipboardItem& item)
{
    // A text item whose text is missing shows as "t:<absent>", which no expected list in these
    // tests contains.
    if (item.type() == ClipboardItemType::text) {
        return QStringLiteral("t:") + item.text().value_or(QStringLiteral("<absent>"));
    }
    // Only images built by imageBytes with an id from 0 to 99 are recognised. Any other bytes fall
    // through to "i:?".
    for (int id = 0; id < 100; ++id) {
        if (item.imageBytes() == imageBytes(id)) {
            return QStringLiteral("i:") + QString::number(id);
        }
    }
    return QStringLiteral("i:?");
}

// Bundles a fake clipboard, the service watching it and a count of listener calls. Members are
// initialized in declaration order, so the clipboard exists before the service is built from it.
struct Rig {
    std::shared_ptr<FakeSystemClipboard> clipboard = std::make_shared<FakeSystemClipboard>();
    ClipboardService service{clipboard};
    int notifications = 0;

    // By default the fake clipboard keeps a change counter and the polling timer is stopped, so
    // each test decides exactly when a poll happens.
    explicit Rig(bool countsChanges = true, bool polling = false)
    {
        clipboard->setCountsChanges(countsChanges);
        // Every listener call is counted. A failed QCOMPARE inside this lambda is recorded by
        // QTest but returns only from the listener, not from the test.
        service.startClipboardCheck([this](const ClipboardService::ItemList& items) {
            ++notifications;
            // The listener is handed the service's own list.
            QCOMPARE(&items, &service.items());
        });
        if (!polling) {
            // The timer is looked up by object name. If that name changes, pollingTimer() returns
            // nullptr and this call crashes.
            pollingTimer()->stop(); // these tests run the polls themselves
        }
    }

    // findChild returns nullptr when no child QTimer has this object name.
    QTimer* pollingTimer() { return service.findChild<QTimer*>(QStringLiteral("clipboardPollingTimer")); }

    // Runs one poll task to its end through test::runTask, so the items and counters can be
    // asserted right after.
    void check() { test::runTask(service._checkClipboard()); }

    // Renders the service's list oldest first, as capAtFiftyOnEveryPath shows by dropping t:0
    // first.
    QStringList items() const
    {
        QStringList out;
        for (const auto& item : service.items()) {
            out << describe(*item);
        }
        return out;
    }

    // A step written as in the tables: "t:A" text, "i:3" image 3, "ti:A,3" both, "none" nothing.
    void copy(const QString& step)
    {
        // "none" takes both text and image off the fake clipboard.
        if (step == u"none") {
            clipboard->setContent(std::nullopt);
        } else if (step.startsWith(u"ti:")) {
            // The part after "ti:" is split on the comma, so "ti:T,1" puts text "T" and image 1 on
            // the clipboard together.
            const QStringList parts = step.mid(3).split(u',');
            clipboard->setContent(parts.at(0), imageBytes(parts.at(1).toInt()));
        } else if (step.startsWith(u"t:")) {
            clipboard->setText(step.mid(2));
        } else {
            // Any other step is read as an image id starting after two characters, so "i:3"
            // becomes image 3. A non-numeric id gives toInt's 0.
            clipboard->setImage(imageBytes(step.mid(2).toInt()));
        }
    }
};

} // namespace

class TestClipboardService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // init runs before every test function, so the macro applies to each of them.
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    // Each of the seven rows runs twice, once per counter mode, giving fourteen rows. In every row
    // the expected notification count equals the number of distinct items, because only an added
    // item calls the listener.
    void capturesCopiedContent_data()
    {
        QTest::addColumn<bool>("countsChanges");
        QTest::addColumn<QStringList>("steps"); // each step: copy, then one poll
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("notifications");

        const struct {
            const char* name;
            QStringList steps;
            QStringList expected;
            int notifications;
        } rows[] = {
            {"A, B, A again keeps A in place", {u"t:A"_s, u"t:B"_s, u"t:A"_s}, {u"t:A"_s, u"t:B"_s}, 2},
            {"text wins over image", {u"ti:T,1"_s}, {u"t:T"_s}, 1},
            {"empty text is an item, once", {u"t:"_s, u"t:X"_s, u"t:"_s}, {u"t:"_s, u"t:X"_s}, 2},
            {"image, copied again, stays one item", {u"i:1"_s, u"t:X"_s, u"i:1"_s}, {u"i:1"_s, u"t:X"_s}, 2},
            {"two images", {u"i:1"_s, u"i:2"_s}, {u"i:1"_s, u"i:2"_s}, 2},
            {"empty clipboard adds nothing", {u"none"_s, u"t:A"_s, u"none"_s}, {u"t:A"_s}, 1},
            {"same text polled again", {u"t:A"_s, u"t:A"_s}, {u"t:A"_s}, 1},
        };
        for (bool counts : {true, false}) {
            for (const auto& row : rows) {
                // The mode is appended to the row name so the two copies of a row stay
                // distinguishable in the output.
                QTest::addRow("%s (%s)", row.name, counts ? "change counter" : "no counter")
                    << counts << row.steps << row.expected << row.notifications;
            }
        }
    }

    void capturesCopiedContent()
    {
        QFETCH(bool, countsChanges);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        QFETCH(int, notifications);

        // Each step copies and then polls twice. The second poll must add nothing whether or not
        // the fake clipboard counts changes.
        Rig rig(countsChanges);
        for (const QString& step : steps) {
            rig.copy(step);
            rig.check();
            rig.check(); // a second poll on the same content changes nothing
        }
        QCOMPARE(rig.items(), expected);
        QCOMPARE(rig.notifications, notifications);
        // Capture never marks an item used; only the product form does, as removeUsedItems shows.
        for (const auto& item : rig.service.items()) {
            QVERIFY(!item->isUsed());
        }
    }

    void firstPollCapturesWhatIsAlreadyThere()
    {
        Rig rig;
        rig.clipboard->setText(QStringLiteral("already there"));
        // No key is remembered before the first poll, so content already on the clipboard counts
        // as new.
        QVERIFY(!rig.service.lastContentHash());
        rig.check();
        QCOMPARE(rig.items(), QStringList{u"t:already there"_s});
        QVERIFY(rig.service.lastContentHash()->startsWith(u"text:"));
    }

    void contentKeys()
    {
        // Text keys depend only on the text: "a" with true and 7 equals "a" with false and 0,
        // while "b" differs.
        const auto a = ClipboardService::_createContentHash(QStringLiteral("a"), true, 7);
        QVERIFY(a.startsWith(u"text:"));
        QCOMPARE(ClipboardService::_createContentHash(QStringLiteral("a"), false, 0), a);
        QVERIFY(ClipboardService::_createContentHash(QStringLiteral("b"), false, 0) != a);
        // Even an empty text yields a text key, which is why an emptied clipboard later becomes an
        // item.
        QVERIFY(ClipboardService::_createContentHash(QStringLiteral(""), false, 0).startsWith(u"text:"));
        // With no text, the key depends on the image flag: true with 7 gives "image:7", and false
        // gives "empty" whatever the number.
        QCOMPARE(ClipboardService::_createContentHash(std::nullopt, true, 7), u"image:7"_s);
        QCOMPARE(ClipboardService::_createContentHash(std::nullopt, false, 7), u"empty"_s);
    }

    // The counter decides whether a poll reads at all; without a counter every poll reads.
    void readsOnlyAfterAChange()
    {
        // With the counter on, the first poll reads text and image once each, since the clipboard
        // holds only an image.
        Rig rig;
        rig.clipboard->setImage(imageBytes(1));
        rig.check();
        QCOMPARE(rig.clipboard->textReads(), 1);
        QCOMPARE(rig.clipboard->imageReads(), 1);
        // Five more polls with the counter unchanged read nothing, so both read counts stay at 1.
        for (int i = 0; i < 5; ++i) {
            rig.check();
        }
        QCOMPARE(rig.clipboard->textReads(), 1);
        QCOMPARE(rig.clipboard->imageReads(), 1);
        QCOMPARE(rig.items(), QStringList{u"i:1"_s});

        // The change moves the counter, so the next poll reads the text again (1 to 2) and finds a
        // new key.
        rig.clipboard->setText(QStringLiteral("A"));
        rig.check();
        QCOMPARE(rig.clipboard->textReads(), 2);
        QCOMPARE(rig.clipboard->imageReads(), 1); // a text makes the image irrelevant
        QCOMPARE(rig.items(), (QStringList{u"i:1"_s, u"t:A"_s}));

        // Without a counter each of the three polls reads the image (3 reads), but de-duplication
        // keeps a single item.
        Rig noCounter(false);
        noCounter.clipboard->setImage(imageBytes(1));
        for (int i = 0; i < 3; ++i) {
            noCounter.check();
        }
        QCOMPARE(noCounter.clipboard->imageReads(), 3);
        QCOMPARE(noCounter.items(), QStringList{u"i:1"_s});
    }

    // An image still on the clipboard whose item was deleted while not the newest comes back at
    // the next poll (its bytes match no item any more), even though nothing was copied. A text in
    // the same situation does not: its key did not change.
    void deletedNonNewestItemOnClipboard_data()
    {
        QTest::addColumn<bool>("countsChanges");
        QTest::addColumn<QString>("onClipboard");
        QTest::addColumn<QStringList>("expected");
        for (bool counts : {true, false}) {
            const char* mode = counts ? "change counter" : "no counter";
            // After the removal, "added" is the only item, so the returning image lands after it.
            QTest::addRow("image comes back (%s)", mode) << counts << u"i:1"_s << QStringList{u"t:added"_s, u"i:1"_s};
            QTest::addRow("text stays away (%s)", mode) << counts << u"t:A"_s << QStringList{u"t:added"_s};
        }
    }

    void deletedNonNewestItemOnClipboard()
    {
        QFETCH(bool, countsChanges);
        QFETCH(QString, onClipboard);
        QFETCH(QStringList, expected);

        // The capture puts the clipboard's content at index 0. The extraction path then appends
        // "added", so index 0 is no longer the newest.
        Rig rig(countsChanges);
        rig.copy(onClipboard);
        rig.check();
        // _addClipboardItem goes straight into the list without touching the clipboard or its key.
        rig.service._addClipboardItem(ClipboardItem::makeText(QStringLiteral("added")));
        rig.service.removeClipboardItem(0);
        QVERIFY(rig.clipboard->writes().isEmpty()); // not the newest: the clipboard is left alone
        // The test expects the image to be re-added and the text not. The second poll checks that
        // the outcome is stable and nothing is added twice.
        rig.check();
        QCOMPARE(rig.items(), expected);
        rig.check();
        QCOMPARE(rig.items(), expected);
    }

    void deletingNewestEmptiesTheClipboard()
    {
        // After two captures the list is t:A then i:2, and index 1 is the newest.
        Rig rig;
        rig.copy(u"t:A"_s);
        rig.check();
        rig.copy(u"i:2"_s);
        rig.check();
        rig.service.removeClipboardItem(1);
        // Removing the newest writes exactly one null QString to the clipboard.
        QCOMPARE(rig.clipboard->writes(), QStringList{QString()});
        QCOMPARE(rig.items(), QStringList{u"t:A"_s});
        // The emptied clipboard is read as an empty text, which becomes an (invisible) item.
        rig.check();
        QCOMPARE(rig.items(), (QStringList{u"t:A"_s, u"t:"_s}));

        // Indices outside 0..size-1 are ignored. Neither the list nor the write count changes.
        rig.service.removeClipboardItem(5); // out of range: nothing
        rig.service.removeClipboardItem(-1);
        QCOMPARE(rig.items().size(), 2);
        QCOMPARE(rig.clipboard->writes().size(), 1);
    }

    void clearEmptiesListAndClipboardKeepsKey()
    {
        Rig rig;
        rig.copy(u"t:A"_s);
        rig.check();
        rig.copy(u"i:1"_s);
        rig.check();
        // The key was last set by the image capture.
        const auto keyBefore = rig.service.lastContentHash();
        // Clearing empties the list and writes one empty string, but leaves the remembered key
        // alone.
        rig.service.clearClipboard();
        QVERIFY(rig.service.items().isEmpty());
        QCOMPARE(rig.clipboard->writes(), QStringList{QString()});
        QCOMPARE(rig.service.lastContentHash(), keyBefore);
        // The emptied clipboard reads as empty text, whose text key differs from the kept image
        // key, so it is captured.
        rig.check();
        QCOMPARE(rig.items(), QStringList{u"t:"_s});
    }

    void capAtFiftyOnEveryPath()
    {
        Rig rig;
        // The count check on the next line relies on kMaxItems being 50. Texts t:0 to t:49 fill
        // the list.
        for (int i = 0; i < ClipboardService::kMaxItems; ++i) {
            rig.copy(QStringLiteral("t:%1").arg(i));
            rig.check();
        }
        QCOMPARE(rig.service.items().size(), 50);

        // A fifty-first capture drops the oldest: t:0 goes, so t:1 comes first and t:50 last.
        rig.copy(u"t:50"_s);
        rig.check();
        QCOMPARE(rig.service.items().size(), 50);
        QCOMPARE(rig.items().first(), u"t:1"_s);
        QCOMPARE(rig.items().last(), u"t:50"_s);

        // An image capture obeys the same cap and drops t:1.
        rig.copy(u"i:7"_s);
        rig.check();
        QCOMPARE(rig.service.items().size(), 50);
        QCOMPARE(rig.items().first(), u"t:2"_s);
        QCOMPARE(rig.items().last(), u"i:7"_s);

        // The extraction path also trims the oldest, dropping t:2.
        rig.service._addClipboardItem(ClipboardItem::makeText(QStringLiteral("extracted")));
        QCOMPARE(rig.service.items().size(), 50);
        QCOMPARE(rig.items().first(), u"t:3"_s);
        QCOMPARE(rig.items().last(), u"t:extracted"_s);
        // The extraction path neither de-duplicates nor notifies.
        rig.service._addClipboardItem(ClipboardItem::makeText(QStringLiteral("extracted")));
        // The second extraction drops t:3 and leaves the two equal texts at positions 48 and 49.
        QCOMPARE(rig.items().mid(48), (QStringList{u"t:extracted"_s, u"t:extracted"_s}));
        // 50 + 1 + 1 = 52 notifications from the polls; neither extraction adds any.
        QCOMPARE(rig.notifications, 52);
    }

    void removeUsedItems_data()
    {
        QTest::addColumn<QString>("used"); // one letter per item, oldest first: u used, - not
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<bool>("clipboardEmptied");
        // "-u-u" marks t:1 and t:3. Since t:3 is the newest, its removal also empties the
        // clipboard.
        QTest::newRow("newest used") << u"-u-u"_s << QStringList{u"t:0"_s, u"t:2"_s} << true;
        // Only t:2, the newest, is unused, so the clipboard is not written.
        QTest::newRow("newest not used") << u"uu-"_s << QStringList{u"t:2"_s} << false;
        QTest::newRow("none used") << u"---"_s << QStringList{u"t:0"_s, u"t:1"_s, u"t:2"_s} << false;
        QTest::newRow("all used") << u"uuu"_s << QStringList{} << true;
    }

    void removeUsedItems()
    {
        QFETCH(QString, used);
        QFETCH(QStringList, remaining);
        QFETCH(bool, clipboardEmptied);

        Rig rig;
        // Copy number i puts "t:i" at index i, because the list runs oldest first.
        for (int i = 0; i < used.size(); ++i) {
            rig.copy(QStringLiteral("t:%1").arg(i));
            rig.check();
        }
        // Items are shared: marking the list's objects is what the product form does.
        for (int i = 0; i < used.size(); ++i) {
            // items() hands out the shared item objects, so these marks are what
            // removeClipboardItems reads.
            rig.service.items().at(i)->setIsUsed(used.at(i) == u'u');
        }
        rig.service.removeClipboardItems();
        QCOMPARE(rig.items(), remaining);
        // The clipboard is written once when a used item was the newest, and never otherwise.
        QCOMPARE(rig.clipboard->writes(), clipboardEmptied ? QStringList{QString()} : QStringList{});
        // One notification per copy from the capture loop.
        QCOMPARE(rig.notifications, used.size()); // removals call no listener
    }

    void pauseAndResumeOnTheTimer()
    {
        // The timer is left running here, so polls come from the timer's own ticks.
        Rig rig(true, true);
        QTimer* timer = rig.pollingTimer();
        QVERIFY(timer);
        QCOMPARE(timer->interval(), ClipboardService::kPollingIntervalMs);
        QVERIFY(rig.service.isPolling());
        QSignalSpy ticks(timer, &QTimer::timeout);

        rig.copy(u"t:A"_s);
        // Waits up to five seconds for a timer-driven poll to capture the copy.
        QTRY_COMPARE_WITH_TIMEOUT(rig.items(), QStringList{u"t:A"_s}, 5000);
        const auto keyBeforePause = rig.service.lastContentHash();

        rig.service.pauseMonitoring();
        QVERIFY(rig.service.isPaused());
        const int reads = rig.clipboard->textReads();
        rig.copy(u"t:B"_s);
        // Clearing first means the two waited ticks both fire after the pause, so at least two
        // paused ticks are observed.
        ticks.clear();
        QVERIFY(ticks.wait(5000));
        QVERIFY(ticks.wait(5000));
        // Paused ticks do not read the clipboard, and the key stays as it was before the pause.
        QCOMPARE(rig.clipboard->textReads(), reads);
        QCOMPARE(rig.items(), QStringList{u"t:A"_s});
        QCOMPARE(rig.service.lastContentHash(), keyBeforePause);
        QVERIFY(rig.service.isPolling()); // the timer keeps running

        rig.service.resumeMonitoring();
        // One tick after the resume must come before the poll can capture B, then QTRY waits for
        // it.
        ticks.clear();
        QVERIFY(ticks.wait(5000));
        QTRY_COMPARE(rig.items(), (QStringList{u"t:A"_s, u"t:B"_s}));
        // One notification for A and one for B; paused ticks added none.
        QCOMPARE(rig.notifications, 2);
    }

    void resumeWithUnchangedContentAddsNothing()
    {
        Rig rig;
        // An image is used because its bytes match an existing item even when re-read.
        rig.copy(u"i:1"_s);
        rig.check();
        rig.service.pauseMonitoring();
        rig.service.resumeMonitoring();
        // The content is the same as before the pause, so this poll adds nothing.
        rig.check();
        QCOMPARE(rig.items(), QStringList{u"i:1"_s});
        QCOMPARE(rig.notifications, 1);
    }

    // Two polls that overlap read the same content; only one item results.
    void overlappingPollsAddOnce_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("countsChanges");
        // Two contents times two counter modes give four rows.
        for (bool counts : {true, false}) {
            const char* mode = counts ? "change counter" : "no counter";
            QTest::addRow("text (%s)", mode) << u"t:A"_s << counts;
            QTest::addRow("image (%s)", mode) << u"i:1"_s << counts;
        }
    }

    void overlappingPollsAddOnce()
    {
        QFETCH(QString, content);
        QFETCH(bool, countsChanges);

        Rig rig(countsChanges);
        rig.copy(content);
        // While reads are held, each poll stops at its clipboard read.
        rig.clipboard->holdReads();
        auto first = rig.service._checkClipboard();
        auto second = rig.service._checkClipboard();
        // Both polls have reached their read before either finishes, so both see the same content.
        QCOMPARE(rig.clipboard->pendingReads(), 2);
        rig.clipboard->release();
        // The tasks finish one after the other. The second finds its content already listed and
        // neither adds nor notifies.
        test::runTask(std::move(first));
        test::runTask(std::move(second));
        QCOMPARE(rig.items(), QStringList{content});
        QCOMPARE(rig.notifications, 1);
    }

    void failedReadIsSwallowedAndRetried_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("imageReadFails");
        QTest::newRow("text read fails") << u"t:A"_s << false;
        // A failed text read stops the poll before it reaches the image.
        QTest::newRow("text read fails, image on clipboard") << u"i:1"_s << false;
        QTest::newRow("image read fails") << u"i:1"_s << true;
    }

    void failedReadIsSwallowedAndRetried()
    {
        QFETCH(QString, content);
        QFETCH(bool, imageReadFails);

        Rig rig;
        rig.copy(content);
        if (imageReadFails) {
            // Only the next read of that kind fails; later reads succeed.
            rig.clipboard->failNextImageRead();
        } else {
            rig.clipboard->failNextTextRead();
        }
        // The failure is swallowed: the poll ends without adding anything or calling the listener.
        rig.check(); // does not throw
        QVERIFY(rig.service.items().isEmpty());
        QCOMPARE(rig.notifications, 0);
        // Nothing changed on the clipboard, yet the next poll reads again.
        rig.check();
        QCOMPARE(rig.items(), QStringList{content});
        QCOMPARE(rig.notifications, 1);
    }

    void disposeStopsPollingAndListening()
    {
        Rig rig(true, true);
        rig.copy(u"t:A"_s);
        // After dispose the timer no longer runs, and a manual poll does no read at all.
        rig.service.dispose();
        QVERIFY(!rig.service.isPolling());
        rig.check();
        QCOMPARE(rig.clipboard->textReads(), 0);
        QVERIFY(rig.service.items().isEmpty());

        // A poll in flight when the service is disposed adds nothing.
        Rig inFlight;
        inFlight.copy(u"t:A"_s);
        // The read is held so that dispose happens while the poll waits on it.
        inFlight.clipboard->holdReads();
        auto poll = inFlight.service._checkClipboard();
        QCOMPARE(inFlight.clipboard->pendingReads(), 1);
        inFlight.service.dispose();
        inFlight.clipboard->release();
        // The poll resumes after dispose and must neither add an item nor call the listener.
        test::runTask(std::move(poll));
        QVERIFY(inFlight.service.items().isEmpty());
        QCOMPARE(inFlight.notifications, 0);
    }

    void serviceDestroyedDuringAReadIsSafe()
    {
        // The fake clipboard is held outside the service so it outlives the service's destruction.
        auto clipboard = std::make_shared<FakeSystemClipboard>();
        clipboard->setText(QStringLiteral("A"));
        clipboard->holdReads();
        auto service = std::make_unique<ClipboardService>(clipboard);
        int notifications = 0;
        service->startClipboardCheck([&notifications](const auto&) { ++notifications; });
        auto poll = service->_checkClipboard();
        // The service is destroyed while its poll is still waiting on the held read.
        service.reset();
        clipboard->release();
        // Resuming the orphaned poll must finish without calling the listener.
        test::runTask(std::move(poll));
        QCOMPARE(notifications, 0);
    }

    void capturedImageKeepsTheBytes()
    {
        Rig rig;
        const QByteArray bytes = imageBytes(3);
        rig.clipboard->setImage(bytes);
        rig.check();
        QCOMPARE(rig.service.items().size(), 1);
        // The one item is the captured image.
        const ClipboardItem& item = *rig.service.items().first();
        QCOMPARE(item.type(), ClipboardItemType::image);
        // An image item carries no text at all, not even an empty one.
        QVERIFY(!item.text());
        QCOMPARE(item.imageBytes(), std::optional<QByteArray>(bytes));
        // The stored byte array's capacity equals its size: 72 bytes for id 3.
        QCOMPARE(item.imageBytes()->capacity(), bytes.size()); // no spare room kept for long
        // base64Image is the Latin-1 form of the bytes' base64, 96 characters for 72 bytes.
        QCOMPARE(item.base64Image(), std::optional<QString>(QString::fromLatin1(bytes.toBase64())));
    }
};

QUIVERLY_TEST_CORE_MAIN(TestClipboardService)

#include "tst_clipboard_service.moc"
