#pragma once

#include "crm/credential_check.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quiverly
{

class ProductRepository;

// A direct connection to the company's shop as the rest of the application sees it: the Shopify
// connector's service and the repository built on it (registerShopifyDirectService), or a test's
// stand-in set with setShopConnectionFactory.
class ShopConnection
{
public:
    virtual ~ShopConnection() = default;

    // Whether an access token is held in memory.
    virtual bool hasAccessToken() const = 0;
    // Whether the shop still accepts the held token (false when none is held).
    virtual QCoro::Task<bool> validateCredentials() = 0;
    // The same question, telling a refusal from a shop that could not be asked. A connection that
    // cannot tell them apart counts every "no" as a refusal.
    virtual QCoro::Task<CredentialCheck> checkCredentials()
    {
        const bool accepted = co_await validateCredentials();
        co_return accepted ? CredentialCheck::accepted() : CredentialCheck::refused();
    }
    // Forgets the held token.
    virtual void clearAccessToken() = 0;
    // The repository that saves products into the shop.
    virtual std::shared_ptr<ProductRepository> repository() = 0;
};

// Builds a shop connection for `shopDomain`, holding `accessToken` when given.
using ShopConnectionFactory
    = std::function<std::shared_ptr<ShopConnection>(std::optional<QString> accessToken, QString shopDomain)>;

} // namespace quiverly
