#pragma once

#include "gui/common/overlay_layer.h"

class QLabel;
class QPushButton;

namespace quiverly
{

class ThemeProvider;

// The settings: the theme (with the current theme's name), the data-processing preferences and the
// about box (with the running version). Choosing an entry closes the dialog with its name as the
// result ("theme", "consent", "about"); the caller opens what was chosen. The theme entry follows a
// theme change at once. Dismissible. Object names: settingsDialog, settingsThemeEntry,
// settingsThemeName, settingsConsentEntry, settingsAboutEntry, settingsVersion, settingsCloseButton.
class SettingsDialog final : public OverlayDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsDialog)

public:
    static constexpr int kWidth = 400;
    static inline const QString kTheme = QStringLiteral("theme");
    static inline const QString kConsent = QStringLiteral("consent");
    static inline const QString kAbout = QStringLiteral("about");

    // `theme` (not owned, may be null: the default theme is named); `versionLabel` as shown under
    // "About".
    SettingsDialog(QWidget* context, ThemeProvider* theme, QString versionLabel);

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Entry {
        QPushButton* button = nullptr;
        QLabel* title = nullptr;
        QLabel* subtitle = nullptr;
    };
    Entry addEntry(const QString& name, const QString& icon, const QString& result, bool withSubtitle);
    void retranslate();
    void restyle();

    ThemeProvider* m_theme;
    QString m_versionLabel;
    QLabel* m_title;
    Entry m_themeEntry;
    Entry m_consentEntry;
    Entry m_aboutEntry;
    QPushButton* m_close;
};

} // namespace quiverly
