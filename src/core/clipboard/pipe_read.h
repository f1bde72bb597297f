#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class QSocketNotifier;
class QTimer;

namespace quiverly
{

// Reads one pipe to its end without blocking the event loop: what another program sends for a
// clipboard offer. It stops at `maxBytes` and when nothing arrives for `inactivityLimit`; either
// is a failure. `finished` is emitted once, also when the read is aborted (by its owner, or by
// its destruction's owner calling abort first).
class PipeRead final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PipeRead)

public:
    // Takes ownership of `fd` (the read end, non-blocking).
    PipeRead(int fd, qsizetype maxBytes, std::chrono::milliseconds inactivityLimit, QObject* parent = nullptr);
    ~PipeRead() override;

    bool isFinished() const { return m_finished; }
    // The bytes read to the end; absent after a failure (see error()).
    const std::optional<QByteArray>& result() const { return m_result; }
    const QString& error() const { return m_error; }

    // Ends the read now as a failure.
    void abort();

Q_SIGNALS:
    void finished();

private:
    void onReadable();
    void finish(std::optional<QByteArray> result, QString error = {});

    int m_fd;
    qsizetype m_maxBytes;
    QByteArray m_bytes;
    QSocketNotifier* m_notifier;
    QTimer* m_inactivity;
    bool m_finished = false;
    std::optional<QByteArray> m_result;
    QString m_error;
};

} // namespace quiverly
