#pragma once

#include <QStringView>

namespace quiverly
{

// Preference keys of the whole store.
inline constexpr QStringView kPrefInstalledVersion = u"installed_version";
inline constexpr QStringView kPrefAppLocale = u"app_locale";
inline constexpr QStringView kPrefAppTheme = u"app_theme";
inline constexpr QStringView kPrefTutorialCompleted = u"tutorial_completed";

} // namespace quiverly
