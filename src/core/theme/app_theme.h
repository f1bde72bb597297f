#pragma once

#include "theme/app_theme_type.h"
#include "theme/color_scheme.h"

#include <QColor>
#include <QList>
#include <QPointF>

namespace quiverly
{

// Colours of the outcome of an operation, shared by result dialogs and floating notices.
namespace OutcomeColors
{
inline const QColor success = QColor::fromRgba(0xFF059669);
inline const QColor warning = QColor::fromRgba(0xFFF59E0B); // partial success or fallback
inline const QColor error = QColor::fromRgba(0xFFDC2626);
} // namespace OutcomeColors

struct TextStyle {
    int size = 14; // pixels
    int weight = 400; // CSS weight, 100-900
    qreal letterSpacing = 0;
    QColor color;
};

struct TextTheme {
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;
};

struct BoxShadow {
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;
};

// Sizes shared by every theme.
namespace ThemeMetrics
{
inline constexpr int kTopBarTitleSize = 18;
inline constexpr int kCardRadius = 12;
inline constexpr int kInputRadius = 8;
inline constexpr int kInputPaddingH = 16;
inline constexpr int kInputPaddingV = 14;
inline constexpr int kButtonPaddingH = 24;
inline constexpr int kButtonPaddingV = 12;
inline constexpr int kTextButtonPaddingH = 12;
inline constexpr int kTextButtonPaddingV = 10;
inline constexpr int kButtonTextSize = 14;
inline constexpr int kChipRadius = 8;
inline constexpr int kChipTextSize = 13;
inline constexpr int kFabRadius = 16;
inline constexpr int kDialogRadius = 28;
inline constexpr int kSnackBarRadius = 12;
inline constexpr int kTabIndicatorThickness = 3;
inline constexpr int kCheckBoxRadius = 4;
inline constexpr int kListRowRadius = 8;
inline constexpr int kListRowPaddingH = 16;
inline constexpr int kListRowPaddingV = 4;
inline constexpr int kDialogElevation = 8;
} // namespace ThemeMetrics

// Colours of the component styles; the same for every light theme, others for the dark one.
struct ComponentColors {
    QColor topBarBackground, topBarTitle, topBarIcon;
    QColor cardBackground, cardBorder;
    QColor inputFill, inputBorder, inputFocusedBorder, inputErrorBorder, inputLabel, inputFloatingLabel, inputHint;
    QColor elevatedButtonText, disabledButtonBackground, disabledButtonText;
    QColor outlinedButtonText, outlinedButtonBorder;
    QColor chipBackground, chipBorder, chipLabel;
    QColor fabBackground, fabForeground;
    QColor dialogBackground, bottomSheetBackground, snackBarBackground;
    QColor tabSelected, tabUnselected;
    QColor segmentBorder, segmentSelectedBackground, segmentSelectedText, segmentUnselectedText;
    QColor switchThumbOn, switchThumbOff, switchTrackOn, switchTrackOff, switchOutlineOff;
    QColor checkBoxBorder;
    QColor divider;
    QColor progressTrack;
};

// Everything the interface needs to draw one theme.
struct ThemeData {
    AppThemeType type = kDefaultAppThemeType;
    bool dark = false;
    QColor seed;
    ColorScheme colorScheme;
    QColor windowBackground;
    ComponentColors components;
    TextTheme textTheme;
};

class AppTheme final
{
public:
    AppTheme() = delete;

    // `midnight` gives the dark theme, every other type the light theme of its seed. Computed once
    // per type and kept.
    static const ThemeData& getTheme(AppThemeType type);
    static QColor getThemeSeedColor(AppThemeType type);

    // Raised items (the selected chip) and resting items.
    static const QList<BoxShadow>& cardShadow();
    static const QList<BoxShadow>& subtleShadow();
};

} // namespace quiverly
