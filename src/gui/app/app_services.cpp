#include "gui/app/app_services.h"

#include "ai/ai_service_registration.h"
#include "auth/auth_view_model.h"
#include "auth/oauth_service.h"
#include "auth/system_browser_auth_session.h"
#include "auth/url_opener.h"
#include "backend/backend_api_client.h"
#include "base/detached.h"
#include "base/error_hooks.h"
#include "base/service_locator.h"
#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_mode.h"
#include "clipboard/clipboard_service.h"
#include "clipboard/clipboard_view_model.h"
#include "credentials/secure_storage_service.h"
#include "crm/active_repository.h"
#include "crm/crm_connector.h"
#include "crm/direct_connections.h"
#include "extraction/product_extractor_service.h"
#include "extraction/url_product_extractor.h"
#include "net/network_access.h"
#include "product/backend_repository.h"
#include "product/draft_store.h"
#include "product/product_view_model.h"
#include "session/session_service.h"
#include "storage/platform_storage.h"
#include "telemetry/analytics_service.h"
#include "telemetry/error_reporting_service.h"
#include "theme/theme_provider.h"
#include "tutorial/tutorial_service.h"
#include "updates/auto_update_service.h"
#include "webview/web_engine_module_extractor.h"

#include <QGuiApplication>

namespace quiverly
{

AppServices::AppServices(ServiceLocator& registry, std::shared_ptr<DraftStore> drafts, BrowserEngine browserEngine)
    : m_registry(registry)
    , m_drafts(std::move(drafts))
    , m_context(std::make_unique<QObject>())
{
    if (browserEngine == BrowserEngine::module && !registry.isRegistered<WebViewProductExtractor>()) {
        // The headless browser page for retailers whose pages are built by scripts; the browser
        // engine module is loaded, and the engine started, with the first such extraction.
        registry.registerLazySingleton<WebViewProductExtractor>(
            [] {
                return std::make_shared<WebEngineModuleExtractor>(
                    [] { return std::make_shared<UrlProductExtractor>(sharedNetworkAccessManager().get()); });
            },
            [](WebViewProductExtractor& webView) { webView.dispose(); });
    }
    registerServices(registry);
    m_productPageFactory
        = [this](std::optional<FieldSchema> fieldSchema, std::optional<QJsonObject> crmConnectionInfo) -> QWidget* {
        return new ProductPage(productPage(), std::move(fieldSchema), std::move(crmConnectionInfo));
    };
    installLifecycleFlush();
}

AppServices::~AppServices() = default;

void AppServices::registerServices(ServiceLocator& locator)
{
    // Neither needs the back-office. The running version is known before any screen asks for it.
    if (!locator.isRegistered<AutoUpdateService>()) {
        auto updates = std::make_shared<AutoUpdateService>();
        updates->initialize();
        locator.registerSingleton<AutoUpdateService>(std::move(updates));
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
        [] { return std::make_shared<ClipboardService>(createSystemClipboard()); });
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

std::shared_ptr<BackendApiClient> AppServices::backend() const
{
    return m_registry.get<BackendApiClient>();
}

std::shared_ptr<AuthViewModel> AppServices::authViewModel() const
{
    return m_registry.isRegistered<AuthViewModel>() ? m_registry.get<AuthViewModel>() : nullptr;
}

std::shared_ptr<AnalyticsService> AppServices::analytics() const
{
    return m_registry.get<AnalyticsService>();
}

std::shared_ptr<ErrorReportingService> AppServices::errorReporting() const
{
    return m_registry.isRegistered<ErrorReportingService>() ? m_registry.get<ErrorReportingService>() : nullptr;
}

std::shared_ptr<ClipboardViewModel> AppServices::clipboardViewModel() const
{
    return m_registry.get<ClipboardViewModel>();
}

std::shared_ptr<UrlOpener> AppServices::urlOpener() const
{
    if (m_registry.isRegistered<UrlOpener>()) {
        return m_registry.get<UrlOpener>();
    }
    return std::make_shared<DesktopUrlOpener>();
}

std::shared_ptr<CrmConnector> AppServices::crmConnector() const
{
    // The shop's authorisation runs in the same browser sign-in sheet as the back-office's.
    std::shared_ptr<BrowserAuthSession> browser = m_registry.isRegistered<BrowserAuthSession>()
        ? m_registry.get<BrowserAuthSession>()
        : SystemBrowserAuthSession::shared();
    return std::make_shared<CrmConnector>(
        m_registry.get<SecureStorageService>(), sharedNetworkAccessManager(), backend(), std::move(browser));
}

std::shared_ptr<SessionService> AppServices::session() const
{
    if (!m_session) {
        const std::shared_ptr<SecureStorageService> storage
            = m_registry.isRegistered<SecureStorageService>() ? m_registry.get<SecureStorageService>() : nullptr;
        ServiceLocator* registry = &m_registry;
        m_session = std::make_shared<SessionService>(SessionServices{backend(), analytics(), errorReporting(),
            crmConnector(), storage, [] { return registerAIAnalysisService(); },
            [registry] {
                unregisterDirectConnections();
                unregisterAIAnalysisService();
                if (const auto clipboard = registry->existing<ClipboardViewModel>()) {
                    clipboard->setAiFieldDefinitions(std::nullopt);
                }
            }});
    }
    return m_session;
}

StartupServices AppServices::startup() const
{
    return {session(), m_productPageFactory};
}

SignInServices AppServices::signIn() const
{
    return {authViewModel(), session(), m_productPageFactory};
}

ProductPageServices AppServices::productPage() const
{
    const auto updates = m_registry.get<AutoUpdateService>();
    const SettingsFlow::Services settings{ThemeProvider::current(), session(), updates};
    // The repository is chosen when the view model is built, so a CRM connected since the last
    // page is used by the next one.
    return {clipboardViewModel(), backend(), session(), urlOpener(), crmConnector(), updates,
        m_registry.get<TutorialService>(), settings,
        [drafts = m_drafts](const FieldSchema& fieldSchema) { return createProductViewModel(fieldSchema, drafts); }};
}

void AppServices::setProductPageFactory(ProductPageFactory factory)
{
    m_productPageFactory = std::move(factory);
}

void AppServices::installLifecycleFlush()
{
    if (!qApp) {
        return;
    }
    // The connection ends with the root (its context), so `this` is alive whenever it runs.
    QObject::connect(
        qApp, &QGuiApplication::applicationStateChanged, m_context.get(), [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationInactive && state != Qt::ApplicationHidden
                && state != Qt::ApplicationSuspended) {
                return;
            }
            try {
                if (const auto service = errorReporting()) {
                    startDetached(service->flush());
                }
            } catch (...) {
                // The lifecycle flush never fails.
            }
        });
    // The flush when the application closes runs from main, after the event loop has ended: a
    // request started while quitting would never be sent.
}

} // namespace quiverly
