#pragma once

#include <QList>
#include <QRgb>
#include <QString>

namespace quiverly
{

// The seven themes, in the order the theme picker lists them: six light themes that differ only in
// their seed colour, and the dark theme (`midnight`).
enum class AppThemeType { ocean, sage, mocha, slate, rose, amethyst, midnight };

struct AppThemeTypeInfo {
    AppThemeType type;
    QString name; // stored form, "ocean" ... "midnight"
    QRgb seed; // ARGB
    QString displayName; // English name; the interface shows AppLocalizations::themeName()
    QString description; // English description; the interface shows AppLocalizations::themeDescription()
};

inline constexpr AppThemeType kDefaultAppThemeType = AppThemeType::mocha;

const QList<AppThemeTypeInfo>& allAppThemeTypes();
const AppThemeTypeInfo& appThemeTypeInfo(AppThemeType type);
QString appThemeTypeName(AppThemeType type);
// The type whose stored name equals `name` exactly; any other text gives `mocha`.
AppThemeType appThemeTypeFromName(const QString& name);

} // namespace quiverly
