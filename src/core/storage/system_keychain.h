#pragma once

#include "storage/keychain.h"

#include <chrono>

namespace quiverly
{

// The operating system's keychain through qtkeychain (macOS Keychain, Secret Service on Linux,
// Credential Manager on Windows), under the service name "Quiverly".
// Without a keychain service, reads find nothing and writes fail with a readable message.
class SystemKeychain final : public Keychain
{
public:
    static constexpr QStringView kServiceName = u"Quiverly";
    // A keychain that never answers (a stuck unlock prompt) must not hang the caller forever.
    static constexpr std::chrono::milliseconds kJobTimeout{60'000};

    explicit SystemKeychain(std::chrono::milliseconds jobTimeout = kJobTimeout);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

private:
    std::chrono::milliseconds m_jobTimeout;
};

} // namespace quiverly
