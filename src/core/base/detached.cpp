#include "base/detached.h"

#include "base/error_hooks.h"

#include <atomic>

namespace quiverly
{

namespace
{

// Detached tasks run on the thread of the event loop that resumes them; the count is atomic so
// that a task started on a worker thread is counted too.
std::atomic<qsizetype> g_running{0};

QCoro::Task<> runGuarded(QCoro::Task<> task)
{
    ++g_running;
    try {
        co_await std::move(task);
    } catch (...) {
        ErrorHooks::reportUncaught(std::current_exception());
    }
    --g_running;
}

} // namespace

namespace detail
{

QCoro::Task<> runBound(QPointer<QObject> context, QCoro::Task<> task, std::function<void()> then)
{
    co_await std::move(task);
    if (context) {
        then();
    }
}

} // namespace detail

qsizetype detachedTasksRunning()
{
    return g_running.load();
}

void startDetached(QCoro::Task<> task)
{
    // The returned task is dropped on purpose: the coroutine frame lives on until it completes.
    [[maybe_unused]] auto guarded = runGuarded(std::move(task));
}

} // namespace quiverly
