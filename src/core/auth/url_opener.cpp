#include "auth/url_opener.h"

#include <QDesktopServices>

namespace quiverly
{

bool DesktopUrlOpener::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace quiverly
