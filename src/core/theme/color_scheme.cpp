/*
 * Turns one seed colour into a complete light or dark scheme. The seed is converted to HCT, and
 * six tonal palettes are built from its hue; the primary palette also takes the seed's chroma.
 * Each role is then read from one palette at a fixed tone that depends only on `dark`. Palettes
 * compute each tone on first request and keep it, so a tone read twice, such as tone 0 for shadow
 * and scrim, is solved only once.
 */
#include "theme/color_scheme.h"

#include "theme/hct.h"

#include <algorithm>

namespace quiverly
{

namespace
{
constexpr double kPrimaryMinChroma = 48.0;
constexpr double kSecondaryChroma = 16.0;
constexpr double kTertiaryHueShift = 60.0;
constexpr double kTertiaryChroma = 24.0;
constexpr double kNeutralChroma = 4.0;
constexpr double kNeutralVariantChroma = 8.0;
constexpr double kErrorHue = 25.0;
constexpr double kErrorChroma = 84.0;
} // namespace

ColorScheme ColorScheme::fromSeed(QRgb seed, bool dark)
{
    const Hct source = Hct::fromArgb(seed);
    // Sets a chroma floor: a seed with chroma below 48 is raised to 48, while a more vivid seed
    // keeps its own chroma.
    const TonalPalette a1(source.hue, std::max(kPrimaryMinChroma, source.chroma));
    const TonalPalette a2(source.hue, kSecondaryChroma);
    // The hue may exceed 360; Hct::toArgb wraps it back through sanitizeDegrees.
    const TonalPalette a3(source.hue + kTertiaryHueShift, kTertiaryChroma);
    const TonalPalette n1(source.hue, kNeutralChroma);
    const TonalPalette n2(source.hue, kNeutralVariantChroma);
    const TonalPalette errorPalette(kErrorHue, kErrorChroma);

    // Accent roles: (role, on-role, container, on-container) tones.
    struct Tones {
        int role, on, container, onContainer;
    };
    // In the light scheme a role at tone 40 carries its text at tone 100, a 60-tone gap. The dark
    // scheme uses 80 on 20, and its containers use 30 on 90.
    const Tones accent = dark ? Tones{80, 20, 30, 90} : Tones{40, 100, 90, 10};
    auto c = [](const TonalPalette& p, int tone) { return QColor::fromRgb(p.tone(tone)); };

    ColorScheme s;
    s.dark = dark;
    s.primary = c(a1, accent.role);
    s.onPrimary = c(a1, accent.on);
    s.primaryContainer = c(a1, accent.container);
    s.onPrimaryContainer = c(a1, accent.onContainer);
    s.secondary = c(a2, accent.role);
    s.onSecondary = c(a2, accent.on);
    s.secondaryContainer = c(a2, accent.container);
    s.onSecondaryContainer = c(a2, accent.onContainer);
    s.tertiary = c(a3, accent.role);
    s.onTertiary = c(a3, accent.on);
    s.tertiaryContainer = c(a3, accent.container);
    s.onTertiaryContainer = c(a3, accent.onContainer);
    s.error = c(errorPalette, accent.role);
    s.onError = c(errorPalette, accent.on);
    s.errorContainer = c(errorPalette, accent.container);
    s.onErrorContainer = c(errorPalette, accent.onContainer);

    // For app themes, `build` later replaces `surface` and the five container tones below with
    // fixed neutrals.
    s.surface = c(n1, dark ? 6 : 98);
    s.onSurface = c(n1, dark ? 90 : 10);
    s.surfaceVariant = c(n2, dark ? 30 : 90);
    s.onSurfaceVariant = c(n2, dark ? 80 : 30);
    s.surfaceContainerLowest = c(n1, dark ? 4 : 100);
    s.surfaceContainerLow = c(n1, dark ? 10 : 96);
    s.surfaceContainer = c(n1, dark ? 12 : 94);
    s.surfaceContainerHigh = c(n1, dark ? 17 : 92);
    s.surfaceContainerHighest = c(n1, dark ? 22 : 90);
    s.outline = c(n2, dark ? 60 : 50);
    s.outlineVariant = c(n2, dark ? 30 : 80);
    // Tone 0 takes toArgb's grey path, so shadow and scrim are pure black whatever the hue.
    s.shadow = c(n1, 0);
    s.scrim = c(n1, 0);
    s.inverseSurface = c(n1, dark ? 90 : 20);
    s.onInverseSurface = c(n1, dark ? 20 : 95);
    // The inverse primary uses the tone of the opposite scheme's primary: 40 in dark, 80 in light.
    s.inversePrimary = c(a1, dark ? 40 : 80);
    return s;
}

} // namespace quiverly
