#pragma once

#include <QColor>

namespace quiverly
{

// The Material 3 colour roles of one theme, generated from a seed colour: tonal palettes in HCT
// (primary: the seed's hue at chroma 48 or more; secondary: chroma 16; tertiary: hue + 60,
// chroma 24; neutral: chroma 4; neutral variant: chroma 8; error: hue 25, chroma 84), read at the
// tones the roles prescribe for a light or a dark scheme.
struct ColorScheme {
    bool dark = false;

    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
    QColor outline, outlineVariant, shadow, scrim;
    QColor inverseSurface, onInverseSurface, inversePrimary;

    static ColorScheme fromSeed(QRgb seed, bool dark);
};

} // namespace quiverly
