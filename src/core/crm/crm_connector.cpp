/*
 * Connects the direct CRM integrations: restores Odoo or shop connections from stored credentials
 * that match the configuration in the back office's info object, checks registered or stored
 * credentials against the server, and runs the Odoo and shop sign-ins that create, store and
 * register new credentials. m_signInGeneration is the state these share: each sign-in raises it,
 * and a running check compares it with the value it captured so that it returns Superseded instead
 * of removing or replacing what the sign-in stores. Sign-ins capture the storage owner at their
 * start and recheck it after each await. Each coroutine holds shared_from_this(), so the connector
 * must be owned by a shared_ptr.
 */
#include "crm/crm_connector.h"

#include "base/app_config.h"
#include "base/app_exception.h"
#include "base/log.h"
#include "base/url_utils.h"
#include "credentials/secure_storage_service.h"
#include "crm/direct_connections.h"
#include "crm/odoo_direct_service.h"
#include "crm/shopify_oauth_service.h"

#include <QRegularExpression>

namespace quiverly
{

namespace
{

// Nullopt for absent info or an absent or null member; a string is taken as it is, any other value
// through its QVariant text (the number 42 becomes "42").
std::optional<QString> textOf(const std::optional<QJsonObject>& info, QStringView key)
{
    if (!info) {
        return std::nullopt;
    }
    const QJsonValue value = info->value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    return value.isString() ? value.toString() : value.toVariant().toString();
}

// An invalid or null variant gives nullopt; anything else is taken as its text.
std::optional<QString> mapText(const QVariantMap& map, const QString& key)
{
    const QVariant value = map.value(key);
    return value.isValid() && !value.isNull() ? std::optional<QString>(value.toString()) : std::nullopt;
}

} // namespace

CrmConnector::CrmConnector(std::shared_ptr<SecureStorageService> storage,
    std::shared_ptr<QNetworkAccessManager> network, std::shared_ptr<BackendApiClient> backend,
    std::shared_ptr<BrowserAuthSession> browser)
    : m_storage(std::move(storage))
    , m_network(std::move(network))
    , m_backend(std::move(backend))
    , m_browser(std::move(browser))
{
}

// Removes every word ending in "Exception: " that starts at a word boundary: "Error:
// RuntimeException: timed out" becomes "Error: timed out".
QString CrmConnector::stripExceptionMarkers(const QString& text)
{
    static const QRegularExpression marker(QStringLiteral("\\b\\w*Exception: "));
    QString stripped = text;
    stripped.remove(marker);
    return stripped;
}

QString CrmConnector::crmErrorMessage(const std::exception_ptr& error)
{
    return stripExceptionMarkers(describeException(error));
}

// Replaces every occurrence of kContainerHostAlias with kLoopbackHostName; the result is both the
// address signed in to and the url stored.
QString CrmConnector::odooSignInAddress(const QString& url)
{
    QString address = url;
    return address.replace(kContainerHostAlias.toString(), kLoopbackHostName.toString());
}

QCoro::Task<> CrmConnector::registerStoredConnection(QJsonObject info)
{
    const auto self = shared_from_this();
    const QString crmType = info.value(u"crmType").toString();
    // The stored domain must equal the described one exactly here (unlike the case-insensitive
    // match in checkCrmCredentials); reading may also clear credentials of another account.
    if (crmType == u"shopify") {
        const std::optional<QString> shopDomain = textOf(info, u"shopDomain");
        if (!shopDomain) {
            co_return;
        }
        const std::optional<QVariantMap> stored = co_await self->m_storage->getShopifyCredentials();
        if (stored && mapText(*stored, QStringLiteral("shopDomain")) == shopDomain) {
            registerShopifyDirectService(mapText(*stored, QStringLiteral("accessToken")), *shopDomain);
        }
        co_return;
    }
    const std::optional<QString> url = textOf(info, u"url");
    const std::optional<QString> dbName = textOf(info, u"dbName");
    if (!url || !dbName) {
        co_return;
    }
    const std::optional<QVariantMap> stored = co_await self->m_storage->getCrmCredentials();
    // Registers with the stored key and uid but the described database and the described url
    // prepared for the API.
    if (stored
        && areCrmConfigsEqual(
            mapText(*stored, QStringLiteral("url")), mapText(*stored, QStringLiteral("dbName")), url, dbName)) {
        registerOdooDirectService(mapText(*stored, QStringLiteral("apiKey")), *dbName,
            mapText(*stored, QStringLiteral("uid")), prepareUrlForApi(*url));
    }
}

namespace
{

CrmCheckResult checkResult(CrmCheckResult::State state, QString problem = {})
{
    return CrmCheckResult{state, std::move(problem)};
}

// The full problem goes to the log; the user gets it without the exception markers, and the
// credentials are kept.
CrmCheckResult unreachable(const CredentialCheck& check)
{
    qCDebug(lcCrm).noquote() << QStringLiteral("The CRM could not check the stored credentials; they are kept: ")
            + check.problem;
    return checkResult(CrmCheckResult::State::Unreachable, CrmConnector::stripExceptionMarkers(check.problem));
}

} // namespace

QCoro::Task<CrmCheckResult> CrmConnector::checkCrmCredentials(std::optional<QJsonObject> info)
{
    const auto self = shared_from_this();
    // Every step below awaits; a sign-in that happens meanwhile makes the rest of the check moot.
    const quint64 generation = m_signInGeneration;
    const auto superseded = [self, generation] { return self->m_signInGeneration != generation; };
    const CrmCheckResult overtaken = checkResult(CrmCheckResult::State::Superseded);

    // 1. The registered Odoo service.
    if (const std::shared_ptr<OdooDirectService> odoo = registeredOdooDirectService(); odoo && odoo->isSignedIn()) {
        const CredentialCheck check = co_await odoo->checkCredentials();
        if (superseded()) {
            co_return overtaken;
        }
        if (check.isAccepted()) {
            co_return checkResult(CrmCheckResult::State::Connected);
        }
        if (check.isUnreachable()) {
            co_return unreachable(check);
        }
        qCDebug(lcCrm).noquote() << QStringLiteral("Stored Odoo credentials are no longer accepted; removing them");
        odoo->clearCredentials();
        co_await self->m_storage->clearCrmCredentials();
        if (superseded()) {
            co_return overtaken;
        }
    }
    // 2. The registered shop.
    if (const std::shared_ptr<ShopConnection> shop = registeredShopConnection(); shop && shop->hasAccessToken()) {
        const CredentialCheck check = co_await shop->checkCredentials();
        if (superseded()) {
            co_return overtaken;
        }
        if (check.isAccepted()) {
            co_return checkResult(CrmCheckResult::State::Connected);
        }
        if (check.isUnreachable()) {
            co_return unreachable(check);
        }
        qCDebug(lcCrm).noquote() << QStringLiteral("Stored shop credentials are no longer accepted; removing them");
        shop->clearAccessToken();
        co_await self->m_storage->clearShopifyCredentials();
        if (superseded()) {
            co_return overtaken;
        }
    }
    // 3. Stored Odoo credentials for the described database.
    if (info) {
        const std::optional<QVariantMap> stored = co_await self->m_storage->getCrmCredentials();
        if (superseded()) {
            co_return overtaken;
        }
        const std::optional<QString> url = textOf(info, u"url");
        const std::optional<QString> dbName = textOf(info, u"dbName");
        if (stored
            && areCrmConfigsEqual(
                mapText(*stored, QStringLiteral("url")), mapText(*stored, QStringLiteral("dbName")), url, dbName)) {
            registerOdooDirectService(mapText(*stored, QStringLiteral("apiKey")), *dbName,
                mapText(*stored, QStringLiteral("uid")), prepareUrlForApi(*url));
            const std::shared_ptr<OdooDirectService> odoo = registeredOdooDirectService();
            const CredentialCheck check = co_await odoo->checkCredentials();
            if (superseded()) {
                co_return overtaken;
            }
            if (check.isAccepted()) {
                co_return checkResult(CrmCheckResult::State::Connected);
            }
            if (check.isUnreachable()) {
                co_return unreachable(check);
            }
            odoo->clearCredentials();
            co_await self->m_storage->clearCrmCredentials();
            if (superseded()) {
                co_return overtaken;
            }
        }
    }
    // 4. Stored shop credentials for the described shop (never another shop's).
    const std::optional<QString> describedShop = textOf(info, u"shopDomain");
    std::optional<QVariantMap> shopStored;
    if (describedShop) {
        // Not inside a conditional expression: g++ 12 may destroy a temporary of a co_await there
        // twice.
        shopStored = co_await self->m_storage->getShopifyCredentials();
    }
    if (superseded()) {
        co_return overtaken;
    }
    if (shopStored) {
        const std::optional<QString> token = mapText(*shopStored, QStringLiteral("accessToken"));
        const std::optional<QString> domain = mapText(*shopStored, QStringLiteral("shopDomain"));
        // Case-insensitive, so "My-Shop.example" matches a stored "my-shop.example"; a stored set
        // for any other shop is left untouched.
        if (token && domain && domain->compare(*describedShop, Qt::CaseInsensitive) == 0) {
            registerShopifyDirectService(token, *domain);
            if (const std::shared_ptr<ShopConnection> shop = registeredShopConnection()) {
                const CredentialCheck check = co_await shop->checkCredentials();
                if (superseded()) {
                    co_return overtaken;
                }
                if (check.isAccepted()) {
                    co_return checkResult(CrmCheckResult::State::Connected);
                }
                if (check.isUnreachable()) {
                    co_return unreachable(check);
                }
                shop->clearAccessToken();
                co_await self->m_storage->clearShopifyCredentials();
            }
        }
    }
    // Nothing was accepted, unless a sign-in started during the last clear, in which case the
    // result is Superseded.
    co_return checkResult(superseded() ? CrmCheckResult::State::Superseded : CrmCheckResult::State::NotConnected);
}

// Fails both when nobody was signed in as the sign-in began (owner absent) and when the signed-in
// account has changed since.
void CrmConnector::requireOwner(const std::optional<CredentialOwner>& owner) const
{
    if (!owner || m_storage->owner() != owner) {
        throw OperationCancelled(QStringLiteral("The account changed during the CRM sign-in"));
    }
}

QCoro::Task<> CrmConnector::connectOdoo(std::optional<QJsonObject> info, QString username, QString password)
{
    const auto self = shared_from_this();
    const std::optional<QString> describedUrl = textOf(info, u"url");
    const std::optional<QString> describedDb = textOf(info, u"dbName");
    if (!describedUrl || !describedDb) {
        throw AppException(QStringLiteral("CRM connection not configured. Please configure CRM in the Admin Portal."));
    }
    const QString url = odooSignInAddress(*describedUrl);
    const QString dbName = *describedDb;
    // A connection check still running must not remove or replace what this sign-in stores.
    ++self->m_signInGeneration;
    // The account the sign-in is made for: a key created after it signed out, or after another
    // account signed in, is neither stored nor registered.
    const std::optional<CredentialOwner> owner = self->m_storage->owner();
    // createApiKey yields the key at index 0 and the uid at index 1, as the save and the
    // registration below use them.
    auto service = std::make_shared<OdooDirectService>(url, dbName, self->m_network);
    const QStringList credentials = co_await service->createApiKey(username.trimmed(), password);
    // A key created for an account no longer signed in is dropped before it is stored.
    self->requireOwner(owner);
    // Raised again so that a check begun during the key creation is superseded as well.
    ++self->m_signInGeneration;
    co_await self->m_storage->saveCrmCredentials(credentials.at(0), dbName, credentials.at(1), url);
    // Checked again after the awaited save, so the service is never registered for an account that
    // changed while it was being written.
    self->requireOwner(owner);
    registerOdooDirectService(credentials.at(0), dbName, credentials.at(1), url);
}

QCoro::Task<> CrmConnector::connectShop(std::optional<QJsonObject> info)
{
    const auto self = shared_from_this();
    const std::optional<QString> shopDomain = textOf(info, u"shopDomain");
    const std::optional<QString> clientId = textOf(info, u"clientId");
    // Domain and client ID must be present and non-empty, and the back end and browser session
    // must exist, before any generation bump or OAuth flow.
    if (!shopDomain || shopDomain->isEmpty()) {
        throw AppException(QStringLiteral("Shopify store domain not configured"));
    }
    if (!clientId || clientId->isEmpty()) {
        throw AppException(QStringLiteral("Shopify client ID not configured"));
    }
    if (!self->m_backend || !self->m_browser) {
        throw AppException(QStringLiteral("Shopify authentication failed"));
    }
    ++self->m_signInGeneration;
    const std::optional<CredentialOwner> owner = self->m_storage->owner();
    ShopifyOAuthService oauth(
        self->m_backend, self->m_browser, ShopifyOAuthService::kCallbackScheme.toString(), AppConfig::shopifyOrigin());
    const ShopifyOAuthResult result
        = co_await oauth.authenticate(textOf(info, u"oauthCallbackUrl"), *clientId, *shopDomain);
    // A failed OAuth flow reports its own error when it gives one.
    if (!result.success) {
        throw AppException(result.error.value_or(QStringLiteral("Shopify authentication failed")));
    }
    if (!result.accessToken || result.accessToken->isEmpty() || !result.shopDomain || result.shopDomain->isEmpty()) {
        throw AppException(QStringLiteral("Missing access token or shop domain"));
    }
    // The token is stored with the shop it belongs to, and never written to the log.
    self->requireOwner(owner);
    // Raised after the owner check so a check running through the OAuth flow is superseded before
    // the token is stored.
    ++self->m_signInGeneration;
    co_await self->m_storage->saveShopifyCredentials(*result.accessToken, result.scope, *result.shopDomain);
    // As for Odoo, the shop is registered only if the account stayed the same through the save.
    self->requireOwner(owner);
    registerShopifyDirectService(*result.accessToken, *result.shopDomain);
}

} // namespace quiverly
