#pragma once

#include "extraction/site_selectors.h"
#include "extraction/url_product_extractor.h"
#include "extraction/web_view_product_extractor.h"
#include "one_shot.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <chrono>
#include <deque>
#include <memory>

class QWebEngineLoadingInfo;
class QWebEngineProfile;

class TestWebViewExtraction;
class TestWebViewNetworkRule;

namespace quiverly
{

class PrivateNetworkGuard;
class UntrustedWebPage;

// Reads the product of a page whose content is built by its scripts: the page is loaded in an
// invisible browser page of a private profile (nothing is kept: no cookies, no cache on disk), its
// scripts get time to run, then an extraction script reads the rendered document.
//
// The profile's PrivateNetworkGuard keeps the page to the copied address's host and public
// addresses: a navigation or redirect of the page elsewhere ends the extraction with an absent
// result before anything of the target is read; a picture, frame, script, fetch() or WebSocket
// elsewhere is blocked and the page is read without it.
//
// One extraction runs at a time, with one page: a call made meanwhile waits for the running one to end
// and for its page to be deleted. Every ending (time limit, load error, script failure, dispose)
// releases the page. Destroying the extractor ends the running call and every waiting one with an
// absent result (from the event loop).
class WebEngineProductExtractor final : public QObject, public WebViewProductExtractor
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebEngineProductExtractor)

public:
    // From the start of an extraction to its end, whatever happens on the page.
    static constexpr std::chrono::milliseconds kTimeLimit{15'000};
    // After the page reports the end of loading, for late scripts to fill the document: the page is
    // read once it shows a product (a name and a price) and its document has been quiet for
    // kQuietPeriod, and never later than kSettleDelay after the end of loading.
    static constexpr std::chrono::milliseconds kSettleDelay{2'000};
    static constexpr std::chrono::milliseconds kQuietPeriod{300};
    // How often the settling page is looked at.
    static constexpr std::chrono::milliseconds kProbeInterval{100};
    static constexpr const char* kUserAgent = UrlProductExtractor::kUserAgent;

    // `plainExtractor` serves the sites that do not need their scripts run. `lookup` finds a page's
    // registry entry (the built-in registry when empty).
    explicit WebEngineProductExtractor(
        std::shared_ptr<UrlProductExtractor> plainExtractor, SiteSelectorLookup lookup = {}, QObject* parent = nullptr);
    ~WebEngineProductExtractor() override;

    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimitMs = limit; }
    void setSettleDelay(std::chrono::milliseconds delay) { m_settleDelayMs = delay; }
    // Tests and measurements compare with the fixed wait (false: always the whole settle delay).
    void setAdaptiveSettle(bool adaptive) { m_adaptiveSettle = adaptive; }

    // The plain-HTML result for sites that do not need JavaScript; the rendered page otherwise.
    QCoro::Task<std::optional<ExtractedProduct>> extractFromUrl(QString url) override;
    // Always through the browser page, whatever the site (the command-line tool's --render).
    QCoro::Task<std::optional<ExtractedProduct>> extractRendered(QString url) override;

    // Ends a running extraction with an absent result and releases the page.
    void dispose() override;

    // Pages created by extractors and not yet destroyed, in the whole process.
    static int livePageCount();

Q_SIGNALS:
    // The page reported the end of loading; the settle delay starts (for measurements).
    void pageLoaded();

private:
    using Completion = OneShot<std::optional<ExtractedProduct>>;

    QWebEngineProfile* profile();
    void _start(const QString& url);
    void _onLoadingChanged(const QWebEngineLoadingInfo& info);
    void _extractWithJavaScript();
    void _probeSettledPage();
    // Releases the page and ends the running extraction with `result` (ignored when it already ended).
    void _finish(std::optional<ExtractedProduct> result, const QString& reason);
    void _cleanup();
    // The guard refused a navigation of the page to `target`.
    void _onNavigationRefused(const QUrl& target);
    // Whether a page released by an earlier extraction still exists.
    bool _hasReleasedPage();
    // Lets the first waiting caller start once no extraction runs and no released page is left.
    void _handOverTurn();

    std::shared_ptr<UrlProductExtractor> m_plainExtractor;
    SiteSelectorLookup m_lookup;
    std::chrono::milliseconds m_timeLimitMs = kTimeLimit;
    std::chrono::milliseconds m_settleDelayMs = kSettleDelay;

    QWebEngineProfile* m_profile = nullptr;
    PrivateNetworkGuard* m_guard = nullptr;
    // Why the last extraction ended (for logs and tests).
    QString m_lastEnding;
    QPointer<UntrustedWebPage> m_page;
    // Pages already released whose deletion is still pending in the event loop.
    QList<QPointer<UntrustedWebPage>> m_released;
    QTimer m_timeLimit;
    QTimer m_settle;
    QTimer m_settleProbe;
    bool m_adaptiveSettle = true;
    bool m_probeRunning = false;
    // The page tried to leave for a refused address: the extraction is ending with that reason.
    bool m_navigationRefused = false;
    std::optional<SiteSelectors> m_entry;
    QString m_url;
    std::shared_ptr<Completion> m_completion;
    // Bumped by every clean-up, so that a script answer for an earlier page is ignored.
    quint64 m_generation = 0;
    bool m_busy = false;
    // Callers waiting for their turn: resumed with true when it comes, with false when the extractor
    // goes away first.
    std::deque<std::shared_ptr<OneShot<bool>>> m_waiting;
    // Cleared when the extractor is destroyed: a caller resumed afterwards must not touch it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

private:
    friend class ::TestWebViewExtraction;
    friend class ::TestWebViewNetworkRule;
    // The self-running script that reads the rendered document and returns the product as JSON
    // text. Selector texts are written as JSON string literals, so any text is safe inside it.
    static QString _buildExtractionScript(const std::optional<SiteSelectors>& entry);
    // The product from the script's value; absent for anything but a JSON object whose text
    // fields are texts.
    static std::optional<ExtractedProduct> _productFromScriptValue(const QVariant& value);
    // The script that tells whether the settling page shows a product and how long its document has
    // been quiet: {"product": bool, "quietMs": number}. It starts watching the document on its
    // first run.
    static QString _buildSettleProbeScript(const std::optional<SiteSelectors>& entry);
};

} // namespace quiverly
