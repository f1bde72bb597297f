#pragma once

#include "crm/shop_connection.h"

#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quiverly
{

class OdooDirectService;

// (Re)registers the direct Odoo connection: a new OdooDirectService for `url` and `dbName`,
// holding the credentials when both `apiKey` and `uid` are given, and the OdooDirectRepository on
// it. Any earlier Odoo registration is removed first.
void registerOdooDirectService(std::optional<QString> apiKey, QString dbName, std::optional<QString> uid, QString url);

// The registered Odoo service, or null.
std::shared_ptr<OdooDirectService> registeredOdooDirectService();

// (Re)registers the direct shop connection through the shop connector's factory; does nothing
// (with a log line) while no shop connector is installed.
void registerShopifyDirectService(std::optional<QString> accessToken, QString shopDomain);

// The registered shop connection, or null.
std::shared_ptr<ShopConnection> registeredShopConnection();

// Installed once by the shop connector.
void setShopConnectionFactory(ShopConnectionFactory factory);

} // namespace quiverly
