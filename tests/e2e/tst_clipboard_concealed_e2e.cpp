// Concealed clipboard items: under a virtual X server another program copies a text marked the
// way password managers mark a password, and the clipboard service neither captures it nor reads
// its content; the same text copied without the mark is captured.
#include "clipboard/clipboard_service.h"
#include "clipboard/qt_system_clipboard.h"
#include "test_support.h"

#include <QClipboard>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include <memory>
#include <vector>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

constexpr int kWaitMs = 15'000;
// Polls that must pass after the concealed copy before the test believes nothing was captured.
constexpr int kPollsToWatch = 3;

// The real clipboard, with its content reads counted.
class CountingClipboard final : public SystemClipboard
{
public:
    QCoro::Task<std::optional<QString>> readText() override
    {
        ++contentReads;
        return real.readText();
    }
    QCoro::Task<std::optional<QByteArray>> readImage() override
    {
        ++contentReads;
        return real.readImage();
    }
    QCoro::Task<bool> isConcealed() override { return real.isConcealed(); }
    void writeText(const QString& text) override { real.writeText(text); }
    std::optional<quint64> changeCount() const override { return real.changeCount(); }

    QtSystemClipboard real;
    int contentReads = 0;
};

} // namespace

class TestClipboardConcealedE2e : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), u"xcb"_s); }

    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void cleanup()
    {
        for (auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(kWaitMs);
            }
        }
        m_processes.clear();
    }

    void concealedOfferIsSkippedPlainOneCaptured()
    {
        auto clipboard = std::make_shared<CountingClipboard>();
        ClipboardService service(clipboard);
        auto* timer = service.findChild<QTimer*>(u"clipboardPollingTimer"_s);
        QVERIFY(timer);
        timer->setInterval(ClipboardService::kPollingIntervalMs / 4);
        int polls = 0;
        connect(timer, &QTimer::timeout, this, [&polls] { ++polls; });
        int notifications = 0;
        service.startClipboardCheck([&notifications](const ClipboardService::ItemList&) { ++notifications; });
        QSignalSpy clipboardChanged(QGuiApplication::clipboard(), &QClipboard::dataChanged);

        const QString secret = u"hunter2-Ω-secret"_s;
        offer(secret, true);
        QVERIFY(clipboardChanged.wait(kWaitMs));
        const int pollsAtCopy = polls;
        QTRY_VERIFY_WITH_TIMEOUT(polls >= pollsAtCopy + kPollsToWatch, kWaitMs);
        QCOMPARE(service.items().size(), 0);
        QCOMPARE(notifications, 0);
        QCOMPARE(clipboard->contentReads, 0); // only the format list and the mark were looked at
        QVERIFY(service.lastContentHash() != ClipboardService::_createContentHash(secret, false, 0));

        clipboardChanged.clear();
        offer(secret, false);
        QVERIFY(clipboardChanged.wait(kWaitMs));
        QTRY_COMPARE_WITH_TIMEOUT(service.items().size(), 1, kWaitMs);
        QCOMPARE(service.items().at(0)->text(), std::optional<QString>(secret));
        QCOMPARE(notifications, 1);
    }

private:
    void offer(const QString& text, bool concealed)
    {
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral(QUIVERLY_CLIPBOARD_OFFER));
        QStringList arguments{text};
        if (concealed) {
            arguments.append(u"--concealed"_s);
        }
        process->setArguments(arguments);
        process->start();
        QVERIFY(process->waitForStarted(kWaitMs));
        QVERIFY(process->waitForReadyRead(kWaitMs));
        QCOMPARE(process->readLine().trimmed(), QByteArray("ready"));
        m_processes.push_back(std::move(process));
    }

    std::vector<std::unique_ptr<QProcess>> m_processes;
};

QUIVERLY_TEST_MAIN(TestClipboardConcealedE2e)
#include "tst_clipboard_concealed_e2e.moc"
