#pragma once

#include <QString>

class QSettings;

namespace quiverly
{

// Preference keys of the whole store.
inline constexpr QStringView kPrefInstalledVersion = u"installed_version";
inline constexpr QStringView kPrefAppLocale = u"app_locale";
inline constexpr QStringView kPrefAppTheme = u"app_theme";
inline constexpr QStringView kPrefTutorialCompleted = u"tutorial_completed";

// After an update (stored version text differs from `currentVersion`) clears the preference store,
// keeping only the language and theme choices; always records `currentVersion`. Never throws:
// failures are logged and start-up goes on.
void resetCacheOnVersionChange(QSettings& settings, const QString& currentVersion);

} // namespace quiverly
