/*
 * Builds, on demand, the full theme for each AppThemeType and hands out references that stay valid
 * for the whole run. `build` derives a ColorScheme from the type's seed, replaces its surface
 * roles with fixed neutrals, then derives the component colours from that final scheme and picks
 * the text styles. Only `midnight` is dark; the six light types share every literal neutral and
 * differ only in the roles computed from their seed. `getTheme` stores each built theme in a
 * static per-type slot, and the shadow lists are function-local statics built on first call.
 */
#include "theme/app_theme.h"

#include <array>
#include <memory>

namespace quiverly
{

namespace
{

// Must equal the number of AppThemeType enumerators: getTheme indexes the cache by enumerator
// value, and `cache.at` throws std::out_of_range for index 7 or more.
constexpr std::size_t kThemeCount = 7;

QColor rgb(QRgb argb)
{
    return QColor::fromRgba(argb);
}

// Keeps the RGB of `argb` and replaces its alpha, so the alpha byte passed in has no effect;
// 0xFF000000 with 0.04 gives black at 4% opacity.
QColor withOpacity(QRgb argb, qreal opacity)
{
    QColor c = rgb(argb);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

TextTheme textTheme(bool dark)
{
    // Four ink levels of the slate (light) or zinc (dark) neutrals.
    const QColor strongest = rgb(dark ? 0xFFFAFAFA : 0xFF0F172A);
    const QColor strong = rgb(dark ? 0xFFF4F4F5 : 0xFF1E293B);
    const QColor body = rgb(dark ? 0xFFE4E4E7 : 0xFF334155);
    const QColor label = rgb(dark ? 0xFFD4D4D8 : 0xFF475569);
    const QColor muted = rgb(dark ? 0xFFA1A1AA : 0xFF64748B);
    TextTheme t;
    // Braced values follow TextStyle's field order: size in pixels, weight, letter spacing,
    // colour.
    t.displayLarge = {57, 400, -0.25, strongest};
    t.displayMedium = {45, 400, 0, strongest};
    t.displaySmall = {36, 400, 0, strongest};
    t.headlineLarge = {32, 700, -0.5, strongest};
    t.headlineMedium = {28, 700, -0.5, strongest};
    t.headlineSmall = {24, 600, -0.25, strongest};
    t.titleLarge = {22, 600, -0.25, strongest};
    t.titleMedium = {16, 600, 0.1, strong};
    t.titleSmall = {14, 600, 0.1, strong};
    t.bodyLarge = {16, 400, 0.15, body};
    t.bodyMedium = {14, 400, 0.25, body};
    t.bodySmall = {12, 400, 0.4, muted};
    t.labelLarge = {14, 600, 0.1, body};
    t.labelMedium = {12, 600, 0.5, label};
    t.labelSmall = {11, 500, 0.5, muted};
    return t;
}

ComponentColors componentColors(const ColorScheme& s, bool dark)
{
    ComponentColors c;
    c.topBarBackground = rgb(dark ? 0xFF18181B : 0xFFFFFFFF);
    c.topBarTitle = rgb(dark ? 0xFFF4F4F5 : 0xFF1E293B);
    c.topBarIcon = rgb(dark ? 0xFFD4D4D8 : 0xFF475569);
    c.cardBackground = rgb(dark ? 0xFF27272A : 0xFFFFFFFF);
    // Borders are translucent: 60% opacity in the dark theme, 70% in the light ones.
    c.cardBorder = dark ? withOpacity(0xFF3F3F46, 0.6) : withOpacity(0xFFE2E8F0, 0.7);
    c.inputFill = rgb(dark ? 0xFF27272A : 0xFFF8FAFC);
    c.inputBorder = dark ? withOpacity(0xFF52525B, 0.6) : withOpacity(0xFFCBD5E1, 0.7);
    // Values taken from `s` follow the seed, so they differ between light themes; the literal
    // colours do not.
    c.inputFocusedBorder = s.primary;
    c.inputErrorBorder = OutcomeColors::error;
    c.inputLabel = s.onSurfaceVariant;
    c.inputFloatingLabel = s.primary;
    c.inputHint = s.onSurfaceVariant;
    // Changes only the copy in inputHint: the hint is onSurfaceVariant at 60% alpha, and
    // inputLabel keeps full opacity.
    c.inputHint.setAlphaF(0.6f);
    c.elevatedButtonText = rgb(dark ? 0xFF18181B : 0xFFFFFFFF);
    c.disabledButtonBackground = rgb(dark ? 0xFF3F3F46 : 0xFFE2E8F0);
    c.disabledButtonText = rgb(dark ? 0xFF71717A : 0xFF94A3B8);
    c.outlinedButtonText = rgb(dark ? 0xFFE4E4E7 : 0xFF334155);
    c.outlinedButtonBorder = rgb(dark ? 0xFF52525B : 0xFFCBD5E1);
    c.chipBackground = rgb(dark ? 0xFF27272A : 0xFFFFFFFF);
    c.chipBorder = rgb(dark ? 0xFF3F3F46 : 0xFFE2E8F0);
    c.chipLabel = rgb(dark ? 0xFFE4E4E7 : 0xFF334155);
    // Falls back to primary when primaryContainer is invalid, as in a default-constructed
    // ColorScheme.
    c.fabBackground = s.primaryContainer.isValid() ? s.primaryContainer : s.primary;
    c.fabForeground = s.onPrimaryContainer;
    c.dialogBackground = rgb(dark ? 0xFF27272A : 0xFFFFFFFF);
    // Must come after dialogBackground is set, since it copies that value.
    c.bottomSheetBackground = c.dialogBackground;
    c.snackBarBackground = rgb(dark ? 0xFF52525B : 0xFF1E293B);
    c.tabSelected = s.primary;
    c.tabUnselected = rgb(dark ? 0xFFA1A1AA : 0xFF64748B);
    c.segmentBorder = s.outline;
    c.segmentSelectedBackground = s.secondaryContainer;
    c.segmentSelectedText = s.onSecondaryContainer;
    c.segmentUnselectedText = s.onSurface;
    c.switchThumbOn = s.primary;
    c.switchThumbOff = rgb(dark ? 0xFF71717A : 0xFF94A3B8);
    c.switchTrackOn = s.primaryContainer;
    c.switchTrackOff = rgb(dark ? 0xFF3F3F46 : 0xFFE2E8F0);
    c.switchOutlineOff = rgb(dark ? 0xFF52525B : 0xFFCBD5E1);
    c.checkBoxBorder = rgb(dark ? 0xFF71717A : 0xFF94A3B8);
    c.divider = rgb(dark ? 0xFF3F3F46 : 0xFFE2E8F0);
    c.progressTrack = rgb(dark ? 0xFF3F3F46 : 0xFFE2E8F0);
    return c;
}

ThemeData build(AppThemeType type)
{
    // Darkness depends on the type alone; each of the six other types gives a light theme.
    const bool dark = type == AppThemeType::midnight;
    ThemeData data;
    data.type = type;
    data.dark = dark;
    // The seed comes from the type table; a value outside the enumeration gets the first row's
    // seed.
    data.seed = AppTheme::getThemeSeedColor(type);
    data.colorScheme = ColorScheme::fromSeed(data.seed.rgba(), dark);
    ColorScheme& s = data.colorScheme;
    // The surfaces are fixed neutrals (slate for light, zinc for dark), not seed-tinted.
    if (dark) {
        s.surface = rgb(0xFF18181B);
        s.surfaceContainerLowest = rgb(0xFF09090B);
        s.surfaceContainerLow = rgb(0xFF18181B);
        s.surfaceContainer = rgb(0xFF27272A);
        s.surfaceContainerHigh = rgb(0xFF3F3F46);
        s.surfaceContainerHighest = rgb(0xFF52525B);
        data.windowBackground = rgb(0xFF18181B);
    } else {
        s.surface = rgb(0xFFFFFFFF);
        s.surfaceContainerLowest = rgb(0xFFFFFFFF);
        s.surfaceContainerLow = rgb(0xFFF8FAFC);
        s.surfaceContainer = rgb(0xFFF1F5F9);
        s.surfaceContainerHigh = rgb(0xFFE2E8F0);
        s.surfaceContainerHighest = rgb(0xFFCBD5E1);
        data.windowBackground = rgb(0xFFF8FAFC);
    }
    // Receives the scheme after its surfaces have been replaced.
    data.components = componentColors(s, dark);
    data.textTheme = textTheme(dark);
    return data;
}

} // namespace

const ThemeData& AppTheme::getTheme(AppThemeType type)
{
    // Entries never move once built: callers may keep the reference.
    static std::array<std::unique_ptr<ThemeData>, kThemeCount> cache;
    // Taking the index from the table row, not from `type` directly, maps a value outside the
    // enumeration to the first row's slot instead of past the end of the array.
    const auto index = static_cast<std::size_t>(appThemeTypeInfo(type).type);
    if (!cache.at(index)) {
        // A theme is built only on the first request for its type; every later call returns the
        // same object.
        cache.at(index) = std::make_unique<ThemeData>(build(type));
    }
    return *cache.at(index);
}

QColor AppTheme::getThemeSeedColor(AppThemeType type)
{
    return QColor::fromRgba(appThemeTypeInfo(type).seed);
}

const QList<BoxShadow>& AppTheme::cardShadow()
{
    // Two stacked layers: 4% black shifted down 2 px with blur 8, over 2% black shifted 1 px with
    // blur 4.
    static const QList<BoxShadow> shadows = {
        {withOpacity(0xFF000000, 0.04), QPointF(0, 2), 8},
        {withOpacity(0xFF000000, 0.02), QPointF(0, 1), 4},
    };
    return shadows;
}

const QList<BoxShadow>& AppTheme::subtleShadow()
{
    // One layer, 3% black shifted down 1 px with blur 4.
    static const QList<BoxShadow> shadows = {{withOpacity(0xFF000000, 0.03), QPointF(0, 1), 4}};
    return shadows;
}

} // namespace quiverly
