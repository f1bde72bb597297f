#pragma once

#include <QStringView>

namespace quiverly::keys
{

// Every keychain item of the application.
inline constexpr QStringView kAccessToken = u"access_token";
inline constexpr QStringView kRefreshToken = u"refresh_token";
// Origin (scheme://host:port) of the back-office server that issued the stored session.
inline constexpr QStringView kSessionOrigin = u"session_origin";
inline constexpr QStringView kUserEmail = u"user_email";
inline constexpr QStringView kUserRole = u"user_role";
inline constexpr QStringView kUserName = u"user_name";
// Id of the signed-in user's company (no secret): the products being prepared are filed under it.
inline constexpr QStringView kUserCompany = u"user_company";
inline constexpr QStringView kRememberEmail = u"remember_email";
inline constexpr QStringView kRememberMeEnabled = u"remember_me_enabled";
// Origin of the server the remembered e-mail was used on (absent for entries written before).
inline constexpr QStringView kRememberOrigin = u"remember_origin";
inline constexpr QStringView kRememberPassword = u"remember_password"; // only ever removed
inline constexpr QStringView kRememberExpiry = u"remember_expiry"; // only ever removed
inline constexpr QStringView kCrmApiKey = u"crm_api_key";
inline constexpr QStringView kCrmUid = u"crm_uid";
inline constexpr QStringView kCrmUrl = u"crm_url";
inline constexpr QStringView kCrmDbName = u"crm_db_name";
inline constexpr QStringView kCrmTtl = u"crm_ttl";
// The account the direct CRM credentials belong to: back-office origin, company id and user id.
inline constexpr QStringView kCrmOwner = u"crm_owner";
inline constexpr QStringView kShopifyAccessToken = u"shopify_access_token";
inline constexpr QStringView kShopifyShopDomain = u"shopify_shop_domain";
inline constexpr QStringView kShopifyScope = u"shopify_scope";
inline constexpr QStringView kShopifyTtl = u"shopify_ttl";
inline constexpr QStringView kShopifyOwner = u"shopify_owner";
// Items of the earlier direct-connection scheme: read, never written.
inline constexpr QStringView kLegacyApiKey = u"Quiverly";
inline constexpr QStringView kLegacyTtl = u"QuiverlyTTL";
inline constexpr QStringView kLegacyUid = u"uid";

} // namespace quiverly::keys
