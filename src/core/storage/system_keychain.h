#pragma once

#include "storage/keychain.h"

namespace quiverly {

// The operating system's keychain through qtkeychain (macOS Keychain, Secret Service on Linux,
// Credential Manager on Windows), under the service name "Quiverly".
// Without a keychain service, reads find nothing and writes fail with a readable message.
class SystemKeychain final : public Keychain {
public:
    static constexpr QStringView kServiceName = u"Quiverly";

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;
};

} // namespace quiverly
