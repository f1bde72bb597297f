#pragma once

#include "auth/browser_auth_session.h"
#include "auth/url_opener.h"

#include <QObject>

#include <memory>

namespace quiverly {

// The production sign-in sheet: opens the address in the default browser and completes when a
// callback address with the expected scheme and the same `state` reaches the application through
// AuthCallbackRouter. Callbacks with another state are ignored (they belong to no sign-in of ours).
// The window shows a "Continue in your browser" sheet between sessionStarted and sessionEnded;
// its Cancel button calls cancel().
class SystemBrowserAuthSession final : public QObject, public BrowserAuthSession {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemBrowserAuthSession)

public:
    explicit SystemBrowserAuthSession(std::shared_ptr<UrlOpener> opener = std::make_shared<DesktopUrlOpener>(),
                                      QObject* parent = nullptr);

    // The process-wide session the sign-in service uses and the window's sheet observes.
    static std::shared_ptr<SystemBrowserAuthSession> shared();

    QCoro::Task<QUrl> authenticate(QUrl url, QString callbackScheme) override;
    bool isActive() const { return m_active; }
    // Ends a running session with a cancellation.
    void cancel();

Q_SIGNALS:
    void sessionStarted(const QUrl& url);
    void sessionEnded();
    // Internal: the outcome of the running session (an empty address means cancelled).
    void outcome(const QUrl& callback);

private:
    void onCallback(const QUrl& url);

    std::shared_ptr<UrlOpener> m_opener;
    bool m_active = false;
    QString m_scheme;
    QString m_state;
};

} // namespace quiverly
