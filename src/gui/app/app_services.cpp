#include "gui/app/app_services.h"

#include "ai/ai_service_registration.h"
#include "app/detached.h"
#include "app/service_locator.h"
#include "app/service_setup.h"
#include "auth/auth_view_model.h"
#include "auth/system_browser_auth_session.h"
#include "auth/url_opener.h"
#include "backend/backend_api_client.h"
#include "clipboard/clipboard_view_model.h"
#include "crm/active_repository.h"
#include "crm/crm_connector.h"
#include "net/network_access.h"
#include "product/draft_store.h"
#include "product/product_view_model.h"
#include "session/session_service.h"
#include "storage/secure_storage_service.h"
#include "telemetry/analytics_service.h"
#include "telemetry/error_reporting_service.h"
#include "theme/theme_provider.h"
#include "tutorial/tutorial_service.h"
#include "updates/auto_update_service.h"

#include <QGuiApplication>

namespace quiverly
{

AppServices::AppServices(ServiceLocator& registry, std::shared_ptr<DraftStore> drafts)
    : m_registry(registry)
    , m_drafts(std::move(drafts))
    , m_context(std::make_unique<QObject>())
{
    setupServiceLocatorWithBackend();
    m_productPageFactory
        = [this](std::optional<FieldSchema> fieldSchema, std::optional<QJsonObject> crmConnectionInfo) -> QWidget* {
        return new ProductPage(productPage(), std::move(fieldSchema), std::move(crmConnectionInfo));
    };
    installLifecycleFlush();
}

AppServices::~AppServices() = default;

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
        m_session = std::make_shared<SessionService>(SessionServices{backend(), analytics(), errorReporting(),
            crmConnector(), storage, [] { return registerAIAnalysisService(); }});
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
    return {clipboardViewModel(), backend(), session(), urlOpener(), crmConnector(), updates, m_registry.get<TutorialService>(),
        settings,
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
