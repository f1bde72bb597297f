#pragma once

#include "base/app_exception.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quiverly
{

QUIVERLY_DECLARE_EXCEPTION(KeychainException);

// The system keychain of the current user: text values under text keys.
// Every operation completes later; keychain failures are raised as KeychainException.
class Keychain
{
public:
    virtual ~Keychain() = default;
    // Absent when nothing is stored under `key`.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Deleting a key that is not stored succeeds.
    virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace quiverly
