#pragma once

#include "gui/common/overlay_layer.h"
#include "theme/app_theme_type.h"

#include <QList>

class QLabel;
class QPushButton;

namespace quiverly
{

class ThemeProvider;
class ThemeSwatch;

// Lists "System" (the desktop's light or dark) and the seven themes, each with a swatch of its seed
// colour, its name and description; the current choice is marked. Choosing a row switches the
// application's theme at once and the picker stays open on the new selection. The rows scroll when
// the window is too low to show them all. Dismissible. Object names: themePickerDialog,
// themeRow_system, themeRow_<name> (property selected), themePickerRows (the scroll area),
// themePickerDoneButton.
class ThemePickerDialog final : public OverlayDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemePickerDialog)

public:
    static constexpr int kWidth = 350;

    ThemePickerDialog(QWidget* context, ThemeProvider& theme);

    // The mark drawn on a colour: black when its relative luminance is above 0.5, white otherwise.
    static QColor _getContrastColor(const QColor& color);

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Row {
        AppThemeType type;
        bool system = false; // follows the desktop
        QPushButton* button = nullptr;
        ThemeSwatch* swatch = nullptr;
        QLabel* name = nullptr;
        QLabel* description = nullptr;
    };
    void refresh();
    void retranslate();

    ThemeProvider& m_theme;
    QLabel* m_title;
    QList<Row> m_rows;
    QPushButton* m_done;
};

} // namespace quiverly
