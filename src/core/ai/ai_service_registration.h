#pragma once

#include "ai/ai_limits.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quiverly
{

class AIAnalysisService;
class BackendApiClient;
class UrlProductExtractor;

// What a registration needs besides the registry itself.
struct AIServiceDependencies {
    std::shared_ptr<BackendApiClient> client;
    std::shared_ptr<QNetworkAccessManager> network;
    std::shared_ptr<UrlProductExtractor> ruleBased;
    AILimits limits;

    // The registry's back-office client, network manager and rule-based extractor.
    static AIServiceDependencies fromRegistry();
};

inline const QString kAIConfigLoadFailed = QStringLiteral("Failed to load AI configuration");

// Loads the company's AI configuration from the back-office and registers a new AIAnalysisService
// for it. Completes with "Failed to load AI configuration" on failure: the service already
// registered stays, or a disabled one is registered when there was none. Never throws.
QCoro::Task<std::optional<QString>> registerAIAnalysisService();
QCoro::Task<std::optional<QString>> registerAIAnalysisService(AIServiceDependencies dependencies);

// Removes the registered service (its providers and keys belong to the company that signed in) and
// forgets which provider configurations refused the structured mode.
void unregisterAIAnalysisService();

// The registered service; null when none is registered.
std::shared_ptr<AIAnalysisService> getAIAnalysisService();

} // namespace quiverly

namespace quiverly
{

// How an extraction reaches the AI service: reload the configuration, then take the service that
// is registered now. Production uses the registry functions above; tests give their own.
struct AIServiceAccess {
    std::function<QCoro::Task<std::optional<QString>>()> reload;
    std::function<std::shared_ptr<AIAnalysisService>()> current;

    static AIServiceAccess registry();
    // No AI: nothing to reload, no service.
    static AIServiceAccess none();
};

} // namespace quiverly
