#pragma once

#include "gui/app/app_initializer.h"
#include "gui/auth/auth_screen.h"
#include "gui/product/product_page.h"

#include <QObject>

#include <memory>

namespace quiverly
{

class AnalyticsService;
class AuthViewModel;
class BackendApiClient;
class DraftStore;
class ClipboardViewModel;
class CrmConnector;
class ErrorReportingService;
class ServiceLocator;
class SessionService;
class UrlOpener;

// The composition root: the one place that builds the application's services and hands each
// screen what it works with. It fills the service registry (the registration interface other parts
// look services up through by name) and is the only reader of it in the interface.
//
// What the application is made of: the keychain facade, the back-office client, sign-in (OAuth
// service and view model), analytics, the error reporter, the clipboard service with its selection
// holder and view model, the product extractor, the back-office repository, and the product view
// models built per product page over the active repository.
//
// Tests build the same root over a registry they filled with doubles first.
class AppServices final
{
public:
    // Whether extraction may read pages in the browser engine, loaded as a module when first needed.
    enum class BrowserEngine { none, module };

    // With `drafts`, every product page keeps the products being prepared there.
    explicit AppServices(ServiceLocator& registry, std::shared_ptr<DraftStore> drafts = nullptr,
        BrowserEngine browserEngine = BrowserEngine::none);

    // Fills `registry` with the application's services, once: a registry that already has the
    // back-office client (also one that tests filled with their own services) is left as it is.
    static void registerServices(ServiceLocator& registry);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    std::shared_ptr<BackendApiClient> backend() const;
    std::shared_ptr<AuthViewModel> authViewModel() const;
    std::shared_ptr<AnalyticsService> analytics() const;
    // Null when none is registered.
    std::shared_ptr<ErrorReportingService> errorReporting() const;
    // Built on first use: building it starts the clipboard polling.
    std::shared_ptr<ClipboardViewModel> clipboardViewModel() const;
    std::shared_ptr<UrlOpener> urlOpener() const;
    // A connector to the company's direct CRM (Odoo or the shop) over the keychain; the shop's
    // authorisation runs in the registered BrowserAuthSession (tests), else the system browser.
    std::shared_ptr<CrmConnector> crmConnector() const;
    // The user's session: start-up, the steps after sign-in, consent, sign-out. Built on first use.
    std::shared_ptr<SessionService> session() const;

    // --- what each screen receives ------------------------------------------------------------
    StartupServices startup() const;
    SignInServices signIn() const;
    ProductPageServices productPage() const;

    // Opens the product page after start-up and sign-in; tests replace it with a stand-in.
    const ProductPageFactory& productPageFactory() const { return m_productPageFactory; }
    void setProductPageFactory(ProductPageFactory factory);

private:
    // Sends queued error reports when the application loses the user (the desktop's "paused").
    void installLifecycleFlush();

    ServiceLocator& m_registry;
    std::shared_ptr<DraftStore> m_drafts;
    ProductPageFactory m_productPageFactory;
    mutable std::shared_ptr<SessionService> m_session;
    // Context of the root's connections: they end with the root.
    std::unique_ptr<QObject> m_context;
};

} // namespace quiverly
