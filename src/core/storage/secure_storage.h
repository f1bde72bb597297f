#pragma once

#include "storage/keychain.h"

#include <memory>

namespace quiverly
{

// Thin adapter over one keychain: read, write and delete text items. Keychain failures pass on to
// the caller.
class SecureStorage final
{
public:
    explicit SecureStorage(std::unique_ptr<Keychain> keychain);

    QCoro::Task<std::optional<QString>> readSecureData(QString key);
    QCoro::Task<> writeSecureData(QString key, QString value);
    QCoro::Task<> deleteSecureData(QString key);

private:
    std::unique_ptr<Keychain> m_keychain;
};

} // namespace quiverly
