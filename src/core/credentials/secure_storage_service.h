#pragma once

#include "base/clock.h"
#include "storage/secure_storage.h"

#include <QVariantMap>

#include <memory>

namespace quiverly
{

// The pair that says whether the user may save, and with what: a back-office token with "jwt_user",
// or the earlier scheme's key with its user identifier (which may be absent).
struct ApiKeyAndUid {
    QString apiKey;
    std::optional<QString> uid;
};

// Who direct CRM credentials belong to: the back-office server, the company and the user that
// obtained them. A credential is used only by the same three.
struct CredentialOwner {
    QString origin;
    QString companyId;
    QString userId;

    bool operator==(const CredentialOwner&) const = default;
    // The stored form, and back (nullopt for anything that is not one).
    QString toText() const;
    static std::optional<CredentialOwner> fromText(const std::optional<QString>& text);
};

// Credentials of the direct CRM connections in the keychain, with a 30-day expiry, each tied to the
// account that stored it. Reads give nothing while no account is signed in, and forget credentials
// of another account (or of none: stored before they were tied to one).
// Reads never fail (a keychain failure counts as nothing stored); saves and clears pass failures on.
class SecureStorageService final
{
public:
    static constexpr qint64 kCredentialLifetimeMs = 30LL * 24 * 60 * 60 * 1000;
    static constexpr QStringView kJwtUserMarker = u"jwt_user";

    explicit SecureStorageService(
        std::shared_ptr<SecureStorage> storage, std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>());

    SecureStorage& storage() { return *m_storage; }

    // The signed-in account (nullopt once signed out); set by the session.
    void setOwner(std::optional<CredentialOwner> owner) { m_owner = std::move(owner); }
    const std::optional<CredentialOwner>& owner() const { return m_owner; }

    QCoro::Task<> saveCrmCredentials(QString apiKey, QString dbName, QString uid, QString url);
    // `apiKey`, `uid`, `url`, `dbName`; absent when missing, expired or unreadable.
    QCoro::Task<std::optional<QVariantMap>> getCrmCredentials();
    QCoro::Task<> clearCrmCredentials();

    QCoro::Task<> saveShopifyCredentials(QString accessToken, std::optional<QString> scope, QString shopDomain);
    // `accessToken`, `shopDomain` and, when stored, `scope`.
    QCoro::Task<std::optional<QVariantMap>> getShopifyCredentials();
    QCoro::Task<> clearShopifyCredentials();

    QCoro::Task<std::optional<ApiKeyAndUid>> getApiKeyAndUid();

private:
    QCoro::Task<std::optional<QVariantMap>> readCrmCredentials();
    QCoro::Task<std::optional<QVariantMap>> readShopifyCredentials();
    QCoro::Task<std::optional<ApiKeyAndUid>> readApiKeyAndUid();
    // An expiry item that is present and reads as a whole number before now.
    bool isExpired(const std::optional<QString>& ttl) const;
    enum class Ownership { ours, noAccount, another };
    Ownership ownershipOf(const std::optional<QString>& stored) const;
    // The signed-in account, or OperationCancelled when there is none.
    CredentialOwner requireOwner() const;

    std::shared_ptr<SecureStorage> m_storage;
    std::shared_ptr<const Clock> m_clock;
    std::optional<CredentialOwner> m_owner;
};

} // namespace quiverly
