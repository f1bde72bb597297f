#include "app/service_setup.h"

#include "ai/ai_service_registration.h"
#include "app/error_hooks.h"
#include "app/service_locator.h"
#include "auth/auth_view_model.h"
#include "auth/oauth_service.h"
#include "auth/system_browser_auth_session.h"
#include "backend/backend_api_client.h"
#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_service.h"
#include "clipboard/clipboard_view_model.h"
#include "clipboard/qt_system_clipboard.h"
#include "crm/backend_repository.h"
#include "extraction/product_extractor_service.h"
#include "extraction/url_product_extractor.h"
#include "net/network_access.h"
#include "product/product_view_model.h"
#include "storage/platform_storage.h"
#include "storage/secure_storage_service.h"
#include "telemetry/analytics_service.h"
#include "telemetry/error_reporting_service.h"
#include "tutorial/tutorial_service.h"
#include "updates/auto_update_service.h"

namespace quiverly
{

void setupServiceLocatorWithBackend()
{
    auto& locator = ServiceLocator::instance();
    // Neither needs the back-office. The process entry registers the update service itself, already
    // initialised, before the interface is built.
    if (!locator.isRegistered<AutoUpdateService>()) {
        locator.registerLazySingleton<AutoUpdateService>([] {
            auto updates = std::make_shared<AutoUpdateService>();
            updates->initialize();
            return updates;
        });
    }
    if (!locator.isRegistered<TutorialService>()) {
        locator.registerLazySingleton<TutorialService>([] { return std::make_shared<TutorialService>(); });
    }
    // Set up once: a registry that already has the back-office client (also one that tests filled
    // with their own services) is left as it is.
    if (locator.isRegistered<BackendApiClient>()) {
        return;
    }
    locator.registerLazySingleton<SecureStorageService>([] {
        return std::make_shared<SecureStorageService>(std::make_shared<SecureStorage>(PlatformStorage::create()));
    });
    locator.registerLazySingleton<ClipboardService>(
        [] { return std::make_shared<ClipboardService>(std::make_shared<QtSystemClipboard>()); });
    locator.registerLazySingleton<ClipboardManager>([] { return std::make_shared<ClipboardManager>(); });
    locator.registerLazySingleton<BackendApiClient>([] { return std::make_shared<BackendApiClient>(); });
    locator.registerLazySingleton<AnalyticsService>(
        [] { return std::make_shared<AnalyticsService>(ServiceLocator::instance().get<BackendApiClient>()); });
    locator.registerLazySingleton<ErrorReportingService>(
        [] { return std::make_shared<ErrorReportingService>(ServiceLocator::instance().get<BackendApiClient>()); },
        [](ErrorReportingService& service) {
            ErrorHooks::setReporter({});
            service.dispose();
        });
    // From now on the global error hooks reach the reporter (built on the first report).
    ErrorHooks::setReporter(
        [](const QString& context, const QString& message, const QString& severity, const QString& stackTrace) {
            auto& registry = ServiceLocator::instance();
            if (registry.isRegistered<ErrorReportingService>()) {
                registry.get<ErrorReportingService>()->reportError(
                    context.isEmpty() ? std::nullopt : std::optional<QString>(context), message, severity,
                    stackTrace.isEmpty() ? std::nullopt : std::optional<QString>(stackTrace));
            }
        });
    locator.registerLazySingleton<OAuthService>([] {
        return std::make_shared<OAuthService>(ServiceLocator::instance().get<BackendApiClient>(),
            SystemBrowserAuthSession::shared(), OAuthService::kCallbackScheme.toString());
    });
    locator.registerLazySingleton<BackendRepository>(
        [] { return std::make_shared<BackendRepository>(ServiceLocator::instance().get<BackendApiClient>()); });
    locator.registerLazySingleton<AuthViewModel>(
        [] { return std::make_shared<AuthViewModel>(ServiceLocator::instance().get<OAuthService>()); });
    // The web view extractor lives outside core: the application registers it when it has one.
    locator.registerLazySingleton<ProductExtractorService>(
        [] {
            auto& services = ServiceLocator::instance();
            return std::make_shared<ProductExtractorService>(
                std::make_shared<UrlProductExtractor>(sharedNetworkAccessManager().get()),
                services.isRegistered<WebViewProductExtractor>() ? services.get<WebViewProductExtractor>() : nullptr);
        },
        [](ProductExtractorService& service) { service.dispose(); });
    // Building the clipboard view model starts the clipboard polling.
    locator.registerLazySingleton<ClipboardViewModel>(
        [] {
            auto& services = ServiceLocator::instance();
            return std::make_shared<ClipboardViewModel>(services.get<ClipboardManager>(),
                services.get<ClipboardService>(), services.get<ProductExtractorService>(), AIServiceAccess::registry());
        },
        [](ClipboardViewModel& viewModel) { viewModel.dispose(); });
    // Always over the back-office server; the product page uses createProductViewModel instead,
    // which picks a direct CRM connection when one is registered.
    locator.registerFactoryParam<ProductViewModel, FieldSchema>([](FieldSchema fieldSchema) {
        auto& services = ServiceLocator::instance();
        return std::make_unique<ProductViewModel>(services.get<BackendApiClient>(), services.get<ClipboardViewModel>(),
            std::move(fieldSchema), services.get<BackendRepository>(), services.get<SecureStorageService>(), nullptr,
            QString(), services.get<ErrorReportingService>());
    });
}

} // namespace quiverly
