#include "extraction/product_extractor_service.h"

#include "base/log.h"
#include "extraction/block_page.h"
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

    // Retailers known to need their scripts keep their path: the web view when neither a name nor a
    // price was found. Any other shop may build its page with scripts too: without a name in the
    // plain page, the web view reads the page as its scripts leave it.
    const bool flaggedNeedsView = needsScript && (!product || (!product->name && !product->price));
    const bool otherNeedsView = !needsScript && (!product || !product->name);
    // A missing product or a refusal stays one when rendered: the browser is not asked to read it.
    const bool settled = product && product->blocked
        && (product->blocked->kind == BlockKind::notFound || product->blocked->kind == BlockKind::accessDenied);
    if (!settled && (flaggedNeedsView || otherNeedsView)) {
        // Keep the extractor alive across the wait even if it is replaced meanwhile.
        const std::shared_ptr<WebViewProductExtractor> webView = m_webView;
        if (webView) {
            // One co_await per call: a conditional between two tasks miscompiles here.
            std::optional<ExtractedProduct> rendered;
            if (needsScript) {
                rendered = co_await webView->extractFromUrl(url);
            } else {
                rendered = co_await webView->extractRendered(url);
            }
            // Without the flag, an error or landing page may render a heading too: the rendered page
            // counts when it names the product and, if the plain page gave nothing, prices it.
            const bool counts
                = rendered && rendered->hasData() && (needsScript || (rendered->name && (product || rendered->price)));
            if (counts) {
                if (rendered->fieldSources.isEmpty()) {
                    tagFieldSources(*rendered, {}, url, FieldSource::renderedPage);
                }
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
    // Each field keeps the source of the reading it came from.
    merged->fieldSources = secondary->fieldSources;
    for (auto it = primary->fieldSources.cbegin(); it != primary->fieldSources.cend(); ++it) {
        merged->fieldSources.insert(it.key(), it.value());
    }
    return merged;
}

void ProductExtractorService::dispose()
{
    if (m_webView) {
        m_webView->dispose();
    }
}

} // namespace quiverly
