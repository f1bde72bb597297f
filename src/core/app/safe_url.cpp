/*
 * Accepts only valid http or https addresses that have a host, and opens them through the given
 * opener. Any failure, including an exception from the opener, comes back as false.
 */
#include "app/safe_url.h"

#include "app/log.h"
#include "auth/url_opener.h"

namespace quiverly
{

bool isWebAddress(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

std::optional<QUrl> webAddress(const QString& address)
{
    // The text is trimmed first, and strict parsing rejects addresses that tolerant mode would
    // repair.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    return isWebAddress(url) ? std::optional<QUrl>(url) : std::nullopt;
}

bool openServerAddress(UrlOpener& opener, const QString& address)
{
    const std::optional<QUrl> url = webAddress(address);
    if (!url) {
        logDebug(u"Url", QStringLiteral("Not opened: not a web page address"));
        return false;
    }
    try {
        return opener.openUrl(*url);
    } catch (...) {
        return false;
    }
}

} // namespace quiverly
