/*
 * Looks for the product behind an address by asking each enabled AI provider in turn and falls
 * back to the rule-based extractor. The provider list is built once, in the constructor. A
 * disabled configuration leaves the list empty, so every call goes straight to the fallback. Each
 * analysis creates one AIPageSource that every provider and the fallback share. The first provider
 * that answers ends the search, and its answer can be corrected against the page. A failed
 * provider passes the search to the next one only when its error is judged worth a fallback.
 */
#include "ai/ai_analysis_service.h"

#include "ai/ai_answer_check.h"
#include "ai/claude_provider.h"
#include "ai/gemini_provider.h"
#include "ai/mistral_provider.h"
#include "ai/ollama_provider.h"
#include "ai/openai_provider.h"
#include "base/log.h"
#include "extraction/url_product_extractor.h"
#include "net/http_error.h"

namespace quiverly
{

namespace
{

} // namespace

AIAnalysisService::AIAnalysisService(
    AIConfig config, std::shared_ptr<UrlProductExtractor> ruleBased, QNetworkAccessManager* network, AILimits limits)
    : m_config(std::move(config))
    , m_ruleBased(std::move(ruleBased))
    , m_network(network)
    , m_limits(limits)
{
    _buildProviders();
}

AIAnalysisService::~AIAnalysisService() = default;

bool AIAnalysisService::isAvailable() const
{
    // Needs both an enabled configuration and at least one built adapter.
    return m_config.isAvailable() && !m_providers.empty();
}

std::unique_ptr<AIProvider> AIAnalysisService::makeProvider(
    const AIProviderConfig& config, QNetworkAccessManager* network, AILimits limits)
{
    switch (config.provider) {
    case AIProviderType::claude:
        return std::make_unique<ClaudeProvider>(config, network, limits);
    case AIProviderType::openai:
        return std::make_unique<OpenAIProvider>(config, network, limits);
    case AIProviderType::gemini:
        return std::make_unique<GeminiProvider>(config, network, limits);
    case AIProviderType::mistral:
        return std::make_unique<MistralProvider>(config, network, limits);
    case AIProviderType::ollama:
        return std::make_unique<OllamaProvider>(config, network, limits);
    }
    // Reached only for a value outside the enumerators, such as a cast integer; it gets the Claude
    // adapter.
    return std::make_unique<ClaudeProvider>(config, network, limits);
}

void AIAnalysisService::_buildProviders()
{
    if (!m_config.enabled) {
        return;
    }
    for (const AIProviderConfig& entry : m_config.enabledProviders()) {
        m_providers.push_back(makeProvider(entry, m_network, m_limits));
    }
}

QCoro::Task<ExtractionResult> AIAnalysisService::analyzeUrl(QString url, std::optional<QList<AIFieldDefinition>> fields)
{
    // Created before the availability check, so even the no-AI path hands the fallback the same
    // page object.
    auto page = std::make_shared<AIPageSource>(m_network, url, m_limits);
    if (!isAvailable()) {
        co_return co_await _fallbackToRuleBased(page, QStringLiteral("AI not configured or disabled"));
    }
    // An absent list means the default fields; a list that is given but empty is used as it is.
    const QList<AIFieldDefinition> asked = fields ? *fields : AIFieldDefinition::defaultAIFields();
    std::optional<QString> lastError;
    for (const std::unique_ptr<AIProvider>& provider : m_providers) {
        // Stays false unless the error is judged worth a fallback, so any other failure skips the
        // remaining providers.
        bool goOn = false;
        try {
            const AIExtractionResult answer = co_await provider->analyze(page, asked);
            ExtractionResult result;
            result.data = answer.data;
            result.method = ExtractionMethod::ai;
            result.providerName = answer.providerName;
            result.provider = answer.provider;
            result.latencyMs = answer.latencyMs;
            result.usage = answer.usage;
            // Every returned field first counts as AI-sourced; the page check below may replace
            // these sources.
            for (auto it = answer.data.cbegin(); it != answer.data.cend(); ++it) {
                result.fieldSources.insert(it.key().toString(), FieldSource::ai);
            }
            // The checked data and sources replace the AI's own. takenFromPage names the fields
            // where the page's value won.
            if (m_checkAgainstPage) {
                // The page is already here; reading it again costs a few milliseconds.
                const CheckedAnswer checked = AIAnswerCheck::check(answer.data, asked, page->html(), page->url());
                result.data = checked.data;
                result.fieldSources = checked.sources;
                result.takenFromPage = checked.takenFromPage;
                if (!checked.takenFromPage.isEmpty()) {
                    qCDebug(lcExtraction).noquote() << QStringLiteral("Taken from the page over the AI's answer: ")
                            + checked.takenFromPage.join(QStringLiteral(", "));
                }
            }
            // The first provider that answers ends the analysis; providers after it are never
            // asked.
            co_return result;
        } catch (const AIProviderException& error) {
            lastError = error.message();
            goOn = error.shouldFallback();
            qCDebug(lcExtraction).noquote() << provider->name() + QStringLiteral(" failed: ") + error.describe();
        } catch (const HttpError& error) {
            // An answer that came with a busy or failing status hands over whatever its words.
            lastError = describeException(std::current_exception());
            // The status is consulted only when an HTTP answer exists, so a transport failure is
            // judged by its message alone.
            goOn = AIProviderException::shouldFallbackForError(*lastError)
                || (error.hasResponse() && AIProviderException::shouldFallbackForStatus(error.status()));
            qCDebug(lcExtraction).noquote() << provider->name() + QStringLiteral(" failed: ") + *lastError;
        } catch (...) {
            lastError = describeException(std::current_exception());
            goOn = AIProviderException::shouldFallbackForError(*lastError);
            qCDebug(lcExtraction).noquote() << provider->name() + QStringLiteral(" failed: ") + *lastError;
        }
        if (!goOn) {
            break;
        }
    }
    // The last provider's error becomes the fallback reason shown to the caller.
    co_return co_await _fallbackToRuleBased(page, lastError.value_or(QStringLiteral("All AI providers failed")));
}

QCoro::Task<ExtractionResult> AIAnalysisService::_fallbackToRuleBased(
    std::shared_ptr<AIPageSource> page, QString reason)
{
    std::optional<ExtractedProduct> product;
    std::optional<QString> failure;
    try {
        // When no provider fetched the page, the rule-based extractor fetches it itself; with no
        // extractor, the page is downloaded directly.
        if (!page->attempted()) {
            if (m_ruleBased) {
                product = co_await m_ruleBased->extractFromUrl(page->url());
            } else {
                co_await page->download();
            }
        }
        // The page the providers already downloaded is read again, not downloaded again; a failed
        // download finds nothing, as a new one would.
        if (page->attempted() && page->fetched() && page->fetched()->status == 200) {
            product = UrlProductExtractor::extractFromBody(
                page->fetched()->body, page->fetched()->contentType, page->url());
        }
    } catch (...) {
        // An exception drops any partial product and reports its description as the result's
        // error.
        failure = describeException(std::current_exception());
    }
    ExtractionResult result;
    if (failure) {
        result.error = failure;
    } else {
        result = ExtractionResult::fromRuleBased(product);
    }
    // Both branches are marked rule-based and carry the reason, so callers can tell a fallback
    // from an AI answer.
    result.method = ExtractionMethod::ruleBased;
    result.fallbackReason = reason;
    co_return result;
}

} // namespace quiverly
