/*
 * A process-wide singleton, built on the first instance() call, that checks incoming addresses by
 * scheme, ignoring case, and re-emits accepted ones to every connected listener.
 */
#include "auth/auth_callback_router.h"

#include "base/log.h"

namespace quiverly
{

AuthCallbackRouter& AuthCallbackRouter::instance()
{
    static AuthCallbackRouter router;
    return router;
}

bool AuthCallbackRouter::deliver(const QUrl& url)
{
    if (!url.isValid() || url.scheme().compare(kScheme, Qt::CaseInsensitive) != 0) {
        qCDebug(lcAuth).noquote() << QStringLiteral("Ignored an address that is not a sign-in callback");
        return false;
    }
    Q_EMIT callbackReceived(url);
    return true;
}

} // namespace quiverly
