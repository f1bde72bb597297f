#pragma once

#include "auth/browser_auth_session.h"
#include "auth/url_opener.h"

#include <QObject>

#include <memory>

namespace quiverly
{

// The production sign-in sheet: opens the address in the default browser and completes when a
// callback address with the expected scheme and the same `state` reaches the application through
// AuthCallbackRouter. Callbacks with another state are ignored (they belong to no sign-in of ours).
// The window shows a "Continue in your browser" sheet between sessionStarted and sessionEnded;
// its Cancel button calls cancel().
class SystemBrowserAuthSession final : public QObject, public BrowserAuthSession
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemBrowserAuthSession)

public:
    explicit SystemBrowserAuthSession(
        std::shared_ptr<UrlOpener> opener = std::make_shared<DesktopUrlOpener>(), QObject* parent = nullptr);
    ~SystemBrowserAuthSession() override;

    // The process-wide session the sign-in service uses and the window's sheet observes.
    static std::shared_ptr<SystemBrowserAuthSession> shared();

    QCoro::Task<QUrl> authenticate(QUrl url, QString callbackScheme) override;
    bool isActive() const { return m_pending != nullptr; }
    // Ends a running session with a cancellation.
    void cancel();

Q_SIGNALS:
    void sessionStarted(const QUrl& url);
    void sessionEnded();

private:
    struct Pending;
    void onCallback(const QUrl& url);
    // Ends the running session, if any, with `callback` (empty: cancelled).
    void settle(const QUrl& callback);

    std::shared_ptr<UrlOpener> m_opener;
    std::shared_ptr<Pending> m_pending;
    QString m_scheme;
    QString m_state;
};

} // namespace quiverly
