#pragma once

#include "storage/keychain.h"
#include "storage/keychain_presence.h"

#include <chrono>
#include <memory>

namespace quiverly
{

// The operating system's keychain through qtkeychain (macOS Keychain, Secret Service on Linux,
// Credential Manager on Windows), under the service name "Quiverly".
// Without a keychain service, reads find nothing and writes fail with a readable message.
// With a presence record, an item known to be absent is answered without asking the keychain;
// removals always ask it, so a sign-out never leaves an item behind on a stale record.
class SystemKeychain final : public Keychain
{
public:
    static constexpr QStringView kServiceName = u"Quiverly";
    // A keychain that never answers (a stuck unlock prompt) must not hang the caller forever.
    static constexpr std::chrono::milliseconds kJobTimeout{60'000};

    explicit SystemKeychain(
        std::chrono::milliseconds jobTimeout = kJobTimeout, std::shared_ptr<KeychainPresence> presence = nullptr);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    void record(const QString& key, KeychainPresence::State state) const;

    std::chrono::milliseconds m_jobTimeout;
    std::shared_ptr<KeychainPresence> m_presence;
};

} // namespace quiverly
