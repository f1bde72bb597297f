#pragma once

#include <QList>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

#include <chrono>
#include <memory>

namespace quiverly
{

// The network rule for the browser page: a retailer's page may lead the engine only to the host of
// the address the user copied, or to public addresses (net/redirect_rules.h). Installed on the
// extraction profile, it sees every request the engine makes for its pages: main-frame navigations
// and their redirects, frames, scripts, styles, pictures, fonts, media, XHR and fetch(), WebSocket
// handshakes, workers. Whatever goes to a loopback, private or link-local address, or to a name of
// the local machine or network, is blocked before it is sent. Addresses other than http(s) and
// ws(s) are left to the page's own rules (UntrustedWebPage), except local files, which are blocked.
//
// Names: IP literals and local names ("localhost", "*.local", single labels) are judged at once.
// Any other name is looked up, and its answer kept for kCacheLifetime; the engine asks the guard on
// its UI thread and waits for the verdict, so a name not yet known is looked up on a thread of its
// own and waited for at most kLookupWait (blocked when no answer came by then; the answer still fills
// the cache for the next request).
//
// What Qt 6.4 allows: neither QtWebEngine nor QNetworkAccessManager can be handed the address to
// connect to. The engine resolves the name again itself when it connects, so the check and the
// connection each make their own look-up, tied together only by this cache and by the system
// resolver's: a name whose answer changes between the two (DNS rebinding) is not caught. IP literals
// and local names are refused whatever any resolver says.
class PrivateNetworkGuard final : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrivateNetworkGuard)

public:
    static constexpr std::chrono::milliseconds kLookupWait{2'000};
    static constexpr std::chrono::seconds kCacheLifetime{60};
    // Refused addresses kept for refused() (the earliest ones).
    static constexpr qsizetype kRefusalsKept = 100;

    explicit PrivateNetworkGuard(QObject* parent = nullptr);
    ~PrivateNetworkGuard() override;

    // The address the user copied, for the extraction that starts: its host is always allowed.
    // Clears the list of refusals.
    void setCopiedAddress(const QUrl& address);
    QUrl copiedAddress() const { return m_copied; }

    // Whether the page may ask `url` (looks a name up when needed, see above).
    bool allows(const QUrl& url);
    // Whether a frame may navigate to `url`, redirects included: asked by the page before the engine
    // follows a redirect (the interceptor only sees a redirect once the engine has sent it). A
    // refused navigation of the main frame is reported by mainFrameRefused().
    bool allowsNavigation(const QUrl& url, bool isMainFrame);
    // The addresses blocked since the copied address was set (scheme, host and port only).
    const QList<QUrl>& refused() const { return m_refused; }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

Q_SIGNALS:
    // A navigation of the page itself (typed, followed link, script or redirect) to the web address
    // `target` was blocked. Emitted from inside the engine's request handling: act on it from the event loop.
    void mainFrameRefused(const QUrl& target);

private:
    struct HostCache;

    // Whether every address of `host` is public, from the cache or a bounded look-up.
    bool _hostIsPublic(const QString& host);
    void _reportMainFrameRefusal(const QUrl& url);

    QUrl m_copied;
    QList<QUrl> m_refused;
    // Shared with the look-up threads, which may outlive the guard.
    std::shared_ptr<HostCache> m_cache;
};

} // namespace quiverly
