#include "base/detached.h"

#include "base/error_hooks.h"

namespace quiverly
{

namespace
{

QCoro::Task<> runGuarded(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        ErrorHooks::reportUncaught(std::current_exception());
    }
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

void startDetached(QCoro::Task<> task)
{
    // The returned task is dropped on purpose: the coroutine frame lives on until it completes.
    [[maybe_unused]] auto guarded = runGuarded(std::move(task));
}

} // namespace quiverly
