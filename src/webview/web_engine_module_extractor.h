#pragma once

#include "extraction/site_selectors.h"
#include "extraction/web_view_product_extractor.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace quiverly
{

class UrlProductExtractor;

// The application's web view extractor. The browser engine is a very large library, so it is a
// module (quiverly-webview) loaded with the first extraction that needs it rather than when the
// application starts. When the module cannot be loaded (missing, another version), extractions
// give no result, so callers fall back to the rules, and the reason is logged once.
class WebEngineModuleExtractor final : public WebViewProductExtractor
{
public:
    using PlainExtractorFactory = std::function<std::shared_ptr<UrlProductExtractor>()>;

    // `plainExtractor` makes the extractor for sites that do not need their scripts run; `lookup`
    // finds a page's registry entry (the built-in registry when empty). `modulePaths`: where to
    // look for the module, in order (file names without their suffix); defaultModulePaths() when
    // empty.
    explicit WebEngineModuleExtractor(
        PlainExtractorFactory plainExtractor, SiteSelectorLookup lookup = {}, QStringList modulePaths = {});
    ~WebEngineModuleExtractor() override;

    // Beside the executable (the build tree), then the installed layout (lib/quiverly next to
    // bin, PlugIns in a macOS bundle).
    static QStringList defaultModulePaths();
    // The same, for a program in `binaryDirectory`.
    static QStringList modulePathsFor(const QString& binaryDirectory);

    QCoro::Task<std::optional<ExtractedProduct>> extractFromUrl(QString url) override;
    void dispose() override;

    // Loads the module now if it was not tried yet; whether the engine is there.
    bool load();
    bool isLoaded() const { return m_engine != nullptr; }
    // Why the module could not be loaded (empty when it was, or was not tried).
    const QString& errorString() const { return m_error; }

private:
    PlainExtractorFactory m_plainExtractor;
    SiteSelectorLookup m_lookup;
    QStringList m_modulePaths;
    QLibrary m_library;
    std::unique_ptr<WebViewProductExtractor> m_engine;
    bool m_tried = false;
    QString m_error;
};

} // namespace quiverly
