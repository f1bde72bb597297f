#pragma once

#include <QCoroTask>
#include <QObject>

namespace quiverly
{

// Lets asynchronous work take turns in order of arrival: each holder finishes before the next one
// starts. Single-threaded (the event loop); not reentrant.
class FifoLock final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FifoLock)

public:
    // Releases its turn when destroyed.
    class Turn
    {
    public:
        explicit Turn(FifoLock* lock)
            : m_lock(lock)
        {
        }
        Turn(Turn&& other) noexcept
            : m_lock(std::exchange(other.m_lock, nullptr))
        {
        }
        Turn& operator=(Turn&&) = delete;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn()
        {
            if (m_lock) {
                m_lock->release();
            }
        }

    private:
        FifoLock* m_lock;
    };

    explicit FifoLock(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    // Completes when every earlier caller has released its turn.
    QCoro::Task<Turn> acquire();

Q_SIGNALS:
    void advanced();

private:
    void release();

    quint64 m_nextTicket = 0;
    quint64 m_serving = 0;
};

} // namespace quiverly
