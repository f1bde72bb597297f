#include "storage/system_keychain.h"

#include "app/log.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

#include <chrono>

namespace quiverly {

namespace {

// A keychain that never answers (a stuck unlock prompt) must not hang the caller forever.
constexpr std::chrono::milliseconds kKeychainJobTimeout{60'000};

QString unavailableMessage(const QKeychain::Job& job)
{
    return QStringLiteral("The system keychain is not available: ") + job.errorString();
}

// Runs a started job to completion; false when it timed out.
QCoro::Task<bool> finish(QKeychain::Job* job)
{
    job->start();
    const auto done = co_await qCoro(job, &QKeychain::Job::finished, kKeychainJobTimeout);
    co_return done.has_value();
}

} // namespace

QCoro::Task<std::optional<QString>> SystemKeychain::read(QString key)
{
    QKeychain::ReadPasswordJob job(kServiceName.toString());
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    if (!co_await finish(&job)) {
        throw KeychainException(QStringLiteral("The system keychain is not available: it did not answer in time"));
    }
    switch (job.error()) {
    case QKeychain::NoError:
        co_return job.textData();
    case QKeychain::EntryNotFound:
        co_return std::nullopt;
    case QKeychain::NoBackendAvailable:
        logDebug(u"SecureStorage", unavailableMessage(job));
        co_return std::nullopt;
    default:
        throw KeychainException(unavailableMessage(job));
    }
}

QCoro::Task<> SystemKeychain::write(QString key, QString value)
{
    QKeychain::WritePasswordJob job(kServiceName.toString());
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    job.setTextData(value);
    if (!co_await finish(&job)) {
        throw KeychainException(QStringLiteral("The system keychain is not available: it did not answer in time"));
    }
    if (job.error() != QKeychain::NoError) {
        throw KeychainException(unavailableMessage(job));
    }
}

QCoro::Task<> SystemKeychain::remove(QString key)
{
    QKeychain::DeletePasswordJob job(kServiceName.toString());
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key);
    if (!co_await finish(&job)) {
        throw KeychainException(QStringLiteral("The system keychain is not available: it did not answer in time"));
    }
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
        throw KeychainException(unavailableMessage(job));
    }
}

} // namespace quiverly
