#include "web_engine_product_extractor.h"

#include "base/log.h"
#include "common/ordered_json.h"
#include "untrusted_web_page.h"

#include <QCborArray>
#include <QCborMap>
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

// Runs in its own script world: the page's scripts cannot replace the functions it uses. `SELECTORS`
// is an object of JSON string literals. Every step catches its own failures.
const char* const kScriptHead = "(function () {\n'use strict';\nvar SELECTORS = ";
const char* const kScriptBody = R"JS(;
var GALLERY = ['.product-gallery img', '.product-images img', '.gallery-item img', '[data-gallery] img',
  '.swiper-slide img', '.carousel-item img', '.slick-slide img', '.product-thumbnails img',
  'link[itemprop="image"]'];
var IMAGE_ATTRIBUTES = ['src', 'data-src', 'data-lazy-src', 'data-zoom-image', 'data-large', 'data-image',
  'href', 'content'];
var REJECTED_WORDS = ['placeholder', 'loading', 'logo', 'icon', 'badge'];

function absolute(address) {
  try { return new URL(address, document.baseURI).href; } catch (e) { return address; }
}
function readText(selectors) {
  var parts = selectors.split(', ');
  for (var i = 0; i < parts.length; i++) {
    try {
      var element = document.querySelector(parts[i].trim());
      if (!element) continue;
      var text = element.textContent || element.innerText || element.getAttribute('content') || '';
      text = String(text).replace(/\s+/g, ' ').trim();
      if (text) return text;
    } catch (e) {}
  }
  return null;
}
function readImages(selectors) {
  var found = [];
  var list = selectors.split(', ').concat(GALLERY);
  for (var i = 0; i < list.length; i++) {
    try {
      var elements = document.querySelectorAll(list[i].trim());
      for (var j = 0; j < elements.length; j++) {
        for (var k = 0; k < IMAGE_ATTRIBUTES.length; k++) {
          try {
            var name = IMAGE_ATTRIBUTES[k];
            var candidate = elements[j].getAttribute(name);
            if (!candidate) candidate = elements[j][name];
            if (typeof candidate !== 'string' || candidate.length <= 10 || candidate.indexOf('data:') === 0) continue;
            if (REJECTED_WORDS.some(function (word) { return candidate.indexOf(word) >= 0; })) continue;
            candidate = absolute(candidate);
            if (found.indexOf(candidate) < 0) found.push(candidate);
          } catch (e) {}
        }
      }
    } catch (e) {}
  }
  return found;
}
function cleanPrice(text) {
  if (!text) return null;
  var run = String(text).match(/[0-9.,]+/);
  return run ? run[0] : text;
}
function jsonLdImages(image) {
  var list = [];
  if (Array.isArray(image)) {
    image.forEach(function (item) {
      var address = typeof item === 'string' ? item : (item && (item.url || item.contentUrl));
      if (address) list.push(address);
    });
  } else if (typeof image === 'string') {
    list.push(image);
  } else if (image && image.url) {
    list.push(image.url);
  }
  return list.map(function (address) { return typeof address === 'string' ? absolute(address) : address; });
}
function readJsonLd() {
  var blocks = document.querySelectorAll('script[type="application/ld+json"]');
  for (var i = 0; i < blocks.length; i++) {
    try {
      var data = JSON.parse(blocks[i].textContent);
      var product = null;
      if (data && data['@type'] === 'Product') {
        product = data;
      } else if (data && Array.isArray(data['@graph'])) {
        product = data['@graph'].find(function (item) { return item && item['@type'] === 'Product'; }) || null;
      }
      if (!product) continue;
      var result = {name: product.name, sku: product.sku, category: product.category,
                    description: product.description};
      var offers = product.offers;
      if (offers && !Array.isArray(offers) && typeof offers === 'object' && offers.price != null) {
        result.price = offers.price;
      } else if (Array.isArray(offers) && offers.length > 0 && offers[0]) {
        result.price = offers[0].price;
      }
      result.brand = typeof product.brand === 'string' ? product.brand : (product.brand && product.brand.name);
      result.imageUrls = jsonLdImages(product.image);
      result.specifications = null;
      if (Array.isArray(product.additionalProperty)) {
        result.specifications = {};
        product.additionalProperty.forEach(function (entry) {
          if (entry && entry.name != null && entry.value != null) {
            result.specifications[String(entry.name)] = String(entry.value);
          }
        });
      }
      return result;
    } catch (e) {}
  }
  return {};
}
function either(first, second) { return first != null ? first : second; }

var structured = {};
try { structured = readJsonLd(); } catch (e) {}
var images = [];
try { images = (structured.imageUrls || []).slice(); } catch (e) {}
try {
  readImages(SELECTORS.images).forEach(function (address) { if (images.indexOf(address) < 0) images.push(address); });
} catch (e) {}
var value = {};
try { value.name = either(readText(SELECTORS.name), structured.name); } catch (e) {}
try { value.price = either(cleanPrice(readText(SELECTORS.price)), structured.price); } catch (e) {}
try { value.sku = either(readText(SELECTORS.sku), structured.sku); } catch (e) {}
try { value.brand = either(readText(SELECTORS.brand), structured.brand); } catch (e) {}
try { value.category = either(readText(SELECTORS.category), structured.category); } catch (e) {}
value.imageUrls = images;
value.description = structured.description;
value.specifications = either(structured.specifications, null);
return JSON.stringify(value);
})())JS";

// Watches the document from its first run on; tells whether the name and price selectors (or a
// JSON-LD product with offers) read something and how long ago the document last changed.
const char* const kProbeHead = "(function () {\n'use strict';\nvar SELECTORS = ";
const char* const kProbeBody = R"JS(;
var state = window.__quiverlySettle;
if (!state) {
  state = window.__quiverlySettle = {last: performance.now()};
  try {
    new MutationObserver(function () { state.last = performance.now(); })
      .observe(document, {subtree: true, childList: true, characterData: true, attributes: true});
  } catch (e) {}
}
function readable(selectors) {
  var parts = selectors.split(', ');
  for (var i = 0; i < parts.length; i++) {
    try {
      var element = document.querySelector(parts[i].trim());
      var text = element && (element.textContent || element.getAttribute('content') || '');
      if (text && String(text).replace(/\s+/g, ' ').trim()) return true;
    } catch (e) {}
  }
  return false;
}
function structured() {
  var blocks = document.querySelectorAll('script[type="application/ld+json"]');
  for (var i = 0; i < blocks.length; i++) {
    var text = blocks[i].textContent || '';
    if (text.indexOf('"name"') >= 0 && text.indexOf('"price"') >= 0) return true;
  }
  return false;
}
var product = false;
try { product = (readable(SELECTORS.name) && readable(SELECTORS.price)) || structured(); } catch (e) {}
return JSON.stringify({product: product, quietMs: performance.now() - state.last});
})())JS";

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
    // A caller still waiting is not resumed into an object that is going away.
    m_completion.reset();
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
        if (!m_plainExtractor) {
            co_return std::nullopt;
        }
        co_return co_await m_plainExtractor->extractFromUrl(url);
    }
    co_return co_await extractRendered(url);
}

QCoro::Task<std::optional<ExtractedProduct>> WebEngineProductExtractor::extractRendered(QString url)
{
    // One page at a time: the page of the previous extraction may still be waiting for its deferred
    // deletion, and the turn is handed over only once it is gone.
    if (m_busy || !m_waiting.empty() || _hasReleasedPage()) {
        auto turn = std::make_shared<OneShot<bool>>();
        m_waiting.push_back(turn);
        co_await turn->wait(); // _handOverTurn() resumes this caller with `m_busy` set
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
    // The waiting caller resumes from the event loop, not from inside whoever disposes.
    const std::shared_ptr<Completion> completion = std::exchange(m_completion, nullptr);
    _cleanup();
    qCDebug(lcExtraction).noquote() << QStringLiteral("Extraction ended: disposed");
    QTimer::singleShot(0, this, [completion] { completion->complete(std::nullopt); });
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

    auto* page = new UntrustedWebPage(profile());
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

void WebEngineProductExtractor::_onLoadingChanged(const QWebEngineLoadingInfo& info)
{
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
    qCDebug(lcExtraction).noquote() << QStringLiteral("Extraction ended: ") + reason;
    completion->complete(std::move(result));
}

void WebEngineProductExtractor::_cleanup()
{
    m_timeLimit.stop();
    m_settle.stop();
    m_settleProbe.stop();
    m_probeRunning = false;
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
    return QString::fromUtf8(kScriptHead) + QString::fromUtf8(QJsonDocument(selectors).toJson(QJsonDocument::Compact))
        + QString::fromUtf8(kScriptBody);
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
    return QString::fromUtf8(kProbeHead) + QString::fromUtf8(QJsonDocument(selectors).toJson(QJsonDocument::Compact))
        + QString::fromUtf8(kProbeBody);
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
