#pragma once

#include "theme/app_theme.h"

#include <QObject>

class QSettings;

namespace quiverly
{

// The current theme, remembered in the preferences under "app_theme". Starts with `mocha`; a
// stored name replaces it at construction (a name that matches no theme gives `mocha`).
//
// How screens follow a theme change: the application root reacts to changed() by applying the
// theme's QPalette and generated style sheet to the application (a short cross-fade hides the
// switch). Widgets style themselves through the style sheet (object names and the dynamic
// properties documented in gui/common/style_sheet.h); custom painting reads
// ThemeProvider::currentTheme() in paintEvent, which every theme change triggers.
class ThemeProvider final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ThemeProvider)

public:
    // `settings` (not owned, may be null: the application's default QSettings).
    explicit ThemeProvider(QSettings* settings = nullptr, QObject* parent = nullptr);
    ~ThemeProvider() override;

    AppThemeType themeType() const { return m_type; }
    const ThemeData& themeData() const { return AppTheme::getTheme(m_type); }

    // A different type notifies at once and is then stored; the same type again changes nothing.
    void setTheme(AppThemeType type);

    // The provider the application root runs with (the most recently constructed one that still
    // exists), and its theme, or the default theme without a provider.
    static ThemeProvider* current();
    static const ThemeData& currentTheme();
    void makeCurrent();

Q_SIGNALS:
    void changed();

private:
    QSettings* m_settings;
    AppThemeType m_type = kDefaultAppThemeType;
};

} // namespace quiverly
