#include "crm/shopify_oauth_service.h"

#include "auth/oauth_service.h"
#include "backend/backend_api_client.h"
#include "base/log.h"
#include "common/json_fields.h"
#include "crm/shopify_user.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace quiverly
{

namespace
{

QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

ShopifyOAuthService::ShopifyOAuthService(std::shared_ptr<BackendApiClient> client,
    std::shared_ptr<BrowserAuthSession> browser, QString callbackScheme, std::optional<QString> originOverride)
    : m_client(std::move(client))
    , m_browser(std::move(browser))
    , m_callbackScheme(std::move(callbackScheme))
    , m_originOverride(std::move(originOverride))
{
}

QString ShopifyOAuthService::_normalizeShopDomain(const QString& shopDomain)
{
    static const QRegularExpression scheme(QStringLiteral("^https?://"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression trailingSlash(QStringLiteral("/$"));
    QString shop = shopDomain.trimmed();
    shop.remove(scheme);
    shop.remove(trailingSlash);
    // Compared without regard to case: "Shop.MyShopify.com" already holds the suffix.
    if (!shop.contains(kShopDomainSuffix, Qt::CaseInsensitive)) {
        shop += kShopDomainSuffix;
    }
    return shop.toLower();
}

bool ShopifyOAuthService::isShopHost(const QString& shop)
{
    // One label before the suffix: "name.myshopify.com" and nothing more, nothing around it.
    static const QRegularExpression host(QStringLiteral("^[a-z0-9][a-z0-9-]{0,62}\\.myshopify\\.com$"));
    return host.match(shop).hasMatch();
}

QUrl ShopifyOAuthService::authorizeUrl(
    const QString& shop, const QString& clientId, const QString& redirect, const QString& state) const
{
    const QString origin = m_originOverride ? *m_originOverride : QStringLiteral("https://") + shop;
    // Written by hand so that every value is fully encoded and the parameters keep their order.
    const QString query = QStringLiteral("client_id=") + encoded(clientId) + QStringLiteral("&scope=")
        + encoded(kScopes.toString()) + QStringLiteral("&redirect_uri=") + encoded(redirect) + QStringLiteral("&state=")
        + encoded(state) + QStringLiteral("&grant_options%5B%5D=per-user");
    return QUrl(origin + QStringLiteral("/admin/oauth/authorize?") + query, QUrl::StrictMode);
}

QCoro::Task<ShopifyOAuthResult> ShopifyOAuthService::authenticate(
    std::optional<QString> redirectUrl, QString clientId, QString shopDomain)
{
    std::exception_ptr failure;
    try {
        co_return co_await run(std::move(redirectUrl), std::move(clientId), std::move(shopDomain));
    } catch (...) {
        failure = std::current_exception();
    }
    const QString text = describeException(failure);
    ShopifyOAuthResult result;
    if (text.contains(QLatin1String("CANCELED")) || text.contains(QLatin1String("cancelled"))) {
        result.error = QStringLiteral("Authentication cancelled");
    } else {
        result.error = text;
    }
    qCDebug(lcCrm).noquote() << QStringLiteral("Shop sign-in failed: ") + *result.error;
    co_return result;
}

QCoro::Task<ShopifyOAuthResult> ShopifyOAuthService::run(
    std::optional<QString> redirectUrl, QString clientId, QString shopDomain)
{
    // The service may be a temporary of its caller: keep what the steps need.
    const std::shared_ptr<BackendApiClient> client = m_client;
    const std::shared_ptr<BrowserAuthSession> browser = m_browser;
    const QString scheme = m_callbackScheme;

    const QString state = OAuthService::_generateState();
    const QString shop = _normalizeShopDomain(shopDomain);
    if (!isShopHost(shop)) {
        throw ShopifyOAuthException(QStringLiteral("Invalid shop domain: ") + shop);
    }
    const QString redirect
        = redirectUrl && !redirectUrl->isEmpty() ? *redirectUrl : scheme + QStringLiteral("://shopify/callback");
    const QUrl authorize = authorizeUrl(shop, clientId, redirect, state);
    qCDebug(lcCrm).noquote() << QStringLiteral("Opening the authorisation page of ") + shop;

    const QUrl callback = co_await browser->authenticate(authorize, scheme);
    const QUrlQuery query(callback);
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty()) {
        throw ShopifyOAuthException(QStringLiteral("No authorization code received"));
    }
    if (!query.hasQueryItem(QStringLiteral("state"))
        || query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != state) {
        throw ShopifyOAuthException(QStringLiteral("State mismatch - possible CSRF attack"));
    }
    // A callback for another shop than the one asked for is not ours either: its code would
    // connect the application to a shop the user did not choose. The shop is compared as given,
    // a bare shop host, never completed.
    if (query.hasQueryItem(QStringLiteral("shop"))
        && query.queryItemValue(QStringLiteral("shop"), QUrl::FullyDecoded).toLower() != shop) {
        throw ShopifyOAuthException(QStringLiteral("Shop mismatch - possible CSRF attack"));
    }
    const QString callbackShop = shop;

    const QJsonObject answer = co_await client->exchangeShopifyCode(code, callbackShop);
    ShopifyOAuthResult result;
    result.accessToken = json::requireString(answer, u"accessToken");
    result.shopDomain = json::requireString(answer, u"shopDomain").toLower();
    // The token is for the shop the exchange names: it must be the shop asked for.
    if (*result.shopDomain != shop) {
        throw ShopifyOAuthException(QStringLiteral("Shop mismatch - possible CSRF attack"));
    }
    result.scope = json::optionalString(answer, u"scope");
    if (const std::optional<QJsonObject> user = json::optionalObject(answer, u"associatedUser")) {
        ShopifyUser::fromJson(*user);
    }
    result.success = true;
    qCDebug(lcCrm).noquote() << QStringLiteral("Signed in to ") + *result.shopDomain;
    co_return result;
}

} // namespace quiverly
