#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <type_traits>
#include <utility>

namespace quiverly
{

// Starts a task nobody awaits. An exception escaping it goes to the uncaught-error hook instead of
// vanishing. The only sanctioned way to start fire-and-forget work.
void startDetached(QCoro::Task<> task);

// How many detached tasks have started and not yet ended (a task parked on something that never
// comes counts until the process ends). For waiting at shutdown and in tests.
qsizetype detachedTasksRunning();

namespace detail
{

template <typename T>
QCoro::Task<> runBound(QPointer<QObject> context, QCoro::Task<T> task, std::function<void(T)> then)
{
    T result = co_await std::move(task);
    if (context) {
        then(std::move(result));
    }
}

QCoro::Task<> runBound(QPointer<QObject> context, QCoro::Task<> task, std::function<void()> then);

} // namespace detail

// Starts `task` on behalf of `context` (a screen or view model): `then` receives the result only
// while `context` still exists, so an owner that went away meanwhile is never touched. Put the work
// that needs no owner in `task` and the owner's update in `then`. Exceptions are reported as for
// startDetached(task).
template <typename T, typename Then>
void startDetached(QObject* context, QCoro::Task<T> task, Then then)
{
    if constexpr (std::is_void_v<T>) {
        startDetached(
            detail::runBound(QPointer<QObject>(context), std::move(task), std::function<void()>(std::move(then))));
    } else {
        startDetached(
            detail::runBound<T>(QPointer<QObject>(context), std::move(task), std::function<void(T)>(std::move(then))));
    }
}

} // namespace quiverly
