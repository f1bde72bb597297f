/*
 * Holds the process-wide back-office address, admin portal address and optional shop origin in
 * function-local statics, so every accessor reads and writes the same values. The two addresses
 * start from build-time defaults. initialize() replaces them from the command line or, failing
 * that, the environment. The setters overwrite them directly. Every stored address is trimmed and
 * loses its trailing slashes first. The getters return whatever was stored last, and the version
 * helpers join build-time constants into display text.
 */
#include "app/app_config.h"

#include "app/log.h"

#include <QProcessEnvironment>

namespace quiverly
{

namespace
{

// A function-local static is built on first use, and every accessor in this file shares this one
// string.
QString& backendUrlRef()
{
    static QString url = QStringLiteral(QUIVERLY_DEFAULT_BACKEND_URL);
    return url;
}

QString& portalUrlRef()
{
    static QString url = QStringLiteral(QUIVERLY_DEFAULT_ADMIN_PORTAL_URL);
    return url;
}

// Stays empty until initialize() or setShopifyOrigin() stores a non-blank value; empty means no
// override is in effect.
std::optional<QString>& shopifyOriginRef()
{
    static std::optional<QString> origin;
    return origin;
}

QString withoutTrailingSlashes(QString url)
{
    url = url.trimmed();
    while (url.endsWith(QLatin1Char('/'))) {
        url.chop(1);
    }
    return url;
}

// "--name value" or "--name=value"; empty when absent.
QString argumentValue(const QStringList& arguments, const QString& name)
{
    // The first matching argument wins. A bare "--backend" as the last argument has no value after
    // it and is skipped, and "--backend=" yields empty text, which callers treat as absent.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == name && i + 1 < arguments.size()) {
            return arguments.at(i + 1);
        }
        if (arg.startsWith(name + QLatin1Char('='))) {
            return arg.mid(name.size() + 1);
        }
    }
    return {};
}

} // namespace

void AppConfig::initialize(const QStringList& arguments)
{
    const auto env = QProcessEnvironment::systemEnvironment();
    // The command line wins over the environment. A blank or white-space-only value leaves
    // `target` untouched, so the build default (or an earlier value) stays in place.
    auto pick = [&](const QString& option, const QString& variable, QString& target) {
        QString value = argumentValue(arguments, option);
        if (value.isEmpty()) {
            value = env.value(variable);
        }
        if (!value.trimmed().isEmpty()) {
            target = withoutTrailingSlashes(value);
        }
    };
    pick(QStringLiteral("--backend"), QStringLiteral("QUIVERLY_BACKEND_URL"), backendUrlRef());
    pick(QStringLiteral("--portal"), QStringLiteral("QUIVERLY_ADMIN_PORTAL_URL"), portalUrlRef());
    // A local is used so that an absent option leaves the override unset instead of storing empty
    // text.
    QString shopOrigin;
    pick(QStringLiteral("--shopify-origin"), QStringLiteral("QUIVERLY_SHOPIFY_ORIGIN"), shopOrigin);
    if (!shopOrigin.isEmpty()) {
        shopifyOriginRef() = shopOrigin;
        // Every shop then goes to this one address, access tokens included: never left on unnoticed.
        logWarning(u"main",
            QStringLiteral("Shop origin override in effect: every shop's Admin API and authorisation page are "
                           "reached at ")
                + shopOrigin + QStringLiteral(" instead of the shop's own address. Development use only."));
    }
}

QString AppConfig::backendUrl()
{
    return backendUrlRef();
}

QString AppConfig::adminPortalUrl()
{
    return portalUrlRef();
}

std::optional<QString> AppConfig::shopifyOrigin()
{
    return shopifyOriginRef();
}

void AppConfig::setShopifyOrigin(const std::optional<QString>& origin)
{
    // Blank text clears the override rather than storing an empty origin.
    if (!origin || origin->trimmed().isEmpty()) {
        shopifyOriginRef().reset();
    } else {
        shopifyOriginRef() = withoutTrailingSlashes(*origin);
    }
}

void AppConfig::setBackendUrl(const QString& url)
{
    // Unlike initialize(), empty text is stored here as an empty address rather than ignored.
    backendUrlRef() = withoutTrailingSlashes(url);
}

void AppConfig::setAdminPortalUrl(const QString& url)
{
    portalUrlRef() = withoutTrailingSlashes(url);
}

QString AppConfig::helpText()
{
    // %1 and %2 are always filled from the build defaults, not from the addresses currently in
    // effect.
    return QStringLiteral("Usage: quiverly [options] [quiverly://callback-address]\n"
                          "\n"
                          "Options:\n"
                          "  --backend URL   back-office server address (env QUIVERLY_BACKEND_URL; default %1)\n"
                          "  --portal URL    back-office site address (env QUIVERLY_ADMIN_PORTAL_URL; default %2)\n"
                          "  --shopify-origin URL\n"
                          "                  reach every shop at URL instead of https://<shop domain>\n"
                          "                  (env QUIVERLY_SHOPIFY_ORIGIN; development and tests only)\n"
                          "  -h, --help      show this help\n"
                          "  --version       show the version\n"
                          "  --diagnose      check what this computer provides for Quiverly, one line per\n"
                          "                  part, and exit (non-zero when a needed part is missing)\n"
                          "\n"
                          "Environment:\n"
                          "  QUIVERLY_KEYCHAIN=memory   keep credentials in memory instead of the system keychain\n"
                          "                             (development machines without a keyring only)\n")
        .arg(QStringLiteral(QUIVERLY_DEFAULT_BACKEND_URL), QStringLiteral(QUIVERLY_DEFAULT_ADMIN_PORTAL_URL));
}

QString AppConfig::version()
{
    return QStringLiteral(QUIVERLY_VERSION);
}

QString AppConfig::buildNumber()
{
    return QStringLiteral(QUIVERLY_BUILD_NUMBER);
}

QString AppConfig::versionText()
{
    // For example, version "1.2.0" and build "45" give "1.2.0+45".
    return version() + QLatin1Char('+') + buildNumber();
}

QString AppConfig::versionBanner()
{
    return QStringLiteral("Quiverly %1 (build %2)\n").arg(version(), buildNumber());
}

} // namespace quiverly
