#include "common/fifo_lock.h"

#include <QCoroSignal>

namespace quiverly
{

QCoro::Task<FifoLock::Turn> FifoLock::acquire()
{
    const quint64 ticket = m_nextTicket++;
    while (ticket != m_serving) {
        co_await qCoro(this, &FifoLock::advanced);
    }
    co_return Turn(this);
}

void FifoLock::release()
{
    ++m_serving;
    // Queued so that the next holder starts from the event loop, not inside the releasing frame.
    QMetaObject::invokeMethod(this, &FifoLock::advanced, Qt::QueuedConnection);
}

} // namespace quiverly
