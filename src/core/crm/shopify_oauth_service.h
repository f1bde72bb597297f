#pragma once

#include "auth/browser_auth_session.h"
#include "base/app_exception.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class TestShopifyDirect;

namespace quiverly
{

class BackendApiClient;

// A failed shop sign-in step; the message is meant for the user.
QUIVERLY_DECLARE_EXCEPTION(ShopifyOAuthException);

// The outcome of a shop sign-in: the token and its shop, or the error text.
struct ShopifyOAuthResult {
    bool success = false;
    std::optional<QString> accessToken;
    std::optional<QString> shopDomain;
    std::optional<QString> scope;
    std::optional<QString> error;
};

// Signs the user in to a shop through the shop's authorisation page in the system browser; the
// back-office exchanges the authorisation code for the access token, so the application never
// holds the shop app's client secret.
class ShopifyOAuthService final
{
public:
    static constexpr QStringView kCallbackScheme = u"quiverly";
    static constexpr QStringView kShopDomainSuffix = u".myshopify.com";
    static constexpr QStringView kScopes = u"write_products,read_locations";

    // `originOverride` (the development setting AppConfig::shopifyOrigin(), without a trailing
    // slash) replaces "https://" + shop as the origin of the authorisation page; absent means the
    // shop's own.
    ShopifyOAuthService(std::shared_ptr<BackendApiClient> client, std::shared_ptr<BrowserAuthSession> browser,
        QString callbackScheme = kCallbackScheme.toString(), std::optional<QString> originOverride = std::nullopt);

    // Never fails: a failure comes back as `error` ("Authentication cancelled" when the user closed
    // the browser sign-in). `redirectUrl` defaults to scheme + "://shopify/callback".
    QCoro::Task<ShopifyOAuthResult> authenticate(
        std::optional<QString> redirectUrl, QString clientId, QString shopDomain);

    // The authorisation page's address for `shop` (normalised).
    QUrl authorizeUrl(
        const QString& shop, const QString& clientId, const QString& redirect, const QString& state) const;

private:
    QCoro::Task<ShopifyOAuthResult> run(std::optional<QString> redirectUrl, QString clientId, QString shopDomain);

    std::shared_ptr<BackendApiClient> m_client;
    std::shared_ptr<BrowserAuthSession> m_browser;
    QString m_callbackScheme;
    std::optional<QString> m_originOverride;

private:
    friend class ::TestShopifyDirect;
    // The shop's host name: without "http(s)://" in front and one "/" at the end, with the
    // platform's suffix appended when missing, in lower case.
    static QString _normalizeShopDomain(const QString& shopDomain);
    // A bare shop host: "<name>.myshopify.com".
    static bool isShopHost(const QString& shop);
};

} // namespace quiverly
