/*
 * One static table gives each AppThemeType its stored name, seed colour and English texts, in the
 * order the themes are listed. Lookups scan it linearly, by type or by stored name.
 */
#include "theme/app_theme_type.h"

#include <algorithm>

namespace quiverly
{

const QList<AppThemeTypeInfo>& allAppThemeTypes()
{
    static const QList<AppThemeTypeInfo> types = {
        {AppThemeType::ocean, QStringLiteral("ocean"), 0xFF0891B2, QStringLiteral("Ocean"),
            QStringLiteral("Calm cyan tones")},
        {AppThemeType::sage, QStringLiteral("sage"), 0xFF6B8E6B, QStringLiteral("Sage"),
            QStringLiteral("Soft green tones")},
        {AppThemeType::mocha, QStringLiteral("mocha"), 0xFFA47764, QStringLiteral("Mocha"),
            QStringLiteral("Warm brown tones")},
        {AppThemeType::slate, QStringLiteral("slate"), 0xFF475569, QStringLiteral("Slate"),
            QStringLiteral("Neutral gray tones")},
        {AppThemeType::rose, QStringLiteral("rose"), 0xFFDB2777, QStringLiteral("Rose"),
            QStringLiteral("Soft pink tones")},
        {AppThemeType::amethyst, QStringLiteral("amethyst"), 0xFF7C3AED, QStringLiteral("Amethyst"),
            QStringLiteral("Rich purple tones")},
        {AppThemeType::midnight, QStringLiteral("midnight"), 0xFF60A5FA, QStringLiteral("Dark Mode"),
            QStringLiteral("Easy on the eyes")},
    };
    return types;
}

const AppThemeTypeInfo& appThemeTypeInfo(AppThemeType type)
{
    const auto& types = allAppThemeTypes();
    // Linear search over the seven rows; the first match wins.
    const auto it = std::find_if(types.begin(), types.end(), [type](const auto& info) { return info.type == type; });
    // Every enumerator has a row; a value outside the enumeration gets ocean's, like a type without a seed.
    return it != types.end() ? *it : types.front();
}

QString appThemeTypeName(AppThemeType type)
{
    // A value outside the enumeration gets "ocean", the first row's name.
    return appThemeTypeInfo(type).name;
}

AppThemeType appThemeTypeFromName(const QString& name)
{
    const auto& types = allAppThemeTypes();
    // QString equality is case-sensitive, so "Ocean" does not match "ocean".
    const auto it = std::find_if(types.begin(), types.end(), [&name](const auto& info) { return info.name == name; });
    // Unknown or empty names fall back to kDefaultAppThemeType (mocha), not to the first row
    // (ocean) that appThemeTypeInfo falls back to.
    return it != types.end() ? it->type : kDefaultAppThemeType;
}

} // namespace quiverly
