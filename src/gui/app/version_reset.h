#pragma once

#include "base/preference_keys.h"

#include <QString>

class QSettings;

namespace quiverly
{

// After an update (stored version text differs from `currentVersion`) clears the preference store,
// keeping only the language and theme choices; always records `currentVersion`. Never throws:
// failures are logged and start-up goes on.
void resetCacheOnVersionChange(QSettings& settings, const QString& currentVersion);

} // namespace quiverly
