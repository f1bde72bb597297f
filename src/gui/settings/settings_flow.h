#pragma once

#include <QCoroTask>
#include <QObject>

#include <memory>

class QWidget;

class TestScreenshots;
class TestSettings;

namespace quiverly
{

class AboutDialog;
class AutoUpdateService;
class SessionService;
class ThemePickerDialog;
class ThemeProvider;

// The settings of the main screen: the settings dialog and what its entries open (the theme
// picker, the data-preferences flow, the about box).
class SettingsFlow final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsFlow)

public:
    struct Services {
        ThemeProvider* theme = nullptr; // not owned; null: the picker is not offered a provider
        // Reads and changes the user's consent (null: the consent entry does nothing).
        std::shared_ptr<SessionService> session;
        std::shared_ptr<AutoUpdateService> updates; // may be null: version "0.0.0"
    };

    explicit SettingsFlow(Services services, QObject* parent = nullptr);

    // Shows the settings dialog over `context` and opens the chosen entry when it closes.
    QCoro::Task<> _showSettingsDialog(QWidget* context);
    // Opens the theme picker; null without a theme provider or when `context` is not shown.
    ThemePickerDialog* _showThemePicker(QWidget* context);

    // "Version x.y.z" of the running version ("0.0.0" when it is not known).
    QString versionLabel() const;
    QString versionText() const;

private:
    Services m_services;

private:
    friend class ::TestScreenshots;
    friend class ::TestSettings;
    // Reads the consent from the server, lets the user change it in the consent dialog and stores
    // the choice on the server, then in the analytics and error-report flags. An unreadable consent
    // shows both choices off; a failed save is ignored silently and changes no flag.
    QCoro::Task<> _showConsentSettings(QWidget* context);
    AboutDialog* _showAboutBox(QWidget* context);
};

} // namespace quiverly
