#include "storage/system_keychain.h"

#include "base/log.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <memory>

namespace quiverly
{

namespace
{

const QString kTimedOut = QStringLiteral("The system keychain is not available: it did not answer in time");

QString unavailableMessage(const QKeychain::Job& job)
{
    return QStringLiteral("The system keychain is not available: ") + job.errorString();
}

// Runs a job to completion; false when it did not finish in time. The keychain service keeps a
// pointer to a running job, so a job that times out is never deleted while it runs: it is left to
// finish on its own and deletes itself then. A finished job is the caller's to delete.
QCoro::Task<bool> finish(QKeychain::Job* job, std::chrono::milliseconds timeout)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->start();
    const auto done = co_await qCoro(job, &QKeychain::Job::finished, timeout);
    if (!done.has_value()) {
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        co_return false;
    }
    co_return true;
}

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

} // namespace

SystemKeychain::SystemKeychain(std::chrono::milliseconds jobTimeout, std::shared_ptr<KeychainPresence> presence)
    : m_jobTimeout(jobTimeout)
    , m_presence(std::move(presence))
{
}

void SystemKeychain::record(const QString& key, KeychainPresence::State state) const
{
    if (m_presence) {
        m_presence->record(key, state);
    }
}

QCoro::Task<std::optional<QString>> SystemKeychain::read(QString key)
{
    using State = KeychainPresence::State;
    const State known = m_presence ? m_presence->state(key) : State::Unknown;
    if (known == State::Absent) {
        co_return std::nullopt;
    }
    auto* job = new QKeychain::ReadPasswordJob(kServiceName.toString());
    job->setKey(key);
    const bool finished = co_await finish(job, m_jobTimeout);
    if (!finished) {
        throw KeychainException(kTimedOut);
    }
    const std::unique_ptr<QKeychain::Job, DeleteLater> done(job);
    switch (job->error()) {
    case QKeychain::NoError:
        record(key, State::Present);
        co_return job->textData();
    case QKeychain::EntryNotFound:
        record(key, State::Absent);
        co_return std::nullopt;
    case QKeychain::NoBackendAvailable:
        // Nothing can have been stored without a keychain; an item this application stored
        // earlier stays recorded as present and is asked for again next time.
        if (known == State::Unknown) {
            record(key, State::Absent);
        }
        qCDebug(lcStorage).noquote() << unavailableMessage(*job);
        co_return std::nullopt;
    default:
        throw KeychainException(unavailableMessage(*job));
    }
}

QCoro::Task<> SystemKeychain::write(QString key, QString value)
{
    // Recorded before the write: a write that does not answer in time may still land.
    const KeychainPresence::State before = m_presence ? m_presence->state(key) : KeychainPresence::State::Unknown;
    record(key, KeychainPresence::State::Present);
    auto* job = new QKeychain::WritePasswordJob(kServiceName.toString());
    job->setKey(key);
    job->setTextData(value);
    const bool finished = co_await finish(job, m_jobTimeout);
    if (!finished) {
        throw KeychainException(kTimedOut);
    }
    const std::unique_ptr<QKeychain::Job, DeleteLater> done(job);
    if (job->error() != QKeychain::NoError) {
        record(key, before);
        throw KeychainException(unavailableMessage(*job));
    }
}

QCoro::Task<> SystemKeychain::remove(QString key)
{
    auto* job = new QKeychain::DeletePasswordJob(kServiceName.toString());
    job->setKey(key);
    const bool finished = co_await finish(job, m_jobTimeout);
    if (!finished) {
        throw KeychainException(kTimedOut);
    }
    const std::unique_ptr<QKeychain::Job, DeleteLater> done(job);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        throw KeychainException(unavailableMessage(*job));
    }
    record(key, KeychainPresence::State::Absent);
}

} // namespace quiverly
