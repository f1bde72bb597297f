#pragma once

#include "theme/app_theme.h"

#include <QObject>

#include <optional>

class QSettings;

namespace quiverly
{

// The current theme, remembered in the preferences under "app_theme". Starts with `mocha`; a
// stored name replaces it at construction (a name that matches no theme gives `mocha`). The stored
// name "system" follows the desktop's light or dark preference (setSystemPrefersDark): `midnight`
// when the desktop prefers dark, else `mocha`.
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

    // A different type notifies at once and is then stored; the same type again changes nothing
    // (unless the theme followed the desktop: the choice is then stored as the user's own).
    void setTheme(AppThemeType type);

    // The stored name of the choice that follows the desktop.
    static constexpr QStringView kSystemChoice = u"system";
    // Whether the theme follows the desktop's preference.
    bool followsSystem() const { return m_followsSystem; }
    // Follows the desktop's preference from now on (stored as "system").
    void followSystem();
    // The desktop's preference as the platform reports it (true: dark; false: light; absent: none
    // or unknown); while the theme follows it, the theme changes at once.
    void setSystemPrefersDark(std::optional<bool> prefersDark);
    std::optional<bool> systemPrefersDark() const { return m_systemPrefersDark; }

    // The provider the application root runs with (the most recently constructed one that still
    // exists), and its theme, or the default theme without a provider.
    static ThemeProvider* current();
    static const ThemeData& currentTheme();
    void makeCurrent();

Q_SIGNALS:
    void changed();

private:
    // The theme the desktop's preference gives.
    AppThemeType systemTheme() const;
    void apply(AppThemeType type, bool notifyAlways);
    void store(const QString& name);

    QSettings* m_settings;
    AppThemeType m_type = kDefaultAppThemeType;
    bool m_followsSystem = false;
    std::optional<bool> m_systemPrefersDark;
};

} // namespace quiverly
