#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quiverly
{

// Installation settings of the application. Each address comes from, in order: the command line
// (--backend URL, --portal URL), the environment (QUIVERLY_BACKEND_URL, QUIVERLY_ADMIN_PORTAL_URL),
// then the compiled defaults (the local sandbox). The shop origin override (--shopify-origin URL,
// QUIVERLY_SHOPIFY_ORIGIN) has no default: without it shops are reached at their own address.
class AppConfig final
{
public:
    AppConfig() = delete;

    // Reads the settings from the command line and the environment. Unknown arguments are ignored.
    static void initialize(const QStringList& arguments);

    // Back-office server: every API path ("/api/...") is relative to it.
    static QString backendUrl();
    // Back-office site, opened in the browser (the CRM page is adminPortalUrl() + "/dashboard/crm").
    static QString adminPortalUrl();

    // Development and tests only: replaces "https://" + shop domain as the origin of the shop's
    // Admin API and authorisation page (e.g. "http://127.0.0.1:8765/shopify"). Absent normally.
    static std::optional<QString> shopifyOrigin();

    static void setBackendUrl(const QString& url);
    // An empty or absent origin removes the override.
    static void setShopifyOrigin(const std::optional<QString>& origin);
    static void setAdminPortalUrl(const QString& url);

    // Text for `--help`: every setting with its source.
    static QString helpText();

    static QString version(); // e.g. "0.1.0"
    static QString buildNumber(); // e.g. "17"
    // Version and build number as stored in the preferences: "0.1.0+17".
    static QString versionText();
    // Text for `--version`: "Quiverly 0.1.0 (build 17)".
    static QString versionBanner();
};

} // namespace quiverly
