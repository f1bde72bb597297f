// The browser engine as a module: the application loads it with the first extraction that needs a
// browser, so the engine library is not loaded when the application starts.
#include "web_engine_module.h"

#include "web_engine_product_extractor.h"

#include <QtGlobal>

extern "C" {

Q_DECL_EXPORT const char* quiverly_webview_version()
{
    return quiverly::webview_module::kVersion;
}

Q_DECL_EXPORT quiverly::WebViewProductExtractor* quiverly_webview_create(
    const std::shared_ptr<quiverly::UrlProductExtractor>* plainExtractor, const quiverly::SiteSelectorLookup* lookup)
{
    return new quiverly::WebEngineProductExtractor(
        plainExtractor ? *plainExtractor : nullptr, lookup ? *lookup : quiverly::SiteSelectorLookup());
}

} // extern "C"
