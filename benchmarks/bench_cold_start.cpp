// Cold start of quiverly to the first painted sign-in screen ("/login"), against a bare Qt window
// measured in the same run: wall time from process start to exit right after that paint, and peak
// resident memory. Both run with the offscreen platform and a private preference store that a
// first, unmeasured session fills (as a user's first use does: it runs for a few seconds, so the
// answers the sign-in screen waits for arrive, and is then stopped). The start is a returning
// user's, signed out. scripts/run-benchmarks runs this inside a private D-Bus session with an
// unlocked keyring, as on a desktop; without a session bus every keychain read fails, which the
// report says. Goals: at most 2x the bare window's time and 1.6x its peak memory. Reports
// medians; the exit code is non-zero only when a program fails to start, never for a missed goal.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr int kRuns = 21;
constexpr double kTimeGoal = 2.0;
constexpr double kMemoryGoal = 1.6;

struct Sample {
    double milliseconds = 0;
    long peakKilobytes = 0;
};

constexpr unsigned kFirstSessionSeconds = 3;

// firstSession: runs without the exit after the first paint and is stopped after a few seconds.
bool runOnce(const std::string& program, const std::string& home, Sample& sample, bool firstSession = false)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (!firstSession) {
            setenv("QUIVERLY_EXIT_AFTER_FIRST_PAINT", "1", 1);
        }
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) {
            _exit(126);
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (firstSession) {
        sleep(kFirstSessionSeconds);
        kill(pid, SIGTERM);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        return false;
    }
    sample.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    sample.peakKilobytes = usage.ru_maxrss;
    if (firstSession) {
        return WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <class T>
T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main()
{
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fputs("cannot create a temporary home\n", stderr);
        return 1;
    }
    const std::string homePath = home.path().toStdString();
    QDir(home.path()).mkpath(QStringLiteral(".config"));
    const std::string programs[2] = {QUIVERLY_BARE_WINDOW_PROBE, QUIVERLY_APP_BINARY};
    std::vector<double> times[2];
    std::vector<long> memory[2];
    // The unmeasured first session of each also warms the file cache, so both sides start
    // equally "cold".
    for (int run = -1; run < kRuns; ++run) {
        for (int i = 0; i < 2; ++i) {
            Sample sample;
            if (!runOnce(programs[i], homePath, sample, run < 0)) {
                std::fprintf(stderr, "%s did not report a first paint\n", programs[i].c_str());
                return 1;
            }
            if (run >= 0) {
                times[i].push_back(sample.milliseconds);
                memory[i].push_back(sample.peakKilobytes);
            }
        }
    }
    const double bareTime = median(times[0]);
    const double appTime = median(times[1]);
    const long bareMemory = median(memory[0]);
    const long appMemory = median(memory[1]);
    std::printf("cold start to first paint (median of %d runs; %s)\n", kRuns,
        std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr ? "session bus and keychain service"
                                                           : "NO session bus: every keychain read fails");
    std::printf("  bare window : %7.1f ms  %7ld KiB peak\n", bareTime, bareMemory);
    std::printf("  quiverly    : %7.1f ms  %7ld KiB peak\n", appTime, appMemory);
    std::printf("  ratio       : %7.2fx time (goal <= %.1fx)  %.2fx memory (goal <= %.1fx)\n", appTime / bareTime,
        kTimeGoal, static_cast<double>(appMemory) / static_cast<double>(bareMemory), kMemoryGoal);
    std::printf("  goals       : time %s, memory %s\n", appTime <= kTimeGoal * bareTime ? "met" : "MISSED",
        static_cast<double>(appMemory) <= kMemoryGoal * static_cast<double>(bareMemory) ? "met" : "MISSED");
    return 0;
}
