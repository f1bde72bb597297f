// How the clipboard is watched on each kind of session, and the bounded read of a copy offered by
// another program on Wayland.
#include "clipboard/clipboard_mode.h"
#include "test_support.h"

#ifdef QUIVERLY_WAYLAND_DATA_CONTROL
#include "clipboard/pipe_read.h"

#include <QSignalSpy>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace quiverly;
using namespace Qt::StringLiterals;

// Needed so ClipboardMode can be used as a QTest data column.
Q_DECLARE_METATYPE(quiverly::ClipboardMode)

class TestClipboardMode : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A writer whose reader gave up gets EPIPE rather than the end of the test.
        std::signal(SIGPIPE, SIG_IGN);
    }

    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    // In these rows, ext data-control wins over wlr, and any data-control wins over XWayland.
    // Without data-control, an X display gives XWayland. A forced wayland platform ignores the X
    // display, and a forced xcb platform (or xcb listed first) needs an X display, falling back to
    // focus-only without one.
    void modeOfTheSession_data()
    {
        QTest::addColumn<bool>("wayland");
        QTest::addColumn<bool>("x11");
        QTest::addColumn<bool>("ext");
        QTest::addColumn<bool>("wlr");
        QTest::addColumn<QString>("forced");
        QTest::addColumn<ClipboardMode>("mode");
        QTest::addColumn<QString>("name");

        QTest::newRow("X11 session") << false << true << false << false << QString() << ClipboardMode::x11 << u"X11"_s;
        QTest::newRow("Wayland with both data-controls: ext")
            << true << true << true << true << QString() << ClipboardMode::dataControlExt
            << u"data-control (ext-data-control-v1)"_s;
        QTest::newRow("Wayland with ext data-control, no XWayland")
            << true << false << true << false << QString() << ClipboardMode::dataControlExt
            << u"data-control (ext-data-control-v1)"_s;
        QTest::newRow("Wayland with wlr data-control only")
            << true << true << false << true << QString() << ClipboardMode::dataControlWlr
            << u"data-control (wlr-data-control-unstable-v1)"_s;
        QTest::newRow("Wayland without data-control, with XWayland")
            << true << true << false << false << QString() << ClipboardMode::xwayland << u"X11 (XWayland)"_s;
        QTest::newRow("Wayland alone") << true << false << false << false << QString() << ClipboardMode::focusOnly
                                       << u"focus only"_s;
        QTest::newRow("QT_QPA_PLATFORM=wayland forced, XWayland there")
            << true << true << false << false << u"wayland"_s << ClipboardMode::focusOnly << u"focus only"_s;
        QTest::newRow("QT_QPA_PLATFORM=xcb forced")
            << true << true << false << false << u"xcb"_s << ClipboardMode::xwayland << u"X11 (XWayland)"_s;
        QTest::newRow("QT_QPA_PLATFORM=xcb;wayland forced")
            << true << true << false << false << u"xcb;wayland"_s << ClipboardMode::xwayland << u"X11 (XWayland)"_s;
        QTest::newRow("QT_QPA_PLATFORM=xcb forced, no XWayland")
            << true << false << false << false << u"xcb"_s << ClipboardMode::focusOnly << u"focus only"_s;
        // Data-control watches the compositor whichever plugin draws the window.
        QTest::newRow("QT_QPA_PLATFORM=wayland forced, wlr data-control")
            << true << true << false << true << u"wayland"_s << ClipboardMode::dataControlWlr
            << u"data-control (wlr-data-control-unstable-v1)"_s;
    }

    void modeOfTheSession()
    {
        QFETCH(bool, wayland);
        QFETCH(bool, x11);
        QFETCH(bool, ext);
        QFETCH(bool, wlr);
        QFETCH(QString, forced);
        QFETCH(ClipboardMode, mode);
        QFETCH(QString, name);

        // Each environment flag is set from its row, and the forced platform string is passed
        // exactly as given.
        ClipboardEnvironment environment;
        environment.waylandDisplay = wayland;
        environment.x11Display = x11;
        environment.extDataControl = ext;
        environment.wlrDataControl = wlr;
        environment.forcedPlatform = forced;
        QCOMPARE(chooseClipboardMode(environment), mode);
        QCOMPARE(clipboardModeName(mode), name);
        // Every mode except focus-only is expected to see copies made while the window is in the
        // background.
        QCOMPARE(seesBackgroundCopies(mode), mode != ClipboardMode::focusOnly);
    }

#ifdef QUIVERLY_WAYLAND_DATA_CONTROL
    // What another program sends is read to its end in parts, without blocking; a copy over the
    // size bound or a sender that stops sending is a failure, never a hang or a truncated item.
    void pipeRead_data()
    {
        QTest::addColumn<qsizetype>("sent");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<qsizetype>("maxBytes");
        QTest::addColumn<bool>("succeeds");

        // Zero bytes followed by a close must finish as an empty success, not as an error.
        QTest::newRow("empty") << qsizetype(0) << true << qsizetype(16) << true;
        // The bound is inclusive: 16 bytes pass a bound of 16, while 17 bytes fail.
        QTest::newRow("exactly the bound") << qsizetype(16) << true << qsizetype(16) << true;
        QTest::newRow("one byte over the bound") << qsizetype(17) << true << qsizetype(16) << false;
        // A million bytes is more than the pipe holds at once, so the reader has to collect it
        // over many wakeups.
        QTest::newRow("in many parts") << qsizetype(1'000'000) << true << qsizetype(2'000'000) << true;
        // Ten bytes arrive, but the end never comes, so only the 200 ms limit given below can
        // finish the read.
        QTest::newRow("sender stops without closing") << qsizetype(10) << false << qsizetype(16) << false;
    }

    void pipeRead()
    {
        QFETCH(qsizetype, sent);
        QFETCH(bool, closes);
        QFETCH(qsizetype, maxBytes);
        QFETCH(bool, succeeds);

        int fds[2];
        // Both ends are non-blocking, so neither the writer nor the reader can stall the event
        // loop that runs them both.
        QCOMPARE(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        PipeRead read(fds[0], maxBytes, std::chrono::milliseconds(200));
        QSignalSpy finished(&read, &PipeRead::finished);

        // Repeats a..z, so lost, repeated or reordered parts show up in the comparison.
        QByteArray bytes(sent, '\0');
        for (qsizetype i = 0; i < sent; ++i) {
            bytes[i] = char('a' + i % 26);
        }
        // The writer is the event loop too: it sends what the pipe takes whenever it has room.
        qsizetype written = 0;
        // Writes until everything is sent or the pipe takes no more. A full pipe makes write
        // return -1, and the notifier calls again when there is room.
        auto writeMore = [&] {
            while (written < bytes.size()) {
                const ssize_t count = ::write(fds[1], bytes.constData() + written, size_t(bytes.size() - written));
                // Covers a full pipe, and also a reader that has stopped, which yields EPIPE
                // because SIGPIPE is ignored.
                if (count <= 0) {
                    return;
                }
                written += count;
            }
        };
        QSocketNotifier writable(fds[1], QSocketNotifier::Write);
        connect(&writable, &QSocketNotifier::activated, this, [&] {
            writeMore();
            // Stops writing once everything is sent or the reader has finished, for example over
            // the bound. Closes the write end only in rows that close, and marks it -1 so the
            // final cleanup does not close it again.
            if (written == bytes.size() || read.isFinished()) {
                writable.setEnabled(false);
                if (closes && fds[1] >= 0) {
                    ::close(fds[1]);
                    fds[1] = -1;
                }
            }
        });
        QVERIFY(finished.wait(test::kDefaultTaskTimeoutMs));
        // finished fires exactly once, whichever way the read ends.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(read.result().has_value(), succeeds);
        if (succeeds) {
            QCOMPARE(*read.result(), bytes);
        } else {
            // A failed read gives no bytes and leaves a message in error().
            QVERIFY(!read.error().isEmpty());
        }
        // Closes the write end in rows that never closed it.
        if (fds[1] >= 0) {
            ::close(fds[1]);
        }
    }

    void pipeReadAbortedFinishesOnce()
    {
        int fds[2];
        QCOMPARE(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        // With a 60 000 ms limit, only the abort can end this read within the test.
        auto read = std::make_unique<PipeRead>(fds[0], 16, std::chrono::milliseconds(60'000));
        QSignalSpy finished(read.get(), &PipeRead::finished);
        // A second abort and destroying the reader must not emit finished again.
        read->abort();
        read->abort();
        read.reset();
        QCOMPARE(finished.size(), 1);
        ::close(fds[1]);
    }
#endif
};

QUIVERLY_TEST_MAIN(TestClipboardMode)
#include "tst_clipboard_mode.moc"
