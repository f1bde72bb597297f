// The clipboard shared with other programs: under a virtual X server, xclip copies a text and then
// a PNG image, and the real clipboard service captures both.
#include "clipboard/clipboard_service.h"
#include "clipboard/qt_system_clipboard.h"
#include "test_support.h"

#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <vector>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

constexpr int kWaitMs = 15'000;
// A copy must become an item at the next poll; one poll more leaves room for a copy that lands
// just after a poll has read the clipboard.
constexpr int kMaxPollsToCapture = 2;

// The real clipboard, with its reads counted.
class CountingClipboard final : public SystemClipboard
{
public:
    QCoro::Task<std::optional<QString>> readText() override
    {
        ++textReads;
        return real.readText();
    }
    QCoro::Task<std::optional<QByteArray>> readImage() override
    {
        ++imageReads;
        return real.readImage();
    }
    void writeText(const QString& text) override { real.writeText(text); }
    std::optional<quint64> changeCount() const override { return real.changeCount(); }

    QtSystemClipboard real;
    int textReads = 0;
    int imageReads = 0;
};

// A noisy picture, so that its PNG is large enough (a few MB) to go over X in several parts.
QByteArray noisyPng()
{
    QImage image(1200, 900, QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = qRgb((x * 255) / image.width(), (y * 255) / image.height(), int(random->bounded(256)));
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

class TestClipboardE2e : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(u"xclip"_s).isEmpty(), "xclip is not installed");
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    }

    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    // xclip serves the clipboard until another program takes it; whatever is left is stopped here.
    void cleanup()
    {
        for (auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        m_processes.clear();
    }

    void capturesTextAndImageCopiedByAnotherProgram()
    {
        auto clipboard = std::make_shared<CountingClipboard>();
        QVERIFY(clipboard->changeCount()); // X11 reports changes made by other programs
        ClipboardService service(clipboard);
        auto* timer = service.findChild<QTimer*>(u"clipboardPollingTimer"_s);
        QVERIFY(timer);
        int polls = 0;
        connect(timer, &QTimer::timeout, this, [&polls] { ++polls; });
        // The poll that captures runs inside the timer's signal before the counter above sees it.
        int capturedAtPoll = -1;
        service.startClipboardCheck([&](const ClipboardService::ItemList&) { capturedAtPoll = polls + 1; });
        QSignalSpy clipboardChanged(QGuiApplication::clipboard(), &QClipboard::dataChanged);

        // A text.
        const QString text = u"Chaise bleue — 129,90 € ✓"_s;
        QProcess* copyText = startXclip({u"-selection"_s, u"clipboard"_s, u"-quiet"_s});
        copyText->write(text.toUtf8());
        copyText->closeWriteChannel();
        QVERIFY(clipboardChanged.wait(kWaitMs));
        int copiedAtPoll = polls;
        QTRY_COMPARE_WITH_TIMEOUT(service.items().size(), 1, kWaitMs);
        QVERIFY2(capturedAtPoll - copiedAtPoll <= kMaxPollsToCapture,
            qPrintable(QStringLiteral("captured %1 polls after the copy").arg(capturedAtPoll - copiedAtPoll)));
        const auto& textItem = *service.items().at(0);
        QCOMPARE(textItem.type(), ClipboardItemType::text);
        QCOMPARE(textItem.text(), std::optional<QString>(text));

        // A PNG image, offered as "image/png" only.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray png = noisyPng();
        const QString pngPath = dir.filePath(u"copied.png"_s);
        {
            QFile file(pngPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(png), png.size());
        }
        clipboardChanged.clear();
        startXclip({u"-selection"_s, u"clipboard"_s, u"-t"_s, u"image/png"_s, u"-i"_s, pngPath, u"-quiet"_s});
        QVERIFY(clipboardChanged.wait(kWaitMs));
        copiedAtPoll = polls;
        QTRY_COMPARE_WITH_TIMEOUT(service.items().size(), 2, kWaitMs);
        QVERIFY2(capturedAtPoll - copiedAtPoll <= kMaxPollsToCapture,
            qPrintable(QStringLiteral("captured %1 polls after the copy").arg(capturedAtPoll - copiedAtPoll)));
        const auto& imageItem = *service.items().at(1);
        QCOMPARE(imageItem.type(), ClipboardItemType::image);
        QVERIFY(imageItem.imageBytes());
        QCOMPARE(imageItem.imageBytes()->size(), png.size());
        QVERIFY(*imageItem.imageBytes() == png); // the PNG's own bytes, not a re-encoding
        QCOMPARE(imageItem.base64Image(), std::optional<QString>(QString::fromLatin1(png.toBase64())));

        // While nothing changes, polls do not read the clipboard again.
        const int imageReads = clipboard->imageReads;
        const int pollsBefore = polls;
        QTRY_VERIFY_WITH_TIMEOUT(polls >= pollsBefore + 2, kWaitMs);
        QCOMPARE(clipboard->imageReads, imageReads);
        QCOMPARE(service.items().size(), 2);

        // Deleting the newest item empties the clipboard for every program.
        service.removeClipboardItem(1);
        QProcess* paste = startXclip({u"-selection"_s, u"clipboard"_s, u"-o"_s});
        QSignalSpy pasted(paste, &QProcess::finished);
        QVERIFY(pasted.wait(kWaitMs)); // the event loop answers xclip's request meanwhile
        QCOMPARE(paste->exitCode(), 0);
        QCOMPARE(paste->readAllStandardOutput(), QByteArray());
        // ... and the emptied clipboard is read as an empty text.
        QTRY_COMPARE_WITH_TIMEOUT(service.items().size(), 2, kWaitMs);
        QCOMPARE(service.items().at(1)->text(), std::optional<QString>(QString()));
    }

private:
    QProcess* startXclip(const QStringList& arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProgram(u"xclip"_s);
        process->setArguments(arguments);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start();
        if (!process->waitForStarted(kWaitMs)) {
            qFatal("xclip did not start");
        }
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    std::vector<std::unique_ptr<QProcess>> m_processes;
};

QUIVERLY_TEST_MAIN(TestClipboardE2e)
#include "tst_clipboard_e2e.moc"
