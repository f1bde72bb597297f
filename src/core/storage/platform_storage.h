#pragma once

#include "storage/keychain.h"

#include <memory>

namespace quiverly
{

// Makes keychain adapters. Every adapter reads and writes the same items.
class PlatformStorage final
{
public:
    PlatformStorage() = delete;

    // The system keychain (with its presence record in the preferences), or the process-wide memory keychain when
    // QUIVERLY_KEYCHAIN=memory (development machines without a keyring; logged loudly).
    static std::unique_ptr<Keychain> create();
};

} // namespace quiverly
