/*
 * Keeps the direct Odoo and shop connections in the application-wide service locator, so that
 * other code finds them by type. Each register function removes the earlier entries of its kind
 * before adding new ones, and each lookup function returns null when nothing of its type is
 * registered. A shop connection is either built by an installed factory or assembled from a
 * ShopifyDirectService, its repository and a ShopifyConnection wrapper over both, with all three
 * registered.
 */
#include "crm/direct_connections.h"

#include "base/app_config.h"
#include "base/log.h"
#include "base/service_locator.h"
#include "crm/odoo_direct_repository.h"
#include "crm/odoo_direct_service.h"
#include "crm/shopify_direct_repository.h"
#include "crm/shopify_direct_service.h"
#include "net/network_access.h"

namespace quiverly
{

namespace
{

ShopConnectionFactory& shopFactory()
{
    // A function-local static is built on first use, so setShopConnectionFactory works whatever
    // the order of static initialisation. It stays empty until a factory is installed.
    static ShopConnectionFactory factory;
    return factory;
}

// The Shopify connector as the rest of the application sees a shop connection.
class ShopifyConnection final : public ShopConnection
{
public:
    ShopifyConnection(
        std::shared_ptr<ShopifyDirectService> service, std::shared_ptr<ShopifyDirectRepository> repository)
        : m_service(std::move(service))
        , m_repository(std::move(repository))
    {
    }
    bool hasAccessToken() const override { return m_service->hasAccessToken(); }
    QCoro::Task<bool> validateCredentials() override
    {
        // The local copy keeps the service alive while the call is suspended, even if this wrapper
        // is released before the answer arrives.
        const std::shared_ptr<ShopifyDirectService> service = m_service;
        co_return co_await service->validateCredentials();
    }
    QCoro::Task<CredentialCheck> checkCredentials() override
    {
        const std::shared_ptr<ShopifyDirectService> service = m_service;
        co_return co_await service->checkCredentials();
    }
    void clearAccessToken() override { m_service->clearAccessToken(); }
    std::shared_ptr<ProductRepository> repository() override { return m_repository; }

private:
    std::shared_ptr<ShopifyDirectService> m_service;
    std::shared_ptr<ShopifyDirectRepository> m_repository;
};

} // namespace

// Example: with apiKey and uid both given, the service holds them; with only one of the two given,
// the service is registered without credentials.
void registerOdooDirectService(std::optional<QString> apiKey, QString dbName, std::optional<QString> uid, QString url)
{
    auto& registry = ServiceLocator::instance();
    // The old entries are removed before the new ones are registered. A caller still holding the
    // old pointers keeps those objects alive through its own shared_ptr.
    if (registry.isRegistered<OdooDirectService>()) {
        registry.unregister<OdooDirectService>();
    }
    if (registry.isRegistered<OdooDirectRepository>()) {
        registry.unregister<OdooDirectRepository>();
    }
    auto service = std::make_shared<OdooDirectService>(std::move(url), std::move(dbName), sharedNetworkAccessManager());
    if (apiKey && uid) {
        service->setCredentials(*apiKey, *uid);
    }
    registry.registerSingleton<OdooDirectService>(service);
    registry.registerSingleton<OdooDirectRepository>(std::make_shared<OdooDirectRepository>(service));
    qCDebug(lcCrm).noquote() << QStringLiteral("Direct Odoo connection registered for database ") + service->dbName();
}

std::shared_ptr<OdooDirectService> registeredOdooDirectService()
{
    auto& registry = ServiceLocator::instance();
    return registry.isRegistered<OdooDirectService>() ? registry.get<OdooDirectService>() : nullptr;
}

void registerShopifyDirectService(std::optional<QString> accessToken, QString shopDomain)
{
    auto& registry = ServiceLocator::instance();
    if (registry.isRegistered<ShopifyDirectService>()) {
        registry.unregister<ShopifyDirectService>();
    }
    if (registry.isRegistered<ShopifyDirectRepository>()) {
        registry.unregister<ShopifyDirectRepository>();
    }
    // The generic ShopConnection entry is removed too, since both paths below register a new one.
    if (registry.isRegistered<ShopConnection>()) {
        registry.unregister<ShopConnection>();
    }
    // With a factory installed, only the ShopConnection entry is registered. The Shopify service
    // and repository stay unregistered, so registeredShopifyDirectService returns null.
    if (shopFactory()) {
        registry.registerSingleton<ShopConnection>(shopFactory()(std::move(accessToken), std::move(shopDomain)));
        return;
    }
    auto service = std::make_shared<ShopifyDirectService>(
        std::move(shopDomain), sharedNetworkAccessManager(), AppConfig::shopifyOrigin());
    if (accessToken) {
        service->setAccessToken(*accessToken);
    }
    auto repository = std::make_shared<ShopifyDirectRepository>(service);
    registry.registerSingleton<ShopifyDirectService>(service);
    registry.registerSingleton<ShopifyDirectRepository>(repository);
    // The wrapper shares the same service and repository objects that were just registered under
    // their own types.
    registry.registerSingleton<ShopConnection>(std::make_shared<ShopifyConnection>(service, repository));
    qCDebug(lcCrm).noquote() << QStringLiteral("Direct shop connection registered for ") + service->shopDomain();
}

std::shared_ptr<ShopConnection> registeredShopConnection()
{
    auto& registry = ServiceLocator::instance();
    return registry.isRegistered<ShopConnection>() ? registry.get<ShopConnection>() : nullptr;
}

std::shared_ptr<ShopifyDirectService> registeredShopifyDirectService()
{
    auto& registry = ServiceLocator::instance();
    return registry.isRegistered<ShopifyDirectService>() ? registry.get<ShopifyDirectService>() : nullptr;
}

// Each repository is removed before the service it wraps. The isRegistered checks skip absent
// types, so a second call finds nothing to remove.
void unregisterDirectConnections()
{
    auto& registry = ServiceLocator::instance();
    if (registry.isRegistered<OdooDirectRepository>()) {
        registry.unregister<OdooDirectRepository>();
    }
    if (registry.isRegistered<OdooDirectService>()) {
        registry.unregister<OdooDirectService>();
    }
    if (registry.isRegistered<ShopConnection>()) {
        registry.unregister<ShopConnection>();
    }
    if (registry.isRegistered<ShopifyDirectRepository>()) {
        registry.unregister<ShopifyDirectRepository>();
    }
    if (registry.isRegistered<ShopifyDirectService>()) {
        registry.unregister<ShopifyDirectService>();
    }
}

// Replaces the factory used by later registerShopifyDirectService calls; a connection that is
// already registered is left as it is.
void setShopConnectionFactory(ShopConnectionFactory factory)
{
    shopFactory() = std::move(factory);
}

} // namespace quiverly
