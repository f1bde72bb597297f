#include "extraction/product_extractor_service.h"

#include "base/log.h"
#include "extraction/site_selectors.h"

namespace quiverly
{

ProductExtractorService::ProductExtractorService(std::shared_ptr<UrlProductExtractor> urlExtractor,
    std::shared_ptr<WebViewProductExtractor> webView, SiteSelectorLookup lookup)
    : m_urlExtractor(std::move(urlExtractor))
    , m_webView(std::move(webView))
    , m_lookup(lookup ? std::move(lookup) : SiteSelectorLookup(&SiteSelectorRegistry::getSelectorsForUrl))
{
}

QCoro::Task<std::optional<ExtractedProduct>> ProductExtractorService::extractFromUrl(
    QString url, ProgressCallback onProgress)
{
    const auto progress = [&onProgress](double fraction, const char* message) {
        if (onProgress) {
            onProgress(fraction, QString::fromLatin1(message));
        }
    };
    progress(0.0, "Starting extraction...");
    const std::optional<SiteSelectors> site = m_lookup(url);
    const bool needsScript = site && site->requiresJavaScript;
    progress(0.3, "Fetching product page...");
    std::optional<ExtractedProduct> product = co_await m_urlExtractor->extractFromUrl(url);

    if (needsScript && (!product || (!product->name && !product->price))) {
        // Keep the extractor alive across the wait even if it is replaced meanwhile.
        const std::shared_ptr<WebViewProductExtractor> webView = m_webView;
        if (webView) {
            const std::optional<ExtractedProduct> rendered = co_await webView->extractFromUrl(url);
            if (rendered && rendered->hasData()) {
                product = _mergeProducts(rendered, product);
            }
        } else {
            qCDebug(lcExtraction).noquote() << QStringLiteral("No web view available; keeping the plain result");
        }
    }
    progress(1.0, "Done");
    co_return product;
}

std::optional<ExtractedProduct> ProductExtractorService::_mergeProducts(
    const std::optional<ExtractedProduct>& primary, const std::optional<ExtractedProduct>& secondary)
{
    if (!secondary) {
        return primary;
    }
    if (!primary) {
        return secondary;
    }
    // Same field rule as the page merge, except that the address is carried over too.
    std::optional<ExtractedProduct> merged = UrlProductExtractor::_mergeProducts(primary, secondary);
    merged->url = primary->url ? primary->url : secondary->url;
    return merged;
}

void ProductExtractorService::dispose()
{
    if (m_webView) {
        m_webView->dispose();
    }
}

} // namespace quiverly
