/*
 * Sets up the sign-in screens for tests. The constructor registers the standard services, then
 * replaces the backend client, secure storage, clipboard, OAuth, auth view model, analytics and
 * error reporting with instances tied to the fixture and the scripted browser, and then builds
 * AppServices from the registry. openSignIn creates a main window, shows it on the login route and
 * waits for the providers; find, route and noticeText read that window. When asked, the product
 * page factory is replaced by a label that records each build in Landing. Teardown drains detached
 * work before it destroys the window and services and clears the registry.
 */
#pragma once

// The sign-in screens in a real main window, with the services they use wired to an in-process
// sandbox back-office and a scripted browser.

#include "auth/auth_view_model.h"
#include "auth/oauth_service.h"
#include "backoffice_fixture.h"
#include "base/service_locator.h"
#include "clipboard/clipboard_service.h"
#include "credentials/secure_storage_service.h"
#include "fake_system_clipboard.h"
#include "gui/app/app_initializer.h"
#include "gui/app/app_services.h"
#include "gui/app/main_window.h"
#include "gui/auth/login_page.h"
#include "gui/common/navigator.h"
#include "gui/common/notice.h"
#include "scripted_browser.h"
#include "storage/memory_keychain.h"
#include "telemetry/analytics_service.h"
#include "telemetry/error_reporting_service.h"
#include "widgets_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace quiverly::test
{

// Shared between the harness and the factory lambda, so the test can read the build count and the
// last schema after each product page is made.
struct Landing {
    int count = 0;
    std::optional<FieldSchema> schema;
};

class SignInHarness
{
public:
    explicit SignInHarness(bool withProductPage = true)
        : browser(std::make_shared<ScriptedBrowser>(fixture.nam))
        , landing(std::make_shared<Landing>())
    {
        registerServices(fixture, browser);
        services = std::make_unique<AppServices>(ServiceLocator::instance());
        if (withProductPage) {
            services->setProductPageFactory([landing = landing](auto schema, auto) {
                ++landing->count;
                landing->schema = schema;
                auto* page = new QLabel(QStringLiteral("product page"));
                page->setObjectName(QStringLiteral("productPageStub"));
                return page;
            });
        }
    }
    ~SignInHarness()
    {
        // Detached work is drained first, while the window and services it may still use are
        // alive; only then are they destroyed and the registry reset.
        finishDetachedWork(1000, "when a sign-in harness went");
        window.reset();
        services.reset();
        resetServices();
    }
    SignInHarness(const SignInHarness&) = delete;
    SignInHarness& operator=(const SignInHarness&) = delete;

    static void registerServices(BackofficeFixture& fixture, const std::shared_ptr<ScriptedBrowser>& browser)
    {
        // The standard registrations first (the product page opened after sign-in uses them), then
        // the test's own services over them.
        AppServices::registerServices(ServiceLocator::instance());
        auto& registry = ServiceLocator::instance();
        registry.registerSingleton<BackendApiClient>(fixture.client);
        registry.registerSingleton<SecureStorageService>(std::make_shared<SecureStorageService>(
            std::make_shared<SecureStorage>(std::make_unique<MemoryKeychain>(fixture.keychainStore))));
        registry.registerSingleton<ClipboardService>(
            std::make_shared<ClipboardService>(std::make_shared<FakeSystemClipboard>()));
        // One OAuthService instance is both registered and handed to AuthViewModel, so the two
        // share it.
        auto service = std::make_shared<OAuthService>(fixture.client, browser);
        registry.registerSingleton<OAuthService>(service);
        registry.registerSingleton<AuthViewModel>(std::make_shared<AuthViewModel>(service));
        registry.registerSingleton<AnalyticsService>(std::make_shared<AnalyticsService>(fixture.client));
        registry.registerSingleton<ErrorReportingService>(std::make_shared<ErrorReportingService>(fixture.client));
    }

    // Opens the window on the sign-in screen and waits for the provider list.
    LoginPage* openSignIn()
    {
        window = std::make_unique<MainWindow>();
        window->setRoutes(*services);
        window->show();
        window->navigator()->resetToRoute(QStringLiteral("/login"));
        auto* page = qobject_cast<LoginPage*>(window->navigator()->currentScreen());
        // Null means either that the current screen is not a LoginPage or that the providers did
        // not load within qWaitFor's default timeout.
        if (!page || !QTest::qWaitFor([page] { return page->providersLoaded(); })) {
            return nullptr;
        }
        return page;
    }

    template <class T = QWidget>
    T* find(const QString& name) const
    {
        return window->findChild<T*>(name);
    }

    QString route() const { return window->navigator()->currentRoute(); }
    QString noticeText() const
    {
        Notice* notice = Notice::current(window.get());
        return notice ? notice->text() : QString();
    }

    // fixture is declared first, so it is constructed before browser, whose initializer reads
    // fixture.nam; putting browser above it would hand it a fixture that is not yet constructed.
    BackofficeFixture fixture;
    std::shared_ptr<ScriptedBrowser> browser;
    std::shared_ptr<Landing> landing;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<MainWindow> window;
};

} // namespace quiverly::test
