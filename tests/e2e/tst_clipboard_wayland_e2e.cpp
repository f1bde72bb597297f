// The clipboard seen in the background on Wayland: a headless wlroots compositor (sway) runs as an
// unprivileged user; other programs copy a text and a picture (wl-copy) and a text marked the way
// password managers mark a password; Quiverly's clipboard service, with no window at all (so never
// focused), watches through data-control: the first two become items, the marked one does not.
#include "clipboard/clipboard_service.h"
#include "clipboard/data_control_clipboard.h"
#include "test_support.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

constexpr int kWaitMs = 20'000;
// Polls that must pass after the marked copy before the test believes nothing was captured.
constexpr int kPollsToWatch = 3;
// The unprivileged user the compositor and the copying programs run as (sway refuses root).
constexpr uid_t kNobody = 65534;

// A noisy picture: its PNG (about a megabyte) comes through the pipe in many parts.
QByteArray noisyPng()
{
    QImage image(640, 480, QImage::Format_RGB32);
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

class TestClipboardWaylandE2e : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_sway = QStandardPaths::findExecutable(u"sway"_s);
        m_wlCopy = QStandardPaths::findExecutable(u"wl-copy"_s);
        if (m_sway.isEmpty() || m_wlCopy.isEmpty()) {
            QSKIP("sway or wl-copy is not installed (sway, wl-clipboard: scripts/install-deps)");
        }
        m_asRoot = ::geteuid() == 0;
        if (m_asRoot) {
            m_setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
            QVERIFY2(!m_setpriv.isEmpty(), "setpriv (util-linux) runs the compositor as an unprivileged user");
        }
        startCompositor();
    }

    void cleanupTestCase()
    {
        for (auto& process : m_copies) {
            stop(*process);
        }
        m_copies.clear();
        if (m_compositor) {
            stop(*m_compositor);
        }
    }

    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void backgroundCopiesAreCapturedConcealedOneSkipped()
    {
        std::shared_ptr<DataControlClipboard> clipboard = DataControlClipboard::create(m_socket);
        QVERIFY2(clipboard, "sway offers data-control");
        // Debian 12's sway (wlroots 0.15) has the wlr protocol only; newer ones have both.
        QVERIFY(clipboard->protocol() == DataControlClipboard::Protocol::wlr
            || clipboard->protocol() == DataControlClipboard::Protocol::ext);
        QSignalSpy offers(clipboard.get(), &DataControlClipboard::selectionChanged);

        auto service = std::make_unique<ClipboardService>(clipboard);
        auto* timer = service->findChild<QTimer*>(u"clipboardPollingTimer"_s);
        QVERIFY(timer);
        timer->setInterval(ClipboardService::kPollingIntervalMs / 4);
        int polls = 0;
        connect(timer, &QTimer::timeout, this, [&polls] { ++polls; });
        int notifications = 0;
        service->startClipboardCheck([&notifications](const ClipboardService::ItemList&) { ++notifications; });

        // A text copied in another program.
        const QString text = u"https://shop.example/p/42?colour=vert-émeraude"_s;
        copy({text}, {});
        QTRY_COMPARE_WITH_TIMEOUT(service->items().size(), 1, kWaitMs);
        QCOMPARE(service->items().at(0)->type(), ClipboardItemType::text);
        QCOMPARE(service->items().at(0)->text(), std::optional<QString>(text));
        const quint64 afterText = clipboard->changeCount().value_or(0);
        QVERIFY(afterText >= 1);

        // A picture, bit for bit.
        const QByteArray png = noisyPng();
        copy({u"--type"_s, u"image/png"_s}, png);
        QTRY_COMPARE_WITH_TIMEOUT(service->items().size(), 2, kWaitMs);
        QCOMPARE(service->items().at(1)->type(), ClipboardItemType::image);
        QCOMPARE(service->items().at(1)->imageBytes(), std::optional<QByteArray>(png));
        QVERIFY(clipboard->changeCount().value_or(0) > afterText);

        // A password manager's copy: the mark is seen, the text never becomes an item.
        const QString secret = u"hunter2-Ω-secret"_s;
        offers.clear();
        offerConcealed(secret);
        QTRY_VERIFY_WITH_TIMEOUT(clipboard->formats().contains(u"x-kde-passwordManagerHint"_s), kWaitMs);
        const int pollsAtCopy = polls;
        QTRY_VERIFY_WITH_TIMEOUT(polls >= pollsAtCopy + kPollsToWatch, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(service->lastContentHash(), std::optional<QString>(u"concealed"_s), kWaitMs);
        QCOMPARE(service->items().size(), 2);
        QCOMPARE(notifications, 2);
        QVERIFY(offers.size() >= 1);

        // Gone before the compositor is stopped.
        service.reset();
        clipboard.reset();
    }

private:
    QProcessEnvironment clientEnvironment() const
    {
        QProcessEnvironment environment;
        environment.insert(u"PATH"_s, qEnvironmentVariable("PATH", u"/usr/bin:/bin"_s));
        environment.insert(u"HOME"_s, m_runtime->path());
        environment.insert(u"XDG_RUNTIME_DIR"_s, m_runtime->path());
        environment.insert(u"LANG"_s, u"C.UTF-8"_s);
        return environment;
    }

    // `program arguments...` as the unprivileged user (as this user when the test does not run as root).
    void startAsUser(QProcess& process, const QString& program, const QStringList& arguments) const
    {
        if (m_asRoot) {
            process.setProgram(m_setpriv);
            process.setArguments(QStringList{u"--reuid=%1"_s.arg(kNobody), u"--regid=%1"_s.arg(kNobody),
                                     u"--clear-groups"_s, u"--"_s, program}
                + arguments);
        } else {
            process.setProgram(program);
            process.setArguments(arguments);
        }
        process.start();
    }

    void startCompositor()
    {
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid());
        const QByteArray runtime = QFile::encodeName(m_runtime->path());
        QCOMPARE(::chmod(runtime.constData(), 0700), 0);
        if (m_asRoot) {
            QCOMPARE(::chown(runtime.constData(), kNobody, kNobody), 0);
        }
        // No bar, no wallpaper, nothing started: the compositor only.
        const QString config = m_runtime->filePath(u"sway.config"_s);
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# headless compositor for the clipboard test\nxwayland disable\n");
        file.close();
        if (m_asRoot) {
            QCOMPARE(::chown(QFile::encodeName(config).constData(), kNobody, kNobody), 0);
        }

        QFileSystemWatcher watcher({m_runtime->path()});
        QSignalSpy changed(&watcher, &QFileSystemWatcher::directoryChanged);
        m_compositor = std::make_unique<QProcess>();
        QProcessEnvironment environment = clientEnvironment();
        environment.insert(u"WLR_BACKENDS"_s, u"headless"_s);
        environment.insert(u"WLR_RENDERER"_s, u"pixman"_s);
        environment.insert(u"WLR_LIBINPUT_NO_DEVICES"_s, u"1"_s);
        m_compositor->setProcessEnvironment(environment);
        // Its log (which names what a headless machine lacks) stays beside its socket.
        m_compositor->setStandardOutputFile(QProcess::nullDevice());
        m_compositor->setStandardErrorFile(m_runtime->filePath(u"sway.log"_s));
        startAsUser(*m_compositor, m_sway, {u"-c"_s, config});
        QVERIFY(m_compositor->waitForStarted(kWaitMs));
        // The socket appears when the compositor listens ("wayland-N" beside its ".lock").
        for (;;) {
            const QStringList sockets = QDir(m_runtime->path())
                                            .entryList({u"wayland-*"_s}, QDir::System | QDir::Files)
                                            .filter(QRegularExpression(u"^wayland-\\d+$"_s));
            if (!sockets.isEmpty()) {
                m_displayName = sockets.first();
                break;
            }
            QVERIFY2(m_compositor->state() == QProcess::Running, "sway ended before it listened");
            QVERIFY2(changed.wait(kWaitMs), "sway did not make its socket");
        }
        m_socket = m_runtime->filePath(m_displayName);
        // The compositor answers once its loop runs: a client that waits for it tells when.
        QProcess probe;
        QProcessEnvironment probeEnvironment = clientEnvironment();
        probeEnvironment.insert(u"WAYLAND_DISPLAY"_s, m_displayName);
        probe.setProcessEnvironment(probeEnvironment);
        startAsUser(probe, m_wlCopy, {u"--clear"_s});
        QVERIFY(probe.waitForFinished(kWaitMs));
        QCOMPARE(probe.exitCode(), 0);
    }

    // wl-copy ARGUMENTS [TEXT], with `input` on its standard input when not empty.
    void copy(const QStringList& arguments, const QByteArray& input)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = clientEnvironment();
        environment.insert(u"WAYLAND_DISPLAY"_s, m_displayName);
        process->setProcessEnvironment(environment);
        startAsUser(*process, m_wlCopy, QStringList{u"--foreground"_s} + arguments);
        QVERIFY(process->waitForStarted(kWaitMs));
        if (!input.isEmpty()) {
            process->write(input);
        }
        process->closeWriteChannel();
        m_copies.push_back(std::move(process));
    }

    void offerConcealed(const QString& text)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = clientEnvironment();
        environment.insert(u"WAYLAND_DISPLAY"_s, m_displayName);
        process->setProcessEnvironment(environment);
        startAsUser(*process, QStringLiteral(QUIVERLY_WAYLAND_OFFER), {text});
        QVERIFY(process->waitForStarted(kWaitMs));
        QVERIFY(process->waitForReadyRead(kWaitMs));
        QCOMPARE(process->readLine().trimmed(), QByteArray("ready"));
        m_copies.push_back(std::move(process));
    }

    static void stop(QProcess& process)
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(kWaitMs)) {
                process.kill();
                process.waitForFinished(kWaitMs);
            }
        }
    }

    QString m_sway;
    QString m_wlCopy;
    QString m_setpriv;
    bool m_asRoot = false;
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<QProcess> m_compositor;
    QString m_displayName;
    QString m_socket;
    std::vector<std::unique_ptr<QProcess>> m_copies;
};

QUIVERLY_TEST_MAIN(TestClipboardWaylandE2e)
#include "tst_clipboard_wayland_e2e.moc"
