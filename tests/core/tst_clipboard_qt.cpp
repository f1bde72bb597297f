// The Qt clipboard adapter, on the in-process clipboard of the offscreen platform. The clipboard
// shared with other programs is covered by the end-to-end test under a virtual X server.
#include "clipboard/concealed_offer.h"
#include "clipboard/qt_system_clipboard.h"
#include "test_support.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPainter>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

// Encodes the image into memory in the given format through a QBuffer.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A 40 by 30 white image with a red rectangle, in RGB32 so it compares equal after a lossless
// round trip.
QImage sampleImage()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(5, 5, 20, 10, Qt::red);
    return image;
}

} // namespace

class TestQtSystemClipboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    // Clears the in-process clipboard so no content carries over into the next test.
    void cleanup() { QGuiApplication::clipboard()->clear(); }

    // In these rows, only the listed X11, Wayland, Windows and offscreen plugin names report
    // outside changes. The names cocoa and eglfs do not.
    void platformsThatReportOutsideChanges_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("reports");
        QTest::newRow("X11") << u"xcb"_s << true;
        QTest::newRow("Wayland") << u"wayland"_s << true;
        QTest::newRow("Wayland EGL") << u"wayland-egl"_s << true;
        QTest::newRow("Windows") << u"windows"_s << true;
        QTest::newRow("offscreen") << u"offscreen"_s << true;
        QTest::newRow("macOS") << u"cocoa"_s << false;
        QTest::newRow("unknown") << u"eglfs"_s << false;
    }

    void platformsThatReportOutsideChanges()
    {
        QFETCH(QString, platform);
        QFETCH(bool, reports);
        QCOMPARE(QtSystemClipboard::platformReportsOutsideChanges(platform), reports);
    }

    // The marks password managers put on what they copy, as each platform shows their formats.
    void concealedMarks_data()
    {
        QTest::addColumn<QStringList>("formats");
        QTest::addColumn<QByteArray>("markValue");
        QTest::addColumn<bool>("concealed");
        // Plain text formats come with most rows, so the check must rely on the mark alone.
        const QStringList text{u"text/plain"_s, u"text/plain;charset=utf-8"_s};
        QTest::newRow("plain text") << text << QByteArray() << false;
        // The KDE hint is concealed only when its value is "secret", and a trailing newline is
        // tolerated. Any other value such as "public" is not.
        QTest::newRow("kde secret") << text + QStringList{u"x-kde-passwordManagerHint"_s} << QByteArray("secret")
                                    << true;
        QTest::newRow("kde secret with newline")
            << QStringList{u"x-kde-passwordManagerHint"_s} << QByteArray("secret\n") << true;
        QTest::newRow("kde other hint") << text + QStringList{u"x-kde-passwordManagerHint"_s} << QByteArray("public")
                                        << false;
        // The two Apple pasteboard types conceal by their presence alone, whatever their value.
        QTest::newRow("mac concealed") << text + QStringList{u"org.nspasteboard.ConcealedType"_s} << QByteArray()
                                       << true;
        QTest::newRow("mac transient")
            << QStringList{u"application/x-qt-mime-type-name;value=\"org.nspasteboard.TransientType\""_s}
            << QByteArray() << true;
        QTest::newRow("windows exclude") << text
                + QStringList{u"application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\""_s}
                                         << QByteArray() << true;
        // The Windows history format conceals when its four bytes are all zero. When the first
        // byte is 1, the content is allowed.
        QTest::newRow("windows no history")
            << text + QStringList{u"application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\""_s}
            << QByteArray(4, '\0') << true;
        QTest::newRow("windows history allowed")
            << text + QStringList{u"application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\""_s}
            << QByteArray("\x01\0\0\0", 4) << false;
    }

    void concealedMarks()
    {
        QFETCH(QStringList, formats);
        QFETCH(QByteArray, markValue);
        QFETCH(bool, concealed);
        QStringList asked;
        // The reader callback records each format it is asked for and returns the row's mark value
        // for every one.
        const bool result = isConcealedOffer(formats, [&](const QString& format) {
            asked.append(format);
            return markValue;
        });
        QCOMPARE(result, concealed);
        for (const QString& format : asked) {
            QVERIFY2(!format.startsWith(u"text/"), "the content itself was read"); // only marks are read
        }
    }

    void textReadAndWrite()
    {
        QtSystemClipboard clipboard;
        auto* qt = QGuiApplication::clipboard();
        const auto before = clipboard.changeCount();
        // changeCount must have a value before anything is read.
        QVERIFY(before);

        qt->setText(u"héllo ✓"_s);
        QCOMPARE(test::runTask(clipboard.readText()), std::optional<QString>(u"héllo ✓"_s));
        QVERIFY(!test::runTask(clipboard.readImage()));
        // Setting text through Qt must raise the change count.
        QVERIFY(*clipboard.changeCount() > *before);

        // Only plain text is text: HTML alone is not.
        auto* html = new QMimeData;
        html->setHtml(u"<img src=\"x.png\">"_s);
        qt->setMimeData(html);
        QVERIFY(!test::runTask(clipboard.readText()));

        const auto beforeWrite = *clipboard.changeCount();
        // Writing an empty string is a write too: it raises the count, and it reads back as a
        // present, empty text rather than as absent.
        clipboard.writeText(QStringLiteral(""));
        QVERIFY(*clipboard.changeCount() > beforeWrite);
        QCOMPARE(test::runTask(clipboard.readText()), std::optional<QString>(QString()));
        QVERIFY(test::runTask(clipboard.readText())->isEmpty());

        // After clearing, text is absent, not empty.
        qt->clear();
        QVERIFY(!test::runTask(clipboard.readText()));
    }

    // Encoded images come back byte for byte; anything else is encoded as PNG.
    void imageRead_data()
    {
        QTest::addColumn<QString>("offered"); // "image/png", "image/jpeg" or "qimage"
        QTest::newRow("PNG bytes") << u"image/png"_s;
        QTest::newRow("JPEG bytes") << u"image/jpeg"_s;
        QTest::newRow("decoded image") << u"qimage"_s;
    }

    void imageRead()
    {
        QFETCH(QString, offered);
        QtSystemClipboard clipboard;
        const QImage image = sampleImage();
        QByteArray expected;
        auto* mime = new QMimeData;
        // For a decoded image, expected stays empty, which tells the checks below to test the PNG
        // re-encoding instead of exact bytes.
        if (offered == u"qimage") {
            mime->setImageData(image);
        } else {
            // JPEG bytes are compared as they were offered, so the lossy encoding never affects
            // the result.
            expected = encoded(image, offered == u"image/png" ? "PNG" : "JPG");
            mime->setData(offered, expected);
        }
        QGuiApplication::clipboard()->setMimeData(mime);

        const auto bytes = test::runTask(clipboard.readImage());
        QVERIFY(bytes);
        if (!expected.isEmpty()) {
            QCOMPARE(*bytes, expected);
        } else {
            QVERIFY(bytes->startsWith("\x89PNG"));
            // Decodes the PNG and converts it back to RGB32, which must give back the original
            // pixels.
            QCOMPARE(QImage::fromData(*bytes).convertToFormat(QImage::Format_RGB32), image);
        }
        // An image alone yields no text.
        QVERIFY(!test::runTask(clipboard.readText()));
    }
};

QUIVERLY_TEST_MAIN(TestQtSystemClipboard)

#include "tst_clipboard_qt.moc"
