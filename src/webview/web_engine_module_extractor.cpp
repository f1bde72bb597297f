/*
 * Finds, loads and version-checks the browser engine module at most once, then hands extractions
 * to the extractor the module creates. load() tries each path in order and stops at the first
 * library that exports both entry points and reports exactly this application's version, recording
 * why every other path failed. Later calls only report whether an engine exists. extractFromUrl()
 * loads on first use and answers with no product when nothing loaded; dispose() forwards only when
 * an engine exists.
 */
#include "web_engine_module_extractor.h"

#include "base/log.h"
#include "web_engine_module.h"

#include <QCoreApplication>
#include <QDir>

#include <cstring>

namespace quiverly
{

namespace
{
const QLatin1String kModuleName("quiverly-webview");
} // namespace

WebEngineModuleExtractor::WebEngineModuleExtractor(
    PlainExtractorFactory plainExtractor, SiteSelectorLookup lookup, QStringList modulePaths)
    : m_plainExtractor(std::move(plainExtractor))
    , m_lookup(std::move(lookup))
    , m_modulePaths(modulePaths.isEmpty() ? defaultModulePaths() : std::move(modulePaths))
{
}

WebEngineModuleExtractor::~WebEngineModuleExtractor()
{
    // The engine's objects go first; the module itself stays mapped until the process ends (its
    // code may still be referenced by queued events and static destructors).
    m_engine.reset();
}

QStringList WebEngineModuleExtractor::defaultModulePaths()
{
    return modulePathsFor(QCoreApplication::applicationDirPath());
}

QStringList WebEngineModuleExtractor::modulePathsFor(const QString& binaryDirectory)
{
    const QDir binaries(binaryDirectory);
    // The file names carry no suffix, and QLibrary tries the platform's own. The order is beside
    // the binary, then ../lib/quiverly, then ../PlugIns.
    return {binaries.filePath(kModuleName), binaries.filePath(QStringLiteral("../lib/quiverly/") + kModuleName),
        binaries.filePath(QStringLiteral("../PlugIns/") + kModuleName)};
}

bool WebEngineModuleExtractor::load()
{
    // Never retried, even after a failure: the first attempt's result stands, so a missing module
    // is logged only once.
    if (m_tried) {
        return m_engine != nullptr;
    }
    m_tried = true;
    QStringList failures;
    for (const QString& path : std::as_const(m_modulePaths)) {
        m_library.setFileName(path);
        // Keeps the code mapped after the destructor resets the engine.
        m_library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!m_library.load()) {
            failures.append(m_library.errorString());
            continue;
        }
        const auto version
            = reinterpret_cast<webview_module::VersionFunction>(m_library.resolve(webview_module::kVersionSymbol));
        const auto create
            = reinterpret_cast<webview_module::CreateFunction>(m_library.resolve(webview_module::kCreateSymbol));
        if (!version || !create || std::strcmp(version(), webview_module::kVersion) != 0) {
            // Built for another version of the application: its objects may not fit ours.
            failures.append(m_library.fileName() + QStringLiteral(": not the module of this version (")
                + (version ? QString::fromUtf8(version()) : QStringLiteral("no version")) + QStringLiteral(")"));
            continue;
        }
        // The plain extractor is made only once a fitting module is found. quiverly_webview_create
        // copies both pointed-to values, so a pointer to this local is enough.
        const std::shared_ptr<UrlProductExtractor> plain = m_plainExtractor ? m_plainExtractor() : nullptr;
        m_engine.reset(create(&plain, &m_lookup));
        qCInfo(lcExtraction).noquote() << QStringLiteral("Browser engine module loaded from ") + m_library.fileName();
        return true;
    }
    // Gives one reason per path tried, joined with "; " and kept for errorString().
    m_error = failures.join(QStringLiteral("; "));
    qCWarning(lcExtraction).noquote()
        << QStringLiteral(
               "The browser engine module could not be loaded; pages that need scripts are read without them: ")
            + m_error;
    return false;
}

QCoro::Task<std::optional<ExtractedProduct>> WebEngineModuleExtractor::extractFromUrl(QString url)
{
    if (!load()) {
        co_return std::nullopt;
    }
    co_return co_await m_engine->extractFromUrl(std::move(url));
}

void WebEngineModuleExtractor::dispose()
{
    if (m_engine) {
        m_engine->dispose();
    }
}

} // namespace quiverly
