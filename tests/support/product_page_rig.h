#pragma once
// A product page inside the main window, over the in-process sandbox with a signed-in client, a
// memory keychain and a clipboard double whose polling is stopped (tests feed it by hand).
#include "backoffice_fixture.h"
#include "base/service_locator.h"
#include "clipboard/clipboard_view_model.h"
#include "credential_owner.h"
#include "credentials/secure_storage_service.h"
#include "fake_system_clipboard.h"
#include "gui/app/main_window.h"
#include "gui/common/navigator.h"
#include "gui/product/product_page.h"
#include "product/product_view_model.h"
#include "tutorial/tutorial_service.h"
#include "updates/auto_update_service.h"

#include "gui/app/app_services.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

namespace quiverly::test
{

// Preferences in which the guided tour was already seen.
inline QSettings* tourSeenSettings()
{
    static QTemporaryDir dir;
    static QSettings settings(dir.filePath(QStringLiteral("tour-seen.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("tutorial_completed"), true);
    return &settings;
}

// Registers the services the product page takes from the registry, over `fixture`. The guided tour
// counts as seen, so that it does not cover the page in tests about other things.
inline std::shared_ptr<ClipboardService> registerPageServices(
    BackofficeFixture& fixture, std::shared_ptr<FakeSystemClipboard> clipboard)
{
    AppServices::registerServices(ServiceLocator::instance());
    auto& registry = ServiceLocator::instance();
    registry.registerSingleton<BackendApiClient>(fixture.client);
    registry.registerSingleton<SecureStorageService>(test::signedInAs(std::make_shared<SecureStorageService>(
        std::make_shared<SecureStorage>(std::make_unique<MemoryKeychain>(fixture.keychainStore)))));
    auto service = std::make_shared<ClipboardService>(clipboard);
    registry.registerSingleton<ClipboardService>(service);
    registry.registerSingleton<TutorialService>(std::make_shared<TutorialService>(tourSeenSettings()));
    return service;
}

// What the composition root hands the product page, over the registered services.
inline ProductPageServices pageServices()
{
    return AppServices(ServiceLocator::instance()).productPage();
}

inline FieldSchema schemaFromJson(const char* json)
{
    return FieldSchema::fromBackendFields(QJsonDocument::fromJson(QByteArray(json)).array());
}

struct PageRig {
    explicit PageRig(std::optional<FieldSchema> schema, int account = 0)
    {
        fixture.signIn(account);
        clipboardService = registerPageServices(fixture, clipboard);
        services = std::make_unique<AppServices>(ServiceLocator::instance());
        window.setRoutes(*services);
        window.resize(1280, 800);
        window.show();
        window.navigator()->resetToRoute(QStringLiteral("/login"));
        page = new ProductPage(services->productPage(), std::move(schema));
        window.navigator()->push(page, QStringLiteral("/home"));
        clipboardService->findChild<QTimer*>(QStringLiteral("clipboardPollingTimer"))->stop();
    }

    // The page asks the sandbox for the latest version after its first frame: that answer arrives
    // before the sandbox goes.
    ~PageRig() { waitForUpdateCheck(); }
    PageRig(const PageRig&) = delete;
    PageRig& operator=(const PageRig&) = delete;

    static void waitForUpdateCheck()
    {
        auto& registry = ServiceLocator::instance();
        if (registry.isRegistered<AutoUpdateService>()) {
            const auto updates = registry.get<AutoUpdateService>();
            static_cast<void>(QTest::qWaitFor([&updates] { return updates->latestVersion().has_value(); }));
        }
    }

    ClipboardViewModel& clipboardViewModel() { return *ServiceLocator::instance().get<ClipboardViewModel>(); }
    ProductViewModel& viewModel() { return *page->viewModel(); }

    // Copies `text` (or an image) and lets the clipboard service see it; returns the item's index.
    qsizetype copyText(const QString& text)
    {
        clipboard->setText(text);
        runTask(clipboardService->_checkClipboard());
        return clipboardService->items().size() - 1;
    }
    qsizetype copyImage(const QByteArray& bytes)
    {
        clipboard->setImage(bytes);
        runTask(clipboardService->_checkClipboard());
        return clipboardService->items().size() - 1;
    }

    BackofficeFixture fixture;
    std::shared_ptr<FakeSystemClipboard> clipboard = std::make_shared<FakeSystemClipboard>();
    std::shared_ptr<ClipboardService> clipboardService;
    std::unique_ptr<AppServices> services;
    MainWindow window;
    QPointer<ProductPage> page;
};

} // namespace quiverly::test
