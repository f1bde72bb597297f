#pragma once

// The account tests sign in as, for the direct CRM credentials the keychain ties to an account.

#include "credentials/secure_storage_service.h"

#include <memory>

namespace quiverly::test
{

inline const CredentialOwner& testOwner()
{
    static const CredentialOwner owner{
        QStringLiteral("http://127.0.0.1"), QStringLiteral("company-1"), QStringLiteral("user-1")};
    return owner;
}

// `storage` as the session leaves it after a sign-in of `owner`.
inline std::shared_ptr<SecureStorageService> signedInAs(
    std::shared_ptr<SecureStorageService> storage, const CredentialOwner& owner = testOwner())
{
    storage->setOwner(owner);
    return storage;
}

} // namespace quiverly::test
