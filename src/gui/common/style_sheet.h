#pragma once

#include "theme/app_theme.h"

#include <QPalette>
#include <QString>

class QWidget;

namespace quiverly
{

// The look of a theme for Qt Widgets: a QPalette and one application style sheet, generated from
// the theme's colour scheme and component table. Widgets opt into a component style through a
// dynamic property (set it before the widget is shown, or call StyleSheet::repolish after):
//
//   QPushButton  variant = "elevated" (the default look), "filled", "tonal", "outlined", "text",
//                          "icon", "segment" (checkable, pill-shaped), "danger" (error colours)
//   QFrame       variant = "card", "chip" (property selected=true for the raised chip), "divider",
//                          "topBar", "sheet"
//   QLabel       textStyle = "displayLarge" ... "labelSmall" (the fifteen text styles)
//   QLineEdit / QTextEdit / QPlainTextEdit / QComboBox  error = true for the error border
//
// Every colour comes from the theme; nothing else in the interface hard-codes one.
class StyleSheet final
{
public:
    StyleSheet() = delete;

    static QPalette palette(const ThemeData& theme);
    static QString generate(const ThemeData& theme);
    // The font of a text style (size, weight and letter spacing: the style sheet cannot set the last).
    static QFont font(const TextStyle& style);
    // Re-applies the style sheet after a dynamic property changed.
    static void repolish(QWidget* widget);

    // `#rrggbb` or `rgba(r, g, b, a)` for a style sheet.
    static QString css(const QColor& color);
};

} // namespace quiverly
