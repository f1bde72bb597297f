#include "auth/system_browser_auth_session.h"

#include "app/log.h"
#include "auth/auth_callback_router.h"

#include <QCoroSignal>
#include <QUrlQuery>

namespace quiverly {

namespace {

QString stateOf(const QUrl& url)
{
    return QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
}

} // namespace

SystemBrowserAuthSession::SystemBrowserAuthSession(std::shared_ptr<UrlOpener> opener, QObject* parent)
    : QObject(parent)
    , m_opener(std::move(opener))
{
    connect(&AuthCallbackRouter::instance(), &AuthCallbackRouter::callbackReceived, this,
            &SystemBrowserAuthSession::onCallback);
}

std::shared_ptr<SystemBrowserAuthSession> SystemBrowserAuthSession::shared()
{
    static std::shared_ptr<SystemBrowserAuthSession> session = std::make_shared<SystemBrowserAuthSession>();
    return session;
}

QCoro::Task<QUrl> SystemBrowserAuthSession::authenticate(QUrl url, QString callbackScheme)
{
    if (m_active) {
        // A second sign-in replaces the first, as a new browser sheet would.
        cancel();
    }
    m_active = true;
    m_scheme = callbackScheme;
    m_state = stateOf(url);
    if (!m_opener->openUrl(url)) {
        m_active = false;
        throw BrowserAuthException(QStringLiteral("The browser could not be opened"));
    }
    Q_EMIT sessionStarted(url);
    const QUrl callback = co_await qCoro(this, &SystemBrowserAuthSession::outcome);
    m_active = false;
    Q_EMIT sessionEnded();
    if (callback.isEmpty()) {
        throw BrowserAuthException(QStringLiteral("CANCELED: the sign-in was closed"));
    }
    co_return callback;
}

void SystemBrowserAuthSession::cancel()
{
    if (m_active) {
        Q_EMIT outcome(QUrl());
    }
}

void SystemBrowserAuthSession::onCallback(const QUrl& url)
{
    if (!m_active || url.scheme().compare(m_scheme, Qt::CaseInsensitive) != 0) {
        return;
    }
    if (stateOf(url) != m_state) {
        logDebug(u"OAuthService", QStringLiteral("Ignored a sign-in callback for another sign-in"));
        return;
    }
    Q_EMIT outcome(url);
}

} // namespace quiverly
