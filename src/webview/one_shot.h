#pragma once

#include <coroutine>
#include <optional>
#include <utility>

namespace quiverly
{

// A value that is set once and awaited by one coroutine (`co_await oneShot.wait()`). Later attempts
// to set it are ignored. The awaiting coroutine resumes inside complete(); hold the object in a
// shared_ptr that the awaiting coroutine keeps, so that it outlives whoever completes it.
template <class T>
class OneShot
{
public:
    OneShot() = default;
    OneShot(const OneShot&) = delete;
    OneShot& operator=(const OneShot&) = delete;

    // False when a value was already set.
    bool complete(T value)
    {
        if (m_value) {
            return false;
        }
        m_value.emplace(std::move(value));
        if (std::coroutine_handle<> waiter = std::exchange(m_waiter, nullptr)) {
            waiter.resume();
        }
        return true;
    }
    bool isCompleted() const { return m_value.has_value(); }

    // Awaiters are copied by the coroutine machinery: this one only points at the value.
    struct Awaiter {
        OneShot* shot;
        bool await_ready() const noexcept { return shot->m_value.has_value(); }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { shot->m_waiter = waiter; }
        T await_resume() { return std::move(*shot->m_value); }
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    std::optional<T> m_value;
    std::coroutine_handle<> m_waiter;
};

} // namespace quiverly
