/*
 * Forwards each call to the owned keychain, moving the key and value in; results and exceptions
 * come back unchanged through co_await.
 */
#include "storage/secure_storage.h"

namespace quiverly
{

SecureStorage::SecureStorage(std::unique_ptr<Keychain> keychain)
    : m_keychain(std::move(keychain))
{
}

QCoro::Task<std::optional<QString>> SecureStorage::readSecureData(QString key)
{
    co_return co_await m_keychain->read(std::move(key));
}

QCoro::Task<> SecureStorage::writeSecureData(QString key, QString value)
{
    co_await m_keychain->write(std::move(key), std::move(value));
}

QCoro::Task<> SecureStorage::deleteSecureData(QString key)
{
    co_await m_keychain->remove(std::move(key));
}

} // namespace quiverly
