#pragma once

#include "extraction/extracted_product.h"
#include "extraction/site_selectors.h"
#include "extraction/url_product_extractor.h"
#include "extraction/web_view_product_extractor.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quiverly
{

// The rule-based orchestrator: the plain-HTML extractor first, then the web view extractor: for
// retailers that need JavaScript when neither a name nor a price was found, for any other site when
// no name was found.
class ProductExtractorService
{
public:
    using ProgressCallback = std::function<void(double fraction, const QString& message)>;

    // `webView` may be null: the web view step then keeps the plain result. `lookup` decides which
    // sites need the web view (the built-in registry when empty).
    ProductExtractorService(std::shared_ptr<UrlProductExtractor> urlExtractor,
        std::shared_ptr<WebViewProductExtractor> webView = nullptr, SiteSelectorLookup lookup = {});

    void setWebViewExtractor(std::shared_ptr<WebViewProductExtractor> webView) { m_webView = std::move(webView); }
    const std::shared_ptr<UrlProductExtractor>& urlExtractor() const { return m_urlExtractor; }

    // Reports (0.0, "Starting extraction..."), (0.3, "Fetching product page...") and (1.0, "Done").
    // Absent when nothing was found; the extractors never throw.
    QCoro::Task<std::optional<ExtractedProduct>> extractFromUrl(QString url, ProgressCallback onProgress = {});

    static std::optional<ExtractedProduct> _mergeProducts(
        const std::optional<ExtractedProduct>& primary, const std::optional<ExtractedProduct>& secondary);

    void dispose();

private:
    std::shared_ptr<UrlProductExtractor> m_urlExtractor;
    std::shared_ptr<WebViewProductExtractor> m_webView;
    SiteSelectorLookup m_lookup;
};

} // namespace quiverly
