/*
 * Implements the keychain interface over a shared hash, checking the failure switch before each
 * operation touches the store.
 */
#include "storage/memory_keychain.h"

namespace quiverly
{

MemoryKeychain::MemoryKeychain(std::shared_ptr<Store> store)
    : m_store(std::move(store))
{
}

std::shared_ptr<MemoryKeychain::Store> MemoryKeychain::sharedStore()
{
    // Made once, on the first call; every later caller gets the same store, so adapters made apart
    // see each other's items.
    static auto store = std::make_shared<Store>();
    return store;
}

void MemoryKeychain::throwIfFailing() const
{
    if (m_failing) {
        throw KeychainException(QStringLiteral("The system keychain is not available: memory keychain set to fail"));
    }
}

QCoro::Task<std::optional<QString>> MemoryKeychain::read(QString key)
{
    throwIfFailing();
    auto it = m_store->constFind(key);
    if (it == m_store->constEnd()) {
        co_return std::nullopt;
    }
    co_return *it;
}

QCoro::Task<> MemoryKeychain::write(QString key, QString value)
{
    throwIfFailing();
    m_store->insert(key, value);
    co_return;
}

QCoro::Task<> MemoryKeychain::remove(QString key)
{
    throwIfFailing();
    // Removing a key the hash lacks changes nothing and still completes.
    m_store->remove(key);
    co_return;
}

} // namespace quiverly
