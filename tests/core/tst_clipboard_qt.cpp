// The Qt clipboard adapter, on the in-process clipboard of the offscreen platform. The clipboard
// shared with other programs is covered by the end-to-end test under a virtual X server.
#include "clipboard/qt_system_clipboard.h"
#include "test_support.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPainter>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace {

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage sampleImage()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(5, 5, 20, 10, Qt::red);
    return image;
}

} // namespace

class TestQtSystemClipboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }
    void cleanup() { QGuiApplication::clipboard()->clear(); }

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

    void textReadAndWrite()
    {
        QtSystemClipboard clipboard;
        auto* qt = QGuiApplication::clipboard();
        const auto before = clipboard.changeCount();
        QVERIFY(before);

        qt->setText(u"héllo ✓"_s);
        QCOMPARE(test::runTask(clipboard.readText()), std::optional<QString>(u"héllo ✓"_s));
        QVERIFY(!test::runTask(clipboard.readImage()));
        QVERIFY(*clipboard.changeCount() > *before);

        // Only plain text is text: HTML alone is not.
        auto* html = new QMimeData;
        html->setHtml(u"<img src=\"x.png\">"_s);
        qt->setMimeData(html);
        QVERIFY(!test::runTask(clipboard.readText()));

        const auto beforeWrite = *clipboard.changeCount();
        clipboard.writeText(QStringLiteral(""));
        QVERIFY(*clipboard.changeCount() > beforeWrite);
        QCOMPARE(test::runTask(clipboard.readText()), std::optional<QString>(QString()));
        QVERIFY(test::runTask(clipboard.readText())->isEmpty());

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
        if (offered == u"qimage") {
            mime->setImageData(image);
        } else {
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
            QCOMPARE(QImage::fromData(*bytes).convertToFormat(QImage::Format_RGB32), image);
        }
        QVERIFY(!test::runTask(clipboard.readText()));
    }
};

QUIVERLY_TEST_MAIN(TestQtSystemClipboard)

#include "tst_clipboard_qt.moc"
