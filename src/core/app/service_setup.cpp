#include "app/service_setup.h"

#include "app/service_locator.h"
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
}

} // namespace quiverly
