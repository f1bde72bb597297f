#pragma once

#include "extraction/extracted_product.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quiverly
{

// Extraction through a headless web view, for retailers whose pages only show their product after
// their scripts ran. Implemented by the web view library; the orchestrator only sees this interface.
class WebViewProductExtractor
{
public:
    virtual ~WebViewProductExtractor() = default;

    // Loads the page, runs the extraction script and reads the product. Absent on any failure;
    // never throws; completes within about 15 seconds.
    virtual QCoro::Task<std::optional<ExtractedProduct>> extractFromUrl(QString url) = 0;

    // The same through the web view whatever the site: a page whose HTML names no product may
    // build it with its scripts. Same limits as extractFromUrl.
    virtual QCoro::Task<std::optional<ExtractedProduct>> extractRendered(QString url)
    {
        co_return co_await extractFromUrl(std::move(url));
    }

    // Releases the web view; the extractor may be used again afterwards.
    virtual void dispose() { }
};

} // namespace quiverly
