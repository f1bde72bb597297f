#include "web_engine_product_extractor.h"

#include "base/log.h"
#include "common/ordered_json.h"
#include "private_network_guard.h"
#include "untrusted_web_page.h"

#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>

namespace quiverly
{

namespace
{

// Chromium's code for a load that was replaced by another navigation or refused.
constexpr int kAbortedLoadError = -3;

const char* const kDefaultNameSelectors = "#productTitle, h1.product-title, h1.product-name, h1";
const char* const kDefaultPriceSelectors = ".a-price .a-offscreen, .price, .product-price, [itemprop=\"price\"]";
const char* const kDefaultImageSelectors = "#landingImage, .product-image img, [itemprop=\"image\"]";
const char* const kDefaultSkuSelectors = "[data-asin], .sku, [itemprop=\"sku\"]";
const char* const kDefaultBrandSelectors = "#bylineInfo, .brand, [itemprop=\"brand\"]";
const char* const kCategorySelectors
    = ".breadcrumb li:last-child a, .breadcrumbs a:last-of-type, [itemprop=\"category\"]";

// The script of the resource `path` (a function expression) called with `selectors`, written as
// JSON, so any selector text is safe inside it. The scripts are read once.
QString scriptCalledWith(QStringView path, const QJsonObject& selectors)
{
    static QHash<QString, QString> scripts;
    const QString key = path.toString();
    auto it = scripts.find(key);
    if (it == scripts.end()) {
        QFile file(key);
        const bool opened = file.open(QIODevice::ReadOnly);
        Q_ASSERT_X(opened, "scriptCalledWith", "the web view's scripts are built into the program");
        it = scripts.insert(key, opened ? QString::fromUtf8(file.readAll()).trimmed() : QString());
    }
    return *it + QLatin1Char('(') + QString::fromUtf8(QJsonDocument(selectors).toJson(QJsonDocument::Compact))
        + QStringLiteral(")");
}

QString selectorsOr(const QString& selectors, const char* fallback)
{
    return selectors.isEmpty() ? QString::fromUtf8(fallback) : selectors;
}

QString selectorsOr(const std::optional<QString>& selectors, const char* fallback)
{
    return selectors ? selectorsOr(*selectors, fallback) : QString::fromUtf8(fallback);
}

// A value as a text: scalars in their plain form, maps and lists as compact JSON.
QString valueText(const QCborValue& value)
{
    if (value.isMap() || value.isArray()) {
        const QJsonValue json = value.toJsonValue();
        return QString::fromUtf8(json.isArray() ? QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact)
                                                : QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
    }
    return value.isNull() ? QStringLiteral("null") : scalarText(value);
}

} // namespace

WebEngineProductExtractor::WebEngineProductExtractor(
    std::shared_ptr<UrlProductExtractor> plainExtractor, SiteSelectorLookup lookup, QObject* parent)
    : QObject(parent)
    , m_plainExtractor(std::move(plainExtractor))
    , m_lookup(lookup ? std::move(lookup) : SiteSelectorLookup(&SiteSelectorRegistry::getSelectorsForUrl))
{
    m_timeLimit.setSingleShot(true);
    m_settle.setSingleShot(true);
    m_settleProbe.setInterval(kProbeInterval);
    connect(&m_settleProbe, &QTimer::timeout, this, &WebEngineProductExtractor::_probeSettledPage);
    connect(&m_timeLimit, &QTimer::timeout, this, [this] { _finish(std::nullopt, QStringLiteral("time limit")); });
    connect(&m_settle, &QTimer::timeout, this, &WebEngineProductExtractor::_extractWithJavaScript);
}

WebEngineProductExtractor::~WebEngineProductExtractor()
{
    m_timeLimit.stop();
    m_settle.stop();
    // Every caller gets an answer: the running one and those waiting for their turn end with an
    // absent result. They resume from the event loop, never inside this destructor, and see that
    // the extractor is gone.
    *m_alive = false;
    const std::shared_ptr<Completion> running = std::exchange(m_completion, nullptr);
    std::deque<std::shared_ptr<OneShot<bool>>> waiting = std::exchange(m_waiting, {});
    if (running || !waiting.empty()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [running, waiting = std::move(waiting)] {
            if (running) {
                running->complete(std::nullopt);
            }
            for (const std::shared_ptr<OneShot<bool>>& turn : waiting) {
                turn->complete(false);
            }
        });
    }
    // Pages go before their profile (a child of this object).
    if (UntrustedWebPage* page = m_page.data()) {
        disconnect(page, nullptr, this, nullptr);
        delete page;
    }
    for (const QPointer<UntrustedWebPage>& page : std::as_const(m_released)) {
        if (page) {
            disconnect(page, nullptr, this, nullptr);
            delete page.data();
        }
    }
}

int WebEngineProductExtractor::livePageCount()
{
    return UntrustedWebPage::liveCount();
}

QCoro::Task<std::optional<ExtractedProduct>> WebEngineProductExtractor::extractFromUrl(QString url)
{
    const std::optional<SiteSelectors> entry = m_lookup(url);
    if (!entry || !entry->requiresJavaScript) {
        // Held here: the plain pass may outlive this extractor.
        const std::shared_ptr<UrlProductExtractor> plain = m_plainExtractor;
        if (!plain) {
            co_return std::nullopt;
        }
        co_return co_await plain->extractFromUrl(url);
    }
    co_return co_await extractRendered(url);
}

QCoro::Task<std::optional<ExtractedProduct>> WebEngineProductExtractor::extractRendered(QString url)
{
    // One page at a time: the page of the previous extraction may still be waiting for its deferred
    // deletion, and the turn is handed over only once it is gone.
    const std::shared_ptr<bool> alive = m_alive;
    if (m_busy || !m_waiting.empty() || _hasReleasedPage()) {
        auto turn = std::make_shared<OneShot<bool>>();
        m_waiting.push_back(turn);
        // _handOverTurn() resumes this caller with `m_busy` set; the destructor with false.
        const bool myTurn = co_await turn->wait();
        if (!myTurn || !*alive) {
            co_return std::nullopt;
        }
    }
    m_busy = true;
    auto completion = std::make_shared<Completion>();
    m_completion = completion;
    try {
        _start(url);
    } catch (const std::exception& error) {
        _finish(std::nullopt, QString::fromUtf8(error.what()));
    }
    std::optional<ExtractedProduct> product = co_await completion->wait();
    if (!*alive) {
        co_return std::nullopt; // the extractor went away while the page was read
    }

    m_busy = false;
    _handOverTurn();
    co_return product;
}

bool WebEngineProductExtractor::_hasReleasedPage()
{
    m_released.removeAll(nullptr);
    return !m_released.isEmpty();
}

void WebEngineProductExtractor::_handOverTurn()
{
    // With a released page still alive, its destruction calls this again.
    if (m_busy || m_waiting.empty() || _hasReleasedPage()) {
        return;
    }
    const std::shared_ptr<OneShot<bool>> next = m_waiting.front();
    m_waiting.pop_front();
    m_busy = true;
    next->complete(true);
}

void WebEngineProductExtractor::dispose()
{
    if (!m_completion) {
        _cleanup();
        return;
    }
    // The waiting caller resumes from the event loop, not from inside whoever disposes; even when
    // the extractor is destroyed before then.
    const std::shared_ptr<Completion> completion = std::exchange(m_completion, nullptr);
    _cleanup();
    qCDebug(lcExtraction).noquote() << QStringLiteral("Extraction ended: disposed");
    QTimer::singleShot(0, QCoreApplication::instance(), [completion] { completion->complete(std::nullopt); });
}

QWebEngineProfile* WebEngineProductExtractor::profile()
{
    if (m_profile) {
        return m_profile;
    }
    // No storage name: an off-the-record profile, cookies and cache only in memory.
    m_profile = new QWebEngineProfile(this);
    m_profile->setHttpUserAgent(QString::fromLatin1(kUserAgent));
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);

    QWebEngineSettings* settings = m_profile->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    settings->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);

    // Every request of the profile's pages passes the network rule, navigations and redirects included.
    m_guard = new PrivateNetworkGuard(m_profile);
    m_profile->setUrlRequestInterceptor(m_guard);
    connect(m_guard, &PrivateNetworkGuard::mainFrameRefused, this, &WebEngineProductExtractor::_onNavigationRefused);

    connect(m_profile, &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadRequest* download) {
        qCDebug(lcExtraction).noquote() << QStringLiteral("Download refused");
        download->cancel();
    });
    return m_profile;
}

void WebEngineProductExtractor::_start(const QString& url)
{
    m_url = url;
    m_entry = m_lookup(url);
    m_timeLimit.start(m_timeLimitMs);

    QWebEngineProfile* pageProfile = profile();
    // The host the user copied is the one non-public host the page may reach.
    m_guard->setCopiedAddress(QUrl(url));
    auto* page = new UntrustedWebPage(pageProfile, m_guard);
    m_page = page;
    connect(page, &QWebEnginePage::loadingChanged, this, &WebEngineProductExtractor::_onLoadingChanged);
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
        [this] { _finish(std::nullopt, QStringLiteral("the page's process ended")); });
    connect(page, &QObject::destroyed, this, [this] {
        m_page = nullptr;
        _finish(std::nullopt, QStringLiteral("page closed"));
    });

    const QUrl address(url);
    if (!address.isValid() || !UntrustedWebPage::isAllowedNavigation(address, true)) {
        _finish(std::nullopt, QStringLiteral("not a web address"));
        return;
    }
    QWebEngineHttpRequest request(address);
    request.setHeader("User-Agent", QByteArray(kUserAgent));
    page->load(request);
    // A page without a view counts as hidden, and hidden pages get their timers throttled.
    page->setVisible(true);
    qCDebug(lcExtraction).noquote() << QStringLiteral("Loading ") + url;
}

void WebEngineProductExtractor::_onNavigationRefused(const QUrl& target)
{
    if (!m_completion || !m_page) {
        return;
    }
    // Inside the engine's handling of the request: the page is released from the event loop, and
    // nothing more of it is read (a later end of loading or script answer belongs to an older
    // generation).
    const QString reason = QStringLiteral("navigation to ")
        + target.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery)
        + QStringLiteral(" refused: not the copied address's host nor a public address");
    m_navigationRefused = true;
    m_settle.stop();
    m_settleProbe.stop();
    const quint64 generation = ++m_generation;
    QTimer::singleShot(0, this, [this, generation, reason] {
        if (m_generation == generation) {
            _finish(std::nullopt, reason);
        }
    });
}

void WebEngineProductExtractor::_onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    if (m_navigationRefused) {
        return; // ending with the refusal
    }
    if (!m_completion || m_settle.isActive()) {
        return; // only the first end of loading counts
    }
    // The engine's own page about a failed load holds nothing of the retailer's.
    if (info.isErrorPage() && info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
        _finish(std::nullopt, QStringLiteral("load error: ") + info.errorString());
        return;
    }
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_settle.start(m_settleDelayMs);
        if (m_adaptiveSettle) {
            m_settleProbe.start();
            _probeSettledPage();
        }
        Q_EMIT pageLoaded();
        return;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // An HTTP error page still has a document to read.
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
            m_settle.start(m_settleDelayMs);
            Q_EMIT pageLoaded();
        } else if (info.errorCode() == kAbortedLoadError) {
            qCDebug(lcExtraction).noquote() << QStringLiteral("Load replaced: ") + info.url().toString();
        } else {
            _finish(std::nullopt,
                QStringLiteral("load error ") + QString::number(info.errorCode()) + QStringLiteral(": ")
                    + info.errorString());
        }
        return;
    default:
        return;
    }
}

void WebEngineProductExtractor::_probeSettledPage()
{
    if (!m_page || !m_completion || !m_settle.isActive()) {
        m_settleProbe.stop();
        return;
    }
    if (m_probeRunning) {
        return; // the previous look has not answered yet
    }
    m_probeRunning = true;
    const quint64 generation = m_generation;
    const QPointer<WebEngineProductExtractor> self(this);
    m_page->runJavaScript(_buildSettleProbeScript(m_entry), QWebEngineScript::ApplicationWorld,
        [self, generation](const QVariant& value) {
            if (!self) {
                return;
            }
            self->m_probeRunning = false;
            if (self->m_generation != generation || !self->m_settle.isActive()) {
                return;
            }
            const QJsonObject state = QJsonDocument::fromJson(value.toString().toUtf8()).object();
            if (state.value(u"product").toBool()
                && state.value(u"quietMs").toDouble() >= double(kQuietPeriod.count())) {
                self->m_settle.stop();
                self->m_settleProbe.stop();
                self->_extractWithJavaScript();
            }
        });
}

void WebEngineProductExtractor::_extractWithJavaScript()
{
    m_settleProbe.stop();
    if (!m_page || !m_completion) {
        return;
    }
    const quint64 generation = m_generation;
    const QPointer<WebEngineProductExtractor> self(this);
    m_page->runJavaScript(
        _buildExtractionScript(m_entry), QWebEngineScript::ApplicationWorld, [self, generation](const QVariant& value) {
            if (!self || self->m_generation != generation) {
                return;
            }
            std::optional<ExtractedProduct> product = _productFromScriptValue(value);
            if (product && !product->hasData()) {
                product.reset();
            }
            if (product) {
                // The copied address: the pictures the page named are downloaded under its rule.
                product->url = self->m_url;
            }
            self->_finish(
                product, product ? QStringLiteral("read ") + product->toString() : QStringLiteral("nothing read"));
        });
}

void WebEngineProductExtractor::_finish(std::optional<ExtractedProduct> result, const QString& reason)
{
    if (!m_completion) {
        return;
    }
    const std::shared_ptr<Completion> completion = std::exchange(m_completion, nullptr);
    _cleanup();
    m_lastEnding = reason;
    qCDebug(lcExtraction).noquote() << QStringLiteral("Extraction ended: ") + reason;
    completion->complete(std::move(result));
}

void WebEngineProductExtractor::_cleanup()
{
    m_timeLimit.stop();
    m_settle.stop();
    m_settleProbe.stop();
    m_probeRunning = false;
    m_navigationRefused = false;
    ++m_generation;
    if (UntrustedWebPage* page = m_page.data()) {
        m_page = nullptr;
        disconnect(page, nullptr, this, nullptr);
        page->triggerAction(QWebEnginePage::Stop);
        // Possibly inside one of the page's own signals: delete it from the event loop. The next
        // caller's turn comes from the event loop too, once the page is gone.
        connect(page, &QObject::destroyed, this, &WebEngineProductExtractor::_handOverTurn, Qt::QueuedConnection);
        page->deleteLater();
        m_released.append(page);
    }
    m_released.removeAll(nullptr);
}

QString WebEngineProductExtractor::_buildExtractionScript(const std::optional<SiteSelectors>& entry)
{
    const QJsonObject selectors{
        {QStringLiteral("name"),
            entry ? selectorsOr(entry->nameSelectors, kDefaultNameSelectors)
                  : QString::fromUtf8(kDefaultNameSelectors)},
        {QStringLiteral("price"),
            entry ? selectorsOr(entry->priceSelectors, kDefaultPriceSelectors)
                  : QString::fromUtf8(kDefaultPriceSelectors)},
        {QStringLiteral("images"),
            entry ? selectorsOr(entry->imageSelectors, kDefaultImageSelectors)
                  : QString::fromUtf8(kDefaultImageSelectors)},
        {QStringLiteral("sku"),
            entry ? selectorsOr(entry->skuSelectors, kDefaultSkuSelectors) : QString::fromUtf8(kDefaultSkuSelectors)},
        {QStringLiteral("brand"),
            entry ? selectorsOr(entry->brandSelectors, kDefaultBrandSelectors)
                  : QString::fromUtf8(kDefaultBrandSelectors)},
        {QStringLiteral("category"), QString::fromUtf8(kCategorySelectors)},
    };
    return scriptCalledWith(u":/webview/product_reader.js", selectors);
}

QString WebEngineProductExtractor::_buildSettleProbeScript(const std::optional<SiteSelectors>& entry)
{
    const QJsonObject selectors{
        {QStringLiteral("name"),
            entry ? selectorsOr(entry->nameSelectors, kDefaultNameSelectors)
                  : QString::fromUtf8(kDefaultNameSelectors)},
        {QStringLiteral("price"),
            entry ? selectorsOr(entry->priceSelectors, kDefaultPriceSelectors)
                  : QString::fromUtf8(kDefaultPriceSelectors)},
    };
    return scriptCalledWith(u":/webview/settle_probe.js", selectors);
}

std::optional<ExtractedProduct> WebEngineProductExtractor::_productFromScriptValue(const QVariant& value)
{
    // Members keep the order the script wrote them in (the specifications' order).
    std::optional<QCborValue> parsed;
    if (value.typeId() == QMetaType::QString) {
        parsed = parseOrderedJson(value.toString());
    } else if (value.typeId() == QMetaType::QVariantMap) {
        parsed = QCborValue::fromVariant(value);
    }
    if (!parsed || !parsed->isMap()) {
        return std::nullopt;
    }
    const QCborMap object = parsed->toMap();

    ExtractedProduct product;
    const std::pair<const char*, std::optional<QString>*> texts[] = {
        {"name", &product.name},
        {"price", &product.price},
        {"sku", &product.sku},
        {"brand", &product.brand},
        {"category", &product.category},
        {"description", &product.description},
    };
    for (const auto& [key, field] : texts) {
        const QCborValue found = object.value(QLatin1String(key));
        if (found.isString()) {
            *field = found.toString();
        } else if (!found.isNull() && !found.isUndefined()) {
            return std::nullopt; // a number or a record where a text belongs
        }
    }

    const QCborValue images = object.value(QStringLiteral("imageUrls"));
    if (images.isArray()) {
        for (const QCborValue& image : images.toArray()) {
            if (image.isString()) {
                product.imageUrls.append(image.toString());
            }
        }
    } else if (images.isString() && !images.toString().isEmpty()) {
        product.imageUrls.append(images.toString());
    }

    const QCborValue specifications = object.value(QStringLiteral("specifications"));
    if (specifications.isMap()) {
        Specifications specs;
        const QCborMap map = specifications.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            setSpecification(specs, valueText(it.key()), valueText(it.value()));
        }
        product.specifications = specs;
    }
    return product;
}

} // namespace quiverly
