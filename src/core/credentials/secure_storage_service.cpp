/*
 * Keeps the direct CRM and shop credentials in the keychain, each set stored with an owner record
 * (the signed-in account as compact JSON) and an expiry in milliseconds. Saves capture the owner,
 * write its record first and then each item, checking before every write that the signed-in
 * account is still the same. Reads fetch the items, give nothing when a required one is missing,
 * then check the owner record and the expiry, clearing the whole set when it belongs to another
 * account or has lapsed. The public getters wrap the private readers and turn any exception into
 * an absent result.
 */
#include "credentials/secure_storage_service.h"

#include "base/app_exception.h"
#include "base/log.h"
#include "storage/secure_storage_keys.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>

namespace quiverly
{

namespace
{

// Gives nullopt for absent text and for text that is not a whole number once trimmed ("
// 1700000000000 " reads, "12.5" and "" do not), so a malformed expiry counts as no expiry at all.
std::optional<qint64> parseWholeNumber(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// The storage calls take a QString; the key constants are views.
QString k(QStringView key)
{
    return key.toString();
}

} // namespace

// A compact JSON object with the three members as strings; fromText accepts exactly this shape
// back.
QString CredentialOwner::toText() const
{
    return QString::fromUtf8(QJsonDocument(
        QJsonObject{{QStringLiteral("origin"), origin}, {QStringLiteral("companyId"), companyId},
            {QStringLiteral("userId"),
                userId}}).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON object gives an empty object, so every member reads as undefined and the
// result is nullopt; a member holding a number instead of a string is refused the same way.
std::optional<CredentialOwner> CredentialOwner::fromText(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const QJsonObject object = QJsonDocument::fromJson(text->toUtf8()).object();
    const QJsonValue origin = object.value(u"origin");
    const QJsonValue companyId = object.value(u"companyId");
    const QJsonValue userId = object.value(u"userId");
    if (!origin.isString() || !companyId.isString() || !userId.isString()) {
        return std::nullopt;
    }
    return CredentialOwner{origin.toString(), companyId.toString(), userId.toString()};
}

SecureStorageService::SecureStorageService(std::shared_ptr<SecureStorage> storage, std::shared_ptr<const Clock> clock)
    : m_storage(std::move(storage))
    , m_clock(std::move(clock))
{
}

// With no signed-in account the answer is noAccount whatever is stored. A missing or unreadable
// owner record counts as another, so credentials stored without an owner are treated like a
// foreign account's and get cleared.
SecureStorageService::Ownership SecureStorageService::ownershipOf(const std::optional<QString>& stored) const
{
    if (!m_owner) {
        return Ownership::noAccount;
    }
    const std::optional<CredentialOwner> owner = CredentialOwner::fromText(stored);
    return owner && *owner == *m_owner ? Ownership::ours : Ownership::another;
}

// An absent or non-numeric expiry never expires; only a number strictly before now does, so an
// expiry equal to now is still valid.
bool SecureStorageService::isExpired(const std::optional<QString>& ttl) const
{
    const auto expiry = parseWholeNumber(ttl);
    return expiry && *expiry < m_clock->nowMs();
}

QCoro::Task<> SecureStorageService::saveCrmCredentials(QString apiKey, QString dbName, QString uid, QString url)
{
    // Now plus 30 days: at now = 1,000 ms the stored expiry is 2,592,001,000.
    const QString expiry = QString::number(m_clock->nowMs() + kCredentialLifetimeMs);
    // The owner is decided before the first write and written first: a secret never lands under an
    // account that signed in while it was being written, nor without its owner.
    const CredentialOwner owner = requireOwner();
    co_await m_storage->writeSecureData(k(keys::kCrmOwner), owner.toText());
    // The expiry is written last. The check runs before every write, so a sign-in or sign-out
    // during any earlier await (the owner write included) is caught; the partly written set is
    // then cleared, owner record too, and the save fails.
    const std::array<std::pair<QStringView, QString>, 5> entries{{{keys::kCrmApiKey, apiKey}, {keys::kCrmUid, uid},
        {keys::kCrmUrl, url}, {keys::kCrmDbName, dbName}, {keys::kCrmTtl, expiry}}};
    for (const auto& [key, value] : entries) {
        if (m_owner != owner) {
            co_await clearCrmCredentials();
            throw OperationCancelled(QStringLiteral("The account changed while the CRM credentials were stored"));
        }
        co_await m_storage->writeSecureData(k(key), value);
    }
}

CredentialOwner SecureStorageService::requireOwner() const
{
    if (!m_owner) {
        throw OperationCancelled(QStringLiteral("No account is signed in: the credentials are not stored"));
    }
    return *m_owner;
}

// Any exception, including one from clearing inside the read, is logged at debug level and becomes
// nullopt, the same result as nothing stored.
QCoro::Task<std::optional<QVariantMap>> SecureStorageService::getCrmCredentials()
{
    try {
        co_return co_await readCrmCredentials();
    } catch (...) {
        qCDebug(lcStorage).noquote() << QStringLiteral("Could not read the CRM credentials: ")
                + describeException(std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QVariantMap>> SecureStorageService::readCrmCredentials()
{
    // All five items are read before any check; only the API key and the uid are required, while a
    // missing url or dbName comes out as an empty string.
    const auto apiKey = co_await m_storage->readSecureData(k(keys::kCrmApiKey));
    const auto uid = co_await m_storage->readSecureData(k(keys::kCrmUid));
    const auto url = co_await m_storage->readSecureData(k(keys::kCrmUrl));
    const auto dbName = co_await m_storage->readSecureData(k(keys::kCrmDbName));
    const auto ttl = co_await m_storage->readSecureData(k(keys::kCrmTtl));
    if (!apiKey || !uid) {
        co_return std::nullopt;
    }
    // The owner record is read only once the required items are present.
    switch (ownershipOf(co_await m_storage->readSecureData(k(keys::kCrmOwner)))) {
    case Ownership::ours:
        break;
    // Nobody is signed in: the credentials are kept for later but not handed out.
    case Ownership::noAccount:
        co_return std::nullopt;
    case Ownership::another:
        qCInfo(lcStorage) << "The stored CRM credentials belong to another account: forgotten";
        co_await clearCrmCredentials();
        co_return std::nullopt;
    }
    // Reached only for our own account, so an expired set is removed entirely.
    if (isExpired(ttl)) {
        co_await clearCrmCredentials();
        co_return std::nullopt;
    }
    co_return QVariantMap{
        {QStringLiteral("apiKey"), *apiKey},
        {QStringLiteral("uid"), *uid},
        {QStringLiteral("url"), url.value_or(QString())},
        {QStringLiteral("dbName"), dbName.value_or(QString())},
    };
}

QCoro::Task<> SecureStorageService::clearCrmCredentials()
{
    // Deletes in order with the owner record last; a failing delete stops the loop and leaves the
    // later items in place.
    static constexpr std::array<QStringView, 6> kCrmKeys{
        keys::kCrmApiKey, keys::kCrmUid, keys::kCrmUrl, keys::kCrmDbName, keys::kCrmTtl, keys::kCrmOwner};
    for (QStringView key : kCrmKeys) {
        co_await m_storage->deleteSecureData(key.toString());
    }
}

QCoro::Task<> SecureStorageService::saveShopifyCredentials(
    QString accessToken, std::optional<QString> scope, QString shopDomain)
{
    const QString expiry = QString::number(m_clock->nowMs() + kCredentialLifetimeMs);
    const CredentialOwner owner = requireOwner();
    co_await m_storage->writeSecureData(k(keys::kShopifyOwner), owner.toText());
    // A list because the scope is written only when given, so the number of items varies; the
    // expiry is appended last, as with the CRM set.
    QList<std::pair<QStringView, QString>> entries{
        {keys::kShopifyAccessToken, accessToken}, {keys::kShopifyShopDomain, shopDomain}};
    if (scope) {
        entries.append({keys::kShopifyScope, *scope});
    }
    entries.append({keys::kShopifyTtl, expiry});
    for (const auto& [key, value] : std::as_const(entries)) {
        if (m_owner != owner) {
            co_await clearShopifyCredentials();
            throw OperationCancelled(QStringLiteral("The account changed while the shop credentials were stored"));
        }
        co_await m_storage->writeSecureData(k(key), value);
    }
}

QCoro::Task<std::optional<QVariantMap>> SecureStorageService::getShopifyCredentials()
{
    try {
        co_return co_await readShopifyCredentials();
    } catch (...) {
        qCDebug(lcStorage).noquote() << QStringLiteral("Could not read the Shopify credentials: ")
                + describeException(std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QVariantMap>> SecureStorageService::readShopifyCredentials()
{
    const auto token = co_await m_storage->readSecureData(k(keys::kShopifyAccessToken));
    const auto domain = co_await m_storage->readSecureData(k(keys::kShopifyShopDomain));
    const auto scope = co_await m_storage->readSecureData(k(keys::kShopifyScope));
    const auto ttl = co_await m_storage->readSecureData(k(keys::kShopifyTtl));
    // Token and domain are required; the scope is optional and added to the result only when
    // stored.
    if (!token || !domain) {
        co_return std::nullopt;
    }
    switch (ownershipOf(co_await m_storage->readSecureData(k(keys::kShopifyOwner)))) {
    case Ownership::ours:
        break;
    case Ownership::noAccount:
        co_return std::nullopt;
    case Ownership::another:
        qCInfo(lcStorage) << "The stored shop credentials belong to another account: forgotten";
        co_await clearShopifyCredentials();
        co_return std::nullopt;
    }
    if (isExpired(ttl)) {
        co_await clearShopifyCredentials();
        co_return std::nullopt;
    }
    QVariantMap result{{QStringLiteral("accessToken"), *token}, {QStringLiteral("shopDomain"), *domain}};
    if (scope) {
        result.insert(QStringLiteral("scope"), *scope);
    }
    co_return result;
}

QCoro::Task<> SecureStorageService::clearShopifyCredentials()
{
    static constexpr std::array<QStringView, 5> kShopifyKeys{keys::kShopifyAccessToken, keys::kShopifyShopDomain,
        keys::kShopifyScope, keys::kShopifyTtl, keys::kShopifyOwner};
    for (QStringView key : kShopifyKeys) {
        co_await m_storage->deleteSecureData(key.toString());
    }
}

QCoro::Task<std::optional<ApiKeyAndUid>> SecureStorageService::getApiKeyAndUid()
{
    try {
        co_return co_await readApiKeyAndUid();
    } catch (...) {
        qCDebug(lcStorage).noquote() << QStringLiteral("Could not read the sign-in credentials: ")
                + describeException(std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<ApiKeyAndUid>> SecureStorageService::readApiKeyAndUid()
{
    // A non-empty access token wins and is paired with the "jwt_user" marker instead of a user
    // identifier; no owner or expiry check applies to it.
    const auto accessToken = co_await m_storage->readSecureData(k(keys::kAccessToken));
    if (accessToken && !accessToken->isEmpty()) {
        co_return ApiKeyAndUid{*accessToken, kJwtUserMarker.toString()};
    }
    const auto legacyKey = co_await m_storage->readSecureData(k(keys::kLegacyApiKey));
    const auto legacyTtl = co_await m_storage->readSecureData(k(keys::kLegacyTtl));
    const auto legacyUid = co_await m_storage->readSecureData(k(keys::kLegacyUid));
    const auto expiry = parseWholeNumber(legacyTtl);
    // The earlier scheme's key is used only while its expiry lies strictly after now; its uid may
    // be absent and is passed on as it is.
    if (legacyKey && expiry && *expiry > m_clock->nowMs()) {
        co_return ApiKeyAndUid{*legacyKey, legacyUid};
    }
    co_return std::nullopt;
}

} // namespace quiverly
