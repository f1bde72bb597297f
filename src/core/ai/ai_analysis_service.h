#pragma once

#include "ai/ai_config.h"
#include "ai/ai_field_definition.h"
#include "ai/ai_limits.h"
#include "ai/ai_provider.h"
#include "ai/extraction_result.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace quiverly
{

class UrlProductExtractor;

// Asks the configured AI providers for the product behind an address, one after the other in the
// configured order, and falls back to the rule-based extractor. Built for one configuration: a new
// configuration means a new service. The page is downloaded once per analysis and shared by every
// provider tried and by the fallback.
class AIAnalysisService
{
public:
    AIAnalysisService(AIConfig config, std::shared_ptr<UrlProductExtractor> ruleBased, QNetworkAccessManager* network,
        AILimits limits = {});
    ~AIAnalysisService();
    AIAnalysisService(const AIAnalysisService&) = delete;
    AIAnalysisService& operator=(const AIAnalysisService&) = delete;

    const AIConfig& config() const { return m_config; }
    const std::vector<std::unique_ptr<AIProvider>>& providers() const { return m_providers; }
    bool isAvailable() const;

    // Whether an AI answer is checked against the page it describes (AIAnswerCheck); on by default.
    void setCheckAgainstPage(bool check) { m_checkAgainstPage = check; }

    // Never fails: every failure ends in the rule-based path, its reason in `fallbackReason`.
    // `fields` absent → the default AI fields. The caller keeps the service alive until it completes.
    QCoro::Task<ExtractionResult> analyzeUrl(
        QString url, std::optional<QList<AIFieldDefinition>> fields = std::nullopt);

    // The adapter of `config`'s kind.
    static std::unique_ptr<AIProvider> makeProvider(
        const AIProviderConfig& config, QNetworkAccessManager* network, AILimits limits);

private:
    void _buildProviders();
    QCoro::Task<ExtractionResult> _fallbackToRuleBased(std::shared_ptr<AIPageSource> page, QString reason);

    AIConfig m_config;
    std::shared_ptr<UrlProductExtractor> m_ruleBased;
    QNetworkAccessManager* m_network;
    AILimits m_limits;
    std::vector<std::unique_ptr<AIProvider>> m_providers;
    bool m_checkAgainstPage = true;
};

} // namespace quiverly
