#include "base/task_scope.h"

#include "base/app_exception.h"
#include "base/error_hooks.h"

#include <atomic>

namespace quiverly
{

namespace
{
std::atomic<qsizetype> g_runningInScopes{0};
} // namespace

void StopToken::throwIfStopped() const
{
    if (stopRequested()) {
        throw OperationCancelled();
    }
}

TaskScope::TaskScope()
    : m_state(std::make_shared<scope_detail::State>())
{
}

TaskScope::~TaskScope()
{
    cancel();
}

void TaskScope::start(QCoro::Task<> task)
{
    startDetached(run(m_state, std::move(task)));
}

void TaskScope::cancel()
{
    const std::shared_ptr<scope_detail::State> stopped = m_state;
    auto next = std::make_shared<scope_detail::State>();
    next->running = stopped->running;
    m_state = std::move(next);
    stopped->stopped = true;
    // The hooks may resume the stopped work at once (an aborted request): it sees the stop.
    const std::vector<std::function<void()>> hooks = std::move(stopped->onCancel);
    stopped->onCancel.clear();
    for (const std::function<void()>& hook : hooks) {
        hook();
    }
    // The hooks stay registered for the work started from now on.
    for (const std::function<void()>& hook : hooks) {
        m_state->onCancel.push_back(hook);
    }
}

void TaskScope::onCancel(std::function<void()> hook)
{
    m_state->onCancel.push_back(std::move(hook));
}

qsizetype TaskScope::running() const
{
    return *m_state->running;
}

qsizetype TaskScope::runningEverywhere()
{
    return g_runningInScopes.load();
}

QCoro::Task<> TaskScope::run(std::shared_ptr<scope_detail::State> state, QCoro::Task<> task, std::function<void()> then)
{
    const std::shared_ptr<qsizetype> running = state->running;
    ++*running;
    ++g_runningInScopes;
    std::exception_ptr failure;
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    --*running;
    --g_runningInScopes;
    if (failure) {
        // A cancellation, or any end of work whose owner has gone, is nobody's business.
        if (!state->stopped && !isCancellation(failure)) {
            ErrorHooks::reportUncaught(failure);
        }
        co_return;
    }
    if (!state->stopped && then) {
        then();
    }
}

} // namespace quiverly
