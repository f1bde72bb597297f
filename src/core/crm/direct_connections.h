#pragma once

#include "crm/shop_connection.h"

#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quiverly
{

class OdooDirectService;
class ShopifyDirectService;

// (Re)registers the direct Odoo connection: a new OdooDirectService for `url` and `dbName`,
// holding the credentials when both `apiKey` and `uid` are given, and the OdooDirectRepository on
// it. Any earlier Odoo registration is removed first.
void registerOdooDirectService(std::optional<QString> apiKey, QString dbName, std::optional<QString> uid, QString url);

// The registered Odoo service, or null.
std::shared_ptr<OdooDirectService> registeredOdooDirectService();

// (Re)registers the direct shop connection: a new ShopifyDirectService for `shopDomain` (API
// version 2024-01, reached through the shop origin override when one is set), holding
// `accessToken` when given, and the ShopifyDirectRepository on it. Any earlier shop registration
// is removed first.
void registerShopifyDirectService(std::optional<QString> accessToken, QString shopDomain);

// The registered shop connection, or null.
std::shared_ptr<ShopConnection> registeredShopConnection();
// The registered Shopify service, or null (also while a test factory is installed).
std::shared_ptr<ShopifyDirectService> registeredShopifyDirectService();

// Removes the direct Odoo and shop connections (their services and repositories): they belong to
// the account that signed in, and go with it.
void unregisterDirectConnections();

// Tests only: builds the shop connection instead of the Shopify connector (an empty factory
// restores the connector).
void setShopConnectionFactory(ShopConnectionFactory factory);

} // namespace quiverly
