#pragma once

#include "base/detached.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace quiverly
{

namespace scope_detail
{
struct State {
    bool stopped = false;
    // Shared by the generations of one scope: the tasks it runs, cancelled or not.
    std::shared_ptr<qsizetype> running = std::make_shared<qsizetype>(0);
    std::vector<std::function<void()>> onCancel;
};
} // namespace scope_detail

// Asked by a long pipeline between its steps: has the owner that started it stopped it?
class StopToken
{
public:
    StopToken() = default;

    bool stopRequested() const { return m_state && m_state->stopped; }
    // Throws OperationCancelled once stop was requested.
    void throwIfStopped() const;

private:
    friend class TaskScope;
    explicit StopToken(std::shared_ptr<const scope_detail::State> state)
        : m_state(std::move(state))
    {
    }
    std::shared_ptr<const scope_detail::State> m_state;
};

// The work an owner (a screen, a flow, a view model) has started. Held as the owner's last member,
// so that it goes first: once it is cancelled or destroyed, the continuations of its work never
// run, its stop token says stop, and the cancel hooks (aborting the owner's own requests) run.
// A cancellation is silent: an exception that only says so is neither shown nor reported; any
// other exception escaping a task goes to the uncaught-error hook, as for startDetached().
class TaskScope final
{
public:
    TaskScope();
    ~TaskScope();
    Q_DISABLE_COPY_MOVE(TaskScope)

    // Starts `task`, owned by this scope.
    void start(QCoro::Task<> task);
    // Starts `task`; `then` receives its result only while this scope is alive and not cancelled.
    template <typename T, typename Then>
    void start(QCoro::Task<T> task, Then then)
    {
        if constexpr (std::is_void_v<T>) {
            startDetached(run(m_state, std::move(task), std::function<void()>(std::move(then))));
        } else {
            startDetached(runWith<T>(m_state, std::move(task), std::function<void(T)>(std::move(then))));
        }
    }

    // Stops what runs: continuations are dropped, the token says stop, the hooks run once. Work
    // started afterwards belongs to a fresh generation and runs normally.
    void cancel();
    // Runs `hook` when the scope is cancelled or destroyed (for example a client's cancelAll()).
    void onCancel(std::function<void()> hook);

    // The token of the work started from now until the next cancel().
    StopToken token() const { return StopToken(m_state); }
    // Tasks started through this scope that have not ended (a cancelled task ends when the
    // request it waits for is aborted).
    qsizetype running() const;
    // Tasks started through any scope that have not ended.
    static qsizetype runningEverywhere();

private:
    static QCoro::Task<> run(
        std::shared_ptr<scope_detail::State> state, QCoro::Task<> task, std::function<void()> then = {});
    template <typename T>
    static QCoro::Task<> runWith(
        std::shared_ptr<scope_detail::State> state, QCoro::Task<T> task, std::function<void(T)> then)
    {
        std::optional<T> result;
        co_await run(state, capture<T>(std::move(task), &result), [&result, &then] {
            if (result && then) {
                then(std::move(*result));
            }
        });
    }
    template <typename T>
    static QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>* result)
    {
        *result = co_await std::move(task);
    }

    std::shared_ptr<scope_detail::State> m_state;
};

} // namespace quiverly
