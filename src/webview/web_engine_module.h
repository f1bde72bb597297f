#pragma once

#include "extraction/site_selectors.h"

#include <memory>

namespace quiverly
{

class UrlProductExtractor;
class WebViewProductExtractor;

// The entry points of the browser engine module (quiverly-webview), looked up by name by
// WebEngineModuleExtractor. The module and the application are built from the same sources and
// check each other's version before anything else is called.
namespace webview_module
{

inline constexpr const char* kVersionSymbol = "quiverly_webview_version";
inline constexpr const char* kCreateSymbol = "quiverly_webview_create";

// The version and build number the module was built with ("0.1.0+7").
using VersionFunction = const char* (*)();
// A new web view extractor over `plainExtractor` (which may be null), owned by the caller; `lookup`
// finds a page's registry entry (the built-in registry when null or empty).
using CreateFunction = WebViewProductExtractor* (*)(const std::shared_ptr<UrlProductExtractor>* plainExtractor,
    const SiteSelectorLookup* lookup);

// What the module must report to be used.
inline constexpr const char* kVersion = QUIVERLY_VERSION "+" QUIVERLY_BUILD_NUMBER;

} // namespace webview_module

} // namespace quiverly
