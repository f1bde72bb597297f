/*
 * Chooses the keychain adapter on each call, from the QUIVERLY_KEYCHAIN environment variable.
 */
#include "storage/platform_storage.h"

#include "base/log.h"
#include "storage/memory_keychain.h"
#include "storage/system_keychain.h"

namespace quiverly
{

std::unique_ptr<Keychain> PlatformStorage::create()
{
    if (qEnvironmentVariable("QUIVERLY_KEYCHAIN") == QLatin1String("memory")) {
        // Static flag: the warning is logged once per process, however many adapters are made.
        static bool warned = false;
        if (!warned) {
            warned = true;
            qCWarning(lcStorage).noquote()
                << QStringLiteral("QUIVERLY_KEYCHAIN=memory: credentials are kept in memory only and are lost "
                                  "when the application quits. Development use only.");
        }
        return std::make_unique<MemoryKeychain>(MemoryKeychain::sharedStore());
    }
    // Each system adapter gets its own presence record over the default preferences, so all of
    // them share one set of entries.
    return std::make_unique<SystemKeychain>(SystemKeychain::kJobTimeout, std::make_shared<KeychainPresence>());
}

} // namespace quiverly
