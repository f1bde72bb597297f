#include "crm/direct_connections.h"

#include "app/log.h"
#include "app/service_locator.h"
#include "crm/odoo_direct_repository.h"
#include "crm/odoo_direct_service.h"
#include "net/network_access.h"

namespace quiverly
{

namespace
{

constexpr QStringView kTag = u"CRM";

ShopConnectionFactory& shopFactory()
{
    static ShopConnectionFactory factory;
    return factory;
}

} // namespace

void registerOdooDirectService(std::optional<QString> apiKey, QString dbName, std::optional<QString> uid, QString url)
{
    auto& registry = ServiceLocator::instance();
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
    logDebug(kTag, QStringLiteral("Direct Odoo connection registered for database ") + service->dbName());
}

std::shared_ptr<OdooDirectService> registeredOdooDirectService()
{
    auto& registry = ServiceLocator::instance();
    return registry.isRegistered<OdooDirectService>() ? registry.get<OdooDirectService>() : nullptr;
}

void registerShopifyDirectService(std::optional<QString> accessToken, QString shopDomain)
{
    if (!shopFactory()) {
        logDebug(kTag, QStringLiteral("No shop connector installed; shop connection not registered"));
        return;
    }
    auto& registry = ServiceLocator::instance();
    if (registry.isRegistered<ShopConnection>()) {
        registry.unregister<ShopConnection>();
    }
    registry.registerSingleton<ShopConnection>(shopFactory()(std::move(accessToken), std::move(shopDomain)));
}

std::shared_ptr<ShopConnection> registeredShopConnection()
{
    auto& registry = ServiceLocator::instance();
    return registry.isRegistered<ShopConnection>() ? registry.get<ShopConnection>() : nullptr;
}

void setShopConnectionFactory(ShopConnectionFactory factory)
{
    shopFactory() = std::move(factory);
}

} // namespace quiverly
