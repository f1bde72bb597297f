/*
 * Loads the AI configuration through the back-office client and places an AIAnalysisService
 * singleton in the ServiceLocator. A successful load returns nullopt; a failed one returns
 * kAIConfigLoadFailed and keeps any service already registered. If none was registered, it
 * registers a disabled one instead. Unregistering also clears the structured-mode refusals.
 * AIServiceAccess pairs a reload coroutine with a getter, over either the registry or nothing.
 */
#include "ai/ai_service_registration.h"

#include "ai/ai_analysis_service.h"
#include "backend/backend_api_client.h"
#include "base/log.h"
#include "base/service_locator.h"
#include "extraction/product_extractor_service.h"
#include "extraction/url_product_extractor.h"
#include "net/network_access.h"

#include <QJsonDocument>

namespace quiverly
{

namespace
{

void registerService(std::shared_ptr<AIAnalysisService> service)
{
    // Removing the earlier instance first lets a reload replace the service rather than leave the
    // old one in place.
    auto& registry = ServiceLocator::instance();
    if (registry.isRegistered<AIAnalysisService>()) {
        registry.unregister<AIAnalysisService>();
    }
    registry.registerSingleton<AIAnalysisService>(std::move(service));
}

} // namespace

void unregisterAIAnalysisService()
{
    auto& registry = ServiceLocator::instance();
    if (registry.isRegistered<AIAnalysisService>()) {
        registry.unregister<AIAnalysisService>();
    }
    // Which configurations refused the structured mode is learnt again in the next session.
    AIProvider::forgetStructuredModeRefusals();
}

AIServiceDependencies AIServiceDependencies::fromRegistry()
{
    auto& registry = ServiceLocator::instance();
    AIServiceDependencies dependencies;
    // The network manager is taken unconditionally; the client and the extractor service are
    // optional.
    dependencies.network = sharedNetworkAccessManager();
    if (registry.isRegistered<BackendApiClient>()) {
        dependencies.client = registry.get<BackendApiClient>();
    }
    if (registry.isRegistered<ProductExtractorService>()) {
        dependencies.ruleBased = registry.get<ProductExtractorService>()->urlExtractor();
    }
    // Used when no extractor service is registered or its URL extractor is null: a new
    // UrlProductExtractor on the shared network.
    if (!dependencies.ruleBased) {
        dependencies.ruleBased = std::make_shared<UrlProductExtractor>(dependencies.network.get());
    }
    return dependencies;
}

QCoro::Task<std::optional<QString>> registerAIAnalysisService()
{
    std::optional<QString> message;
    try {
        message = co_await registerAIAnalysisService(AIServiceDependencies::fromRegistry());
    } catch (...) {
        // Only a registry without the shared network manager gets here.
        qCDebug(lcExtraction).noquote() << QStringLiteral("Failed to load AI config: ")
                + describeException(std::current_exception());
        message = kAIConfigLoadFailed;
    }
    co_return message;
}

QCoro::Task<std::optional<QString>> registerAIAnalysisService(AIServiceDependencies dependencies)
{
    std::exception_ptr failure;
    try {
        // Without a client, the failure path below runs, as it does for a failed request or parse.
        if (!dependencies.client) {
            throw AppException(QStringLiteral("no back-office client"));
        }
        const QJsonObject answer = co_await dependencies.client->getAIConfig();
        // Only the form passed through AIConfig::withoutApiKeys is logged; the unfiltered answer
        // is only parsed.
        qCDebug(lcExtraction).noquote() << QStringLiteral("Backend AI config: ")
                + QString::fromUtf8(
                    QJsonDocument(AIConfig::withoutApiKeys(answer).toObject()).toJson(QJsonDocument::Compact));
        const AIConfig config = AIConfig::fromJson(answer);
        qCDebug(lcExtraction).noquote() << QStringLiteral("Parsed config: enabled=%1, providers=%2")
                                               .arg(config.enabled ? QStringLiteral("true") : QStringLiteral("false"))
                                               .arg(config.enabledProviders().size());
        // Registration comes only after parsing succeeds, so a parse failure leaves the previous
        // service untouched.
        registerService(std::make_shared<AIAnalysisService>(
            config, dependencies.ruleBased, dependencies.network.get(), dependencies.limits));
        qCDebug(lcExtraction).noquote() << QStringLiteral("Registered: isAvailable=")
                + (config.isAvailable() ? QStringLiteral("true") : QStringLiteral("false"));
        co_return std::nullopt;
    } catch (...) {
        // The exception is stored and handled after the catch block, so the fallback below runs
        // once for every kind of failure.
        failure = std::current_exception();
    }
    qCDebug(lcExtraction).noquote() << QStringLiteral("Failed to load AI config: ") + describeException(failure);
    // A failed reload keeps a service loaded earlier. Otherwise a disabled one is registered, so
    // getAIAnalysisService returns non-null after any load attempt.
    if (!ServiceLocator::instance().isRegistered<AIAnalysisService>()) {
        registerService(std::make_shared<AIAnalysisService>(
            AIConfig::disabled(), dependencies.ruleBased, dependencies.network.get(), dependencies.limits));
    }
    co_return kAIConfigLoadFailed;
}

std::shared_ptr<AIAnalysisService> getAIAnalysisService()
{
    auto& registry = ServiceLocator::instance();
    // Null before the first load and after unregisterAIAnalysisService.
    if (!registry.isRegistered<AIAnalysisService>()) {
        return nullptr;
    }
    return registry.get<AIAnalysisService>();
}

} // namespace quiverly

namespace quiverly
{

namespace
{

// Completes at once with nullopt, so a reload through none() reports success.
QCoro::Task<std::optional<QString>> nothingToReload()
{
    co_return std::nullopt;
}

} // namespace

AIServiceAccess AIServiceAccess::registry()
{
    return AIServiceAccess{[] { return registerAIAnalysisService(); }, [] { return getAIAnalysisService(); }};
}

AIServiceAccess AIServiceAccess::none()
{
    // The getter always gives null, so callers behave as if no AI service exists.
    return AIServiceAccess{
        [] { return nothingToReload(); }, []() -> std::shared_ptr<AIAnalysisService> { return nullptr; }};
}

} // namespace quiverly
