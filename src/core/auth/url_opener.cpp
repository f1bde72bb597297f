/*
 * Opens addresses in the default browser, and passes only web page addresses on to an opener.
 */
#include "auth/url_opener.h"

#include "base/log.h"
#include "base/safe_url.h"

#include <QDesktopServices>

namespace quiverly
{

bool DesktopUrlOpener::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

bool openServerAddress(UrlOpener& opener, const QString& address)
{
    const std::optional<QUrl> url = webAddress(address);
    if (!url) {
        qCDebug(lcApp).noquote() << QStringLiteral("Not opened: not a web page address");
        return false;
    }
    // An opener that throws counts as not opened, so callers only see false.
    try {
        return opener.openUrl(*url);
    } catch (...) {
        return false;
    }
}

} // namespace quiverly
