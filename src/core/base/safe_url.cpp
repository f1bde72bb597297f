/*
 * Accepts an address only as a valid http or https URL with a host.
 */
#include "base/safe_url.h"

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
    // StrictMode rejects text that tolerant parsing would repair, so such text fails isWebAddress.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    return isWebAddress(url) ? std::optional<QUrl>(url) : std::nullopt;
}

} // namespace quiverly
