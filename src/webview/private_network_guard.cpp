#include "private_network_guard.h"

#include "base/log.h"
#include "net/redirect_rules.h"

#include <QHash>
#include <QHostInfo>
#include <QSet>
#include <QWebEngineUrlRequestInfo>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace quiverly
{

namespace
{

using Clock = std::chrono::steady_clock;

bool isMainFrame(QWebEngineUrlRequestInfo::ResourceType type)
{
    return type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame
        || type == QWebEngineUrlRequestInfo::ResourceTypeNavigationPreloadMainFrame;
}

} // namespace

// What the look-ups found, shared by the guard (on the engine's UI thread) and the look-up threads.
struct PrivateNetworkGuard::HostCache {
    struct Entry {
        bool isPublic = false;
        Clock::time_point expires;
    };

    std::mutex mutex;
    std::condition_variable answered;
    QHash<QString, Entry> entries;
    QSet<QString> pending;

    // The cached verdict for `host`; absent when unknown or expired. Called with `mutex` held.
    std::optional<bool> known(const QString& host) const
    {
        const auto found = entries.constFind(host);
        if (found == entries.cend() || found->expires <= Clock::now()) {
            return std::nullopt;
        }
        return found->isPublic;
    }
};

PrivateNetworkGuard::PrivateNetworkGuard(QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_cache(std::make_shared<HostCache>())
{
}

PrivateNetworkGuard::~PrivateNetworkGuard() = default;

void PrivateNetworkGuard::setCopiedAddress(const QUrl& address)
{
    m_copied = address;
    m_refused.clear();
}

void PrivateNetworkGuard::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    if (allows(url)) {
        return;
    }
    info.block(true);
    qCDebug(lcExtraction).noquote() << QStringLiteral("Request blocked (type %1): ").arg(int(info.resourceType()))
            + url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)
            + QStringLiteral(": neither the copied address's host nor a public address");
    if (isMainFrame(info.resourceType())) {
        _reportMainFrameRefusal(url);
    }
}

bool PrivateNetworkGuard::allowsNavigation(const QUrl& url, bool isMainFrame)
{
    if (allows(url)) {
        return true;
    }
    qCDebug(lcExtraction).noquote() << QStringLiteral("Navigation blocked: ")
            + url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)
            + QStringLiteral(": neither the copied address's host nor a public address");
    if (isMainFrame) {
        _reportMainFrameRefusal(url);
    }
    return false;
}

void PrivateNetworkGuard::_reportMainFrameRefusal(const QUrl& url)
{
    // Leaving for a local file is the page's own rule to refuse (UntrustedWebPage), and ends nothing.
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") {
        Q_EMIT mainFrameRefused(url);
    }
}

bool PrivateNetworkGuard::allows(const QUrl& url)
{
    QUrl target = url;
    const QString scheme = url.scheme().toLower();
    // A WebSocket handshake is an HTTP request to the same host.
    if (scheme == u"ws") {
        target.setScheme(QStringLiteral("http"));
    } else if (scheme == u"wss") {
        target.setScheme(QStringLiteral("https"));
    } else if (scheme == u"data" || scheme == u"blob" || scheme == u"about") {
        return true; // made by the page itself, nothing is sent
    }
    bool allowed = false;
    switch (redirects::judgeTarget(m_copied, target)) {
    case redirects::Verdict::follow:
        allowed = true;
        break;
    case redirects::Verdict::refuse:
        break;
    case redirects::Verdict::resolve:
        allowed = _hostIsPublic(target.host());
        break;
    }
    if (!allowed && m_refused.size() < kRefusalsKept) {
        m_refused.append(url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment));
    }
    return allowed;
}

bool PrivateNetworkGuard::_hostIsPublic(const QString& host)
{
    std::unique_lock lock(m_cache->mutex);
    if (const std::optional<bool> known = m_cache->known(host)) {
        return *known;
    }
    if (!m_cache->pending.contains(host)) {
        m_cache->pending.insert(host);
        // A thread of its own: the system resolver has no time limit, and the thread may outlive the
        // guard (it holds the cache, not the guard).
        std::thread([cache = m_cache, host] {
            const bool isPublic = redirects::allPublic(QHostInfo::fromName(host).addresses());
            {
                const std::lock_guard answerLock(cache->mutex);
                cache->pending.remove(host);
                cache->entries.insert(host, HostCache::Entry{isPublic, Clock::now() + kCacheLifetime});
            }
            cache->answered.notify_all();
        }).detach();
    }
    const bool answered
        = m_cache->answered.wait_for(lock, kLookupWait, [this, &host] { return !m_cache->pending.contains(host); });
    return answered && m_cache->known(host).value_or(false);
}

} // namespace quiverly
