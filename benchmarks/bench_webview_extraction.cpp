// The headless browser extraction of the sandbox's script-built page: time of the cold first
// extraction (the browser engine starts), then of warm ones against the page's own load time plus
// the settle delay, and the resident memory of this process and of the engine's helper processes
// (renderer, GPU, utility) before, during and 5 seconds after. A small program, not Google
// Benchmark: one extraction takes seconds. Prints medians; the goals are in the summary lines.
#include "base/detached.h"
#include "sandbox_server.h"
#include "webview/web_engine_process.h"
#include "webview/web_engine_product_extractor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

using namespace quiverly;

namespace
{

// kAfterMs is the idle wait after the cold run and after the warm runs. The goals are compared
// against the summary numbers.
constexpr int kWarmRuns = 5;
constexpr int kAfterMs = 5000;
constexpr qint64 kWarmOverheadGoalMs = 300;
constexpr double kMemoryGoalMb = 20.0;

struct ProcessMemory {
    double appMb = 0;
    double helpersMb = 0;
    int helpers = 0;
    int renderers = 0;
    qint64 rendererTicks = 0; // CPU time of the renderers, in clock ticks
};

QByteArray readProc(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// VmRSS is given in kB, so "VmRSS: 204800 kB" yields 200.0. An unreadable file or a missing line
// gives 0.
double rssMb(const QString& pid)
{
    for (const QByteArray& line : readProc(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

// Every process below this one (the engine starts its helpers through a zygote).
ProcessMemory measure()
{
    // Starts from this process and repeatedly scans one snapshot of /proc, adding any process
    // whose parent is already in the family, until a pass adds none. The repeats catch
    // grandchildren listed before their parent. Processes started after the snapshot are not seen.
    ProcessMemory memory;
    memory.appMb = rssMb(QString::number(::getpid()));
    QList<qint64> family{::getpid()};
    bool grew = true;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    while (grew) {
        grew = false;
        for (const QString& pid : pids) {
            const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
            // The command name may contain spaces or parentheses, so splitting starts after the
            // last ')'. From there, index 1 is the parent pid, and indices 11 and 12 are user and
            // system time.
            const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            // A short field list means the process exited or its stat file could not be read.
            if (fields.size() < 13 || family.contains(pid.toLongLong())
                || !family.contains(fields.at(1).toLongLong())) {
                continue;
            }
            family.append(pid.toLongLong());
            grew = true;
            memory.helpersMb += rssMb(pid);
            ++memory.helpers;
            // Renderers are forked by the engine's zygote and keep its command line: they are the
            // helpers whose parent is a helper too.
            if (fields.at(1).toLongLong() != ::getpid()) {
                ++memory.renderers;
                memory.rendererTicks += fields.at(11).toLongLong() + fields.at(12).toLongLong();
            }
        }
    }
    return memory;
}

void printMemory(const char* when, const ProcessMemory& memory)
{
    std::printf("  %-34s app %7.1f MB   engine helpers %7.1f MB in %d processes, of them renderers %d\n", when,
        memory.appMb, memory.helpersMb, memory.helpers, memory.renderers);
}

void runFor(int ms)
{
    // Runs a nested event loop for ms milliseconds, so timers and engine events keep being
    // processed during the wait.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Run {
    qint64 totalMs = 0;
    qint64 loadMs = 0;
    bool found = false;
    ProcessMemory during;
};

QCoro::Task<> extract(WebEngineProductExtractor* extractor, QString url, Run* run, QEventLoop* loop)
{
    const auto product = co_await extractor->extractRendered(url);
    // found is true only when a product came back with a name. The loop is quit either way, which
    // lets timedExtraction continue.
    run->found = product && product->name;
    loop->quit();
}

Run timedExtraction(WebEngineProductExtractor& extractor, const QString& url)
{
    Run run;
    QElapsedTimer clock;
    QEventLoop loop;
    // Records the load time and a memory snapshot when the page loads. It is disconnected before
    // returning because the lambda holds references to this call's locals.
    const auto connection = QObject::connect(&extractor, &WebEngineProductExtractor::pageLoaded, &extractor, [&] {
        run.loadMs = clock.elapsed();
        run.during = measure();
    });
    clock.start();
    // The clock starts before the coroutine, and loop.exec returns only when extract quits it.
    startDetached(extract(&extractor, url, &run, &loop));
    loop.exec();
    run.totalMs = clock.elapsed();
    QObject::disconnect(connection);
    return run;
}

qint64 median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    // With an even count this picks the upper middle value. With kWarmRuns at 5, it picks index 2.
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Turns off debug output so only the printed report appears.
    qputenv("QT_LOGGING_RULES", "default.debug=false");
    WebEngineProcess::prepare(true);
    QGuiApplication app(argc, argv);

    sandbox::SandboxServer server;
    if (!server.start(0)) {
        std::fprintf(stderr, "sandbox: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    const QString url = server.baseUrl() + QStringLiteral("/shop/js-delayed-product");
    const qint64 settleMs = WebEngineProductExtractor::kSettleDelay.count();

    std::printf("web view extraction of %s (settle %lld ms)\n", qPrintable(url), static_cast<long long>(settleMs));
    const ProcessMemory start = measure();
    printMemory("before the first extraction", start);

    // One extractor serves every run, so only the first run pays for the engine start.
    WebEngineProductExtractor extractor(nullptr);
    const Run cold = timedExtraction(extractor, url);
    std::printf("  cold first extraction: %lld ms (page loaded after %lld ms), found: %s\n",
        static_cast<long long>(cold.totalMs), static_cast<long long>(cold.loadMs), cold.found ? "yes" : "no");
    printMemory("during the cold extraction", cold.during);

    runFor(kAfterMs);
    // The warm baseline is measured after the idle wait, so app growth leaves out the engine's
    // start-up.
    const ProcessMemory warmStart = measure();
    printMemory("5 s after the cold extraction", warmStart);

    // The fixed wait first (the whole settle delay after every load), then the adaptive settle,
    // which reads once the page shows its product and has been quiet.
    std::vector<qint64> fixedBeyondLoad;
    // Fixed-wait runs come first, and only their time beyond load is kept, for comparison.
    extractor.setAdaptiveSettle(false);
    for (int i = 0; i < kWarmRuns; ++i) {
        const Run warm = timedExtraction(extractor, url);
        fixedBeyondLoad.push_back(warm.totalMs - warm.loadMs);
    }
    extractor.setAdaptiveSettle(true);
    std::vector<qint64> totals;
    std::vector<qint64> overheads;
    std::vector<qint64> beyondLoad;
    ProcessMemory during;
    bool allFound = true;
    for (int i = 0; i < kWarmRuns; ++i) {
        const Run warm = timedExtraction(extractor, url);
        totals.push_back(warm.totalMs);
        beyondLoad.push_back(warm.totalMs - warm.loadMs);
        // Overhead is the time left after load and settle. With a settle delay of, say, 500 ms, a
        // 2600 ms total with load at 1800 ms gives 300.
        overheads.push_back(warm.totalMs - warm.loadMs - settleMs);
        // Only the last warm run's snapshot is kept.
        during = warm.during;
        allFound = allFound && warm.found;
    }
    std::printf("  median beyond load: fixed wait %lld ms, adaptive settle %lld ms (the page writes its product "
                "300 ms after loading)\n",
        static_cast<long long>(median(fixedBeyondLoad)), static_cast<long long>(median(beyondLoad)));
    // Taken before the idle wait, so the renderers' CPU ticks can be compared across it.
    const ProcessMemory justAfter = measure();
    runFor(kAfterMs);
    const ProcessMemory after = measure();

    const qint64 overhead = median(overheads);
    std::printf("  warm extraction: median %lld ms, median beyond load + settle %lld ms (max %lld), found: %s\n",
        static_cast<long long>(median(totals)), static_cast<long long>(overhead),
        static_cast<long long>(*std::max_element(overheads.begin(), overheads.end())), allFound ? "yes" : "no");
    printMemory("during a warm extraction", during);
    printMemory("5 s after the last extraction", after);
    // Ticks are printed only while renderers remain.
    if (after.renderers > 0) {
        std::printf("  renderer CPU during those 5 s: %lld ticks\n",
            static_cast<long long>(after.rendererTicks - justAfter.rendererTicks));
    }

    const double appGrowth = after.appMb - warmStart.appMb;
    std::printf("goal warm overhead <= %lld ms: %s (%lld ms)\n", static_cast<long long>(kWarmOverheadGoalMs),
        overhead <= kWarmOverheadGoalMs ? "met" : "MISSED", static_cast<long long>(overhead));
    // Met when no renderer is left, or when the renderers' combined CPU ticks did not change
    // during the wait.
    std::printf("goal renderer gone or idle 5 s after: %s\n",
        after.renderers == 0 || after.rendererTicks == justAfter.rendererTicks ? "met" : "MISSED");
    std::printf("goal app memory back within %.0f MB: %s (%+.1f MB against the warm start, %+.1f MB against the "
                "cold start)\n",
        kMemoryGoalMb, appGrowth <= kMemoryGoalMb ? "met" : "MISSED", appGrowth, after.appMb - start.appMb);
    return 0;
}
