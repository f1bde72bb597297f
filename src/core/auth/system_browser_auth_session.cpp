#include "auth/system_browser_auth_session.h"

#include "auth/auth_callback_router.h"
#include "base/log.h"

#include <QCoreApplication>
#include <QUrlQuery>

#include <coroutine>

namespace quiverly
{

namespace
{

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

SystemBrowserAuthSession::~SystemBrowserAuthSession()
{
    // A sign-in still waiting ends as cancelled rather than waiting for ever.
    settle(QUrl());
}

std::shared_ptr<SystemBrowserAuthSession> SystemBrowserAuthSession::shared()
{
    static std::shared_ptr<SystemBrowserAuthSession> session = std::make_shared<SystemBrowserAuthSession>();
    return session;
}

// One sign-in: settled once, by its callback or a cancellation; its coroutine resumes from the
// event loop afterwards.
struct SystemBrowserAuthSession::Pending {
    bool settled = false;
    QUrl callback; // empty: cancelled
    std::coroutine_handle<> waiter;

    // Holds a plain pointer and is awaited as a named local: the caller keeps the session alive,
    // and temporaries inside co_await are not destroyed reliably by every compiler.
    struct Awaiter {
        Pending* pending;
        bool await_ready() const noexcept { return pending->settled; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { pending->waiter = handle; }
        QUrl await_resume() const { return pending->callback; }
    };
};

QCoro::Task<QUrl> SystemBrowserAuthSession::authenticate(QUrl url, QString callbackScheme)
{
    // A second sign-in replaces the first, as a new browser sheet would.
    settle(QUrl());
    const auto pending = std::make_shared<Pending>();
    m_pending = pending;
    m_scheme = callbackScheme;
    m_state = stateOf(url);
    Q_EMIT sessionStarted(url);
    if (!m_opener->openUrl(url)) {
        if (m_pending == pending) {
            m_pending.reset();
            Q_EMIT sessionEnded();
        }
        throw BrowserAuthException(QStringLiteral("The browser could not be opened"));
    }
    Pending::Awaiter awaiter{pending.get()};
    const QUrl callback = co_await awaiter;
    if (callback.isEmpty()) {
        throw BrowserAuthException(QStringLiteral("CANCELED: the sign-in was closed"));
    }
    co_return callback;
}

void SystemBrowserAuthSession::cancel()
{
    settle(QUrl());
}

void SystemBrowserAuthSession::settle(const QUrl& callback)
{
    // Settled at once, so that a second callback or a cancellation arriving before the waiting
    // code runs finds no session; the waiting code resumes later, from the event loop.
    const std::shared_ptr<Pending> pending = std::exchange(m_pending, nullptr);
    if (!pending) {
        return;
    }
    pending->settled = true;
    pending->callback = callback;
    Q_EMIT sessionEnded();
    const auto resume = [pending] {
        if (const std::coroutine_handle<> waiter = std::exchange(pending->waiter, nullptr)) {
            waiter.resume();
        }
    };
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, resume, Qt::QueuedConnection);
    } else {
        resume();
    }
}

void SystemBrowserAuthSession::onCallback(const QUrl& url)
{
    if (!m_pending || url.scheme().compare(m_scheme, Qt::CaseInsensitive) != 0) {
        return;
    }
    if (stateOf(url) != m_state) {
        qCDebug(lcAuth).noquote() << QStringLiteral("Ignored a sign-in callback for another sign-in");
        return;
    }
    settle(url);
}

} // namespace quiverly
