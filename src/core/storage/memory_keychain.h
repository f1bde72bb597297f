#pragma once

#include "storage/keychain.h"

#include <QHash>

#include <memory>

namespace quiverly
{

// Keychain kept in memory. Instances made with the same store share their items, as adapters of
// the real keychain do. For tests, and for development machines without a keyring.
class MemoryKeychain final : public Keychain
{
public:
    using Store = QHash<QString, QString>;

    explicit MemoryKeychain(std::shared_ptr<Store> store = std::make_shared<Store>());

    // The process-wide store used when QUIVERLY_KEYCHAIN=memory.
    static std::shared_ptr<Store> sharedStore();

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    Store& store() { return *m_store; }
    // Makes every later operation fail, as an unavailable keychain does.
    void setFailing(bool failing) { m_failing = failing; }

private:
    void throwIfFailing() const;

    std::shared_ptr<Store> m_store;
    bool m_failing = false;
};

} // namespace quiverly
