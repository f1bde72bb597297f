/*
 * Collects everything another program writes into a non-blocking pipe, without blocking the event
 * loop, and ends exactly once: on end of file, on exceeding maxBytes, on a read error, after
 * inactivity, or on abort. The socket notifier drives onReadable, which drains the pipe in chunks
 * and restarts the single-shot inactivity timer after each chunk of data. finish disables both,
 * closes the descriptor, stores the result or error and emits finished; its guard turns every
 * later call into a no-op.
 */
#include "clipboard/pipe_read.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <unistd.h>

namespace quiverly
{

namespace
{
constexpr qsizetype kChunkBytes = 64 * 1024;
} // namespace

PipeRead::PipeRead(int fd, qsizetype maxBytes, std::chrono::milliseconds inactivityLimit, QObject* parent)
    : QObject(parent)
    , m_fd(fd)
    , m_maxBytes(maxBytes)
    , m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    , m_inactivity(new QTimer(this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &PipeRead::onReadable);
    m_inactivity->setSingleShot(true);
    m_inactivity->setInterval(inactivityLimit);
    connect(m_inactivity, &QTimer::timeout, this,
        [this] { finish(std::nullopt, QStringLiteral("the program that made the copy stopped sending it")); });
    m_inactivity->start();
}

PipeRead::~PipeRead()
{
    // When the read already finished, the guard in finish makes this do nothing, so nothing is
    // closed twice.
    abort();
}

void PipeRead::abort()
{
    finish(std::nullopt, QStringLiteral("cancelled"));
}

void PipeRead::onReadable()
{
    if (m_finished) {
        return;
    }
    for (;;) {
        const qsizetype before = m_bytes.size();
        // Asks for at most one byte past maxBytes so an oversized copy shows itself: with maxBytes
        // 100 and 80 bytes held, room is 21, and reading all 21 gives 101 bytes, which fails
        // below.
        const qsizetype room = std::min(kChunkBytes, m_maxBytes + 1 - before);
        m_bytes.resize(before + room);
        const ssize_t count = ::read(m_fd, m_bytes.data() + before, size_t(room));
        // Shrinks back to what was actually read; a failed read (count -1) restores the previous
        // size.
        m_bytes.resize(before + std::max<qsizetype>(count, 0));
        if (count > 0) {
            if (m_bytes.size() > m_maxBytes) {
                finish(std::nullopt, QStringLiteral("the copy is larger than %1 bytes").arg(m_maxBytes));
                return;
            }
            m_inactivity->start();
            continue;
        }
        if (count == 0) {
            finish(std::move(m_bytes));
            return;
        }
        if (errno == EINTR) {
            continue;
        }
        // EAGAIN or EWOULDBLOCK only means the pipe is empty for now: returning waits for the next
        // notification.
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            finish(std::nullopt, qt_error_string(errno));
        }
        return;
    }
}

void PipeRead::finish(std::optional<QByteArray> result, QString error)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_notifier->setEnabled(false);
    m_inactivity->stop();
    ::close(m_fd);
    m_fd = -1;
    m_result = std::move(result);
    m_error = std::move(error);
    Q_EMIT finished();
}

} // namespace quiverly
