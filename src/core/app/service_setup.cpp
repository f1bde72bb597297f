#include "app/service_setup.h"

#include "app/service_locator.h"
#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_service.h"
#include "clipboard/clipboard_view_model.h"
#include "clipboard/qt_system_clipboard.h"
#include "storage/platform_storage.h"
#include "storage/secure_storage_service.h"

namespace quiverly {

void setupServiceLocatorWithBackend()
{
    auto& locator = ServiceLocator::instance();
    // The keychain facade is registered first and is always present once set up.
    if (locator.isRegistered<SecureStorageService>()) {
        return;
    }
    locator.registerLazySingleton<SecureStorageService>([] {
        return std::make_shared<SecureStorageService>(std::make_shared<SecureStorage>(PlatformStorage::create()));
    });
    locator.registerLazySingleton<ClipboardService>(
        [] { return std::make_shared<ClipboardService>(std::make_shared<QtSystemClipboard>()); });
    locator.registerLazySingleton<ClipboardManager>([] { return std::make_shared<ClipboardManager>(); });
    // Building the clipboard view model starts the clipboard polling.
    locator.registerLazySingleton<ClipboardViewModel>(
        [] {
            auto& services = ServiceLocator::instance();
            return std::make_shared<ClipboardViewModel>(services.get<ClipboardManager>(),
                                                        services.get<ClipboardService>());
        },
        [](ClipboardViewModel& viewModel) { viewModel.dispose(); });
}

} // namespace quiverly
