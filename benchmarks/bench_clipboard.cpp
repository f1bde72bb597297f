// Clipboard polling with a 3000x2000 photo (about 10 MB as PNG) on the clipboard: a poll when
// nothing changed, the poll that captures the photo, and the memory an image item holds, against
// the naive poll (QClipboard::image(), PNG, Base64) and a raw read of the bytes plus one hash.
//
// Under an X server (e.g. `xvfb-run -a bench_clipboard`) the photo is offered by xclip, another
// process, as "image/png": every read really crosses the X server. Without one (the offscreen
// platform) the clipboard is the process's own and reads cost next to nothing; only the hashing
// and the naive encoding are then measured.
#include "clipboard/clipboard_item.h"
#include "clipboard/clipboard_service.h"
#include "clipboard/qt_system_clipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <memory>

using namespace quiverly;

namespace
{

constexpr int kPhotoWidth = 3000;
constexpr int kPhotoHeight = 2000;
constexpr int kNoiseAmplitude = 16; // makes the PNG about 10 MB, like a real photo
constexpr int kOwnerWaitMs = 20'000;

struct Setup {
    QByteArray png;
    QImage photo;
    bool external = false; // offered by xclip through the X server
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QProcess> owner;
};

Setup* g_setup = nullptr;

QImage makePhoto()
{
    QImage image(kPhotoWidth, kPhotoHeight, QImage::Format_RGB32);
    QRandomGenerator random(42);
    for (int y = 0; y < kPhotoHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < kPhotoWidth; ++x) {
            const quint32 n = random.generate();
            const int r = int(128 + 100 * std::sin(x / 300.0) * std::cos(y / 250.0)) + int(n % kNoiseAmplitude);
            const int g = int(128 + 90 * std::sin((x + y) / 400.0)) + int((n >> 8) % kNoiseAmplitude);
            const int b = int(110 + 80 * std::cos(y / 180.0)) + int((n >> 16) % kNoiseAmplitude);
            line[x] = qRgb(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
        }
    }
    return image;
}

QByteArray encodePng(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

bool waitForClipboardChange()
{
    QEventLoop loop;
    bool changed = false;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &loop, [&] {
        changed = true;
        loop.quit();
    });
    QTimer::singleShot(kOwnerWaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return changed;
}

bool setUp(Setup& setup)
{
    setup.photo = makePhoto();
    setup.png = encodePng(setup.photo);
    const bool x11 = QGuiApplication::platformName() == u"xcb";
    if (x11 && !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
        setup.dir = std::make_unique<QTemporaryDir>();
        const QString path = setup.dir->filePath(QStringLiteral("photo.png"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(setup.png) != setup.png.size()) {
            return false;
        }
        file.close();
        setup.owner = std::make_unique<QProcess>();
        setup.owner->start(QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                QStringLiteral("image/png"), QStringLiteral("-i"), path, QStringLiteral("-quiet")});
        if (!setup.owner->waitForStarted() || !waitForClipboardChange()) {
            std::fprintf(stderr, "xclip did not take the clipboard\n");
            return false;
        }
        setup.external = true;
    } else {
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("image/png"), setup.png);
        mime->setImageData(setup.photo);
        QGuiApplication::clipboard()->setMimeData(mime);
    }
    std::printf("clipboard: %s, photo %dx%d, PNG %.1f MB\n",
        setup.external ? "xclip through the X server" : "in-process (no X server)", kPhotoWidth, kPhotoHeight,
        setup.png.size() / 1e6);
    return true;
}

void tearDown(Setup& setup)
{
    if (setup.owner && setup.owner->state() != QProcess::NotRunning) {
        setup.owner->kill();
        setup.owner->waitForFinished();
    }
}

// Heap bytes in use (arena and mmap'ed blocks).
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The real clipboard, as on a platform that cannot report outside changes (macOS).
class UncountedClipboard final : public SystemClipboard
{
public:
    QCoro::Task<std::optional<QString>> readText() override { return m_real.readText(); }
    QCoro::Task<std::optional<QByteArray>> readImage() override { return m_real.readImage(); }
    void writeText(const QString& text) override { m_real.writeText(text); }
    std::optional<quint64> changeCount() const override { return std::nullopt; }

private:
    QtSystemClipboard m_real;
};

// Runs one poll; with the real clipboard every read completes at once, so the poll is over when
// _checkClipboard returns.
void poll(ClipboardService& service)
{
    auto task = service._checkClipboard();
    benchmark::DoNotOptimize(task);
}

std::unique_ptr<ClipboardService> newService(std::shared_ptr<SystemClipboard> clipboard)
{
    auto service = std::make_unique<ClipboardService>(std::move(clipboard));
    service->startClipboardCheck([](const ClipboardService::ItemList&) {});
    service->findChild<QTimer*>(QStringLiteral("clipboardPollingTimer"))->stop(); // polls are driven here
    return service;
}

// The naive poll: decode the clipboard image, encode it as PNG, then as Base64, on every poll.
void BM_NaivePoll(benchmark::State& state)
{
    for (auto _ : state) {
        const QImage image = QGuiApplication::clipboard()->image();
        const QByteArray base64 = encodePng(image).toBase64();
        benchmark::DoNotOptimize(base64.constData());
    }
}
BENCHMARK(BM_NaivePoll)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(3);

// The floor of a capture: the clipboard's bytes read once and hashed once.
void BM_RawReadPlusHash(benchmark::State& state)
{
    for (auto _ : state) {
        const QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png"));
        benchmark::DoNotOptimize(ClipboardItem::imageBytesHash(bytes));
        if (bytes.size() != g_setup->png.size()) {
            state.SkipWithError("the clipboard does not hold the photo");
        }
    }
}
BENCHMARK(BM_RawReadPlusHash)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

// The poll that sees the photo for the first time and makes it an item.
void BM_CapturingPoll(benchmark::State& state)
{
    auto clipboard = std::make_shared<QtSystemClipboard>();
    for (auto _ : state) {
        state.PauseTiming();
        auto service = newService(clipboard);
        state.ResumeTiming();
        poll(*service);
        state.PauseTiming();
        if (service->items().size() != 1 || service->items().first()->imageBytes()->size() != g_setup->png.size()) {
            state.SkipWithError("the photo was not captured");
        }
        service.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CapturingPoll)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

// A poll while the photo, already an item, stays on the clipboard.
void BM_UnchangedPoll(benchmark::State& state)
{
    auto service = newService(std::make_shared<QtSystemClipboard>());
    poll(*service);
    for (auto _ : state) {
        poll(*service);
    }
    if (service->items().size() != 1) {
        state.SkipWithError("the photo was added more than once");
    }
}
BENCHMARK(BM_UnchangedPoll)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// The same poll where the platform keeps no change counter: the bytes are read and compared anew.
void BM_UnchangedPollWithoutCounter(benchmark::State& state)
{
    auto service = newService(std::make_shared<UncountedClipboard>());
    poll(*service);
    for (auto _ : state) {
        poll(*service);
    }
    if (service->items().size() != 1) {
        state.SkipWithError("the photo was added more than once");
    }
}
BENCHMARK(BM_UnchangedPollWithoutCounter)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

// Heap held by one captured image item, per byte of the encoded image; then with its Base64 text
// built (as when it is put into a product field).
void BM_MemoryPerImageItem(benchmark::State& state)
{
    for (auto _ : state) {
        const size_t before = heapInUse();
        ClipboardItemPtr item;
        {
            auto service = newService(std::make_shared<QtSystemClipboard>());
            poll(*service);
            item = service->items().value(0);
        }
        const size_t withItem = heapInUse();
        if (!item) {
            state.SkipWithError("the photo was not captured");
            break;
        }
        benchmark::DoNotOptimize(item->base64Image());
        const size_t withBase64 = heapInUse();
        const double encoded = double(g_setup->png.size());
        state.counters["item_per_encoded"] = double(withItem - before) / encoded;
        state.counters["with_base64_per_encoded"] = double(withBase64 - before) / encoded;
    }
}
BENCHMARK(BM_MemoryPerImageItem)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    QGuiApplication app(argc, argv);
    Setup setup;
    g_setup = &setup;
    if (!setUp(setup)) {
        tearDown(setup);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tearDown(setup);
    return 0;
}
