#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

class QTranslator;

namespace quiverly
{

class AppServices;
class DesktopColorScheme;
class LocaleProvider;
class MainWindow;
class ThemeProvider;

// The root of the interface: the main window with its routes, kept in the language of the
// LocaleProvider and the theme of the ThemeProvider.
//
// - A language change installs Qt's own translations for the language (qtbase_<code>.qm) and sends
//   QEvent::LanguageChange through every window; widgets re-read their texts then.
// - A theme change applies the theme's palette and style sheet to the whole application, under a
//   200 ms cross-fade from a snapshot of the window (object name "themeTransition").
// - The desktop's light or dark preference (DesktopColorScheme) is handed to the ThemeProvider,
//   which follows it when the user chose "System".
//
// With QUIVERLY_EXIT_AFTER_FIRST_PAINT=1 in the environment the application prints
// "first-paint /login" on standard output and quits once the "/login" screen has been painted (for
// the cold-start benchmark).
class QuiverlyApp final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuiverlyApp)

public:
    static constexpr int kThemeTransitionMs = 200;
    static constexpr const char* kExitAfterFirstPaintVariable = "QUIVERLY_EXIT_AFTER_FIRST_PAINT";

    // `services` (the composition root) and the two providers outlive the root of the interface.
    QuiverlyApp(const AppServices& services, LocaleProvider& locale, ThemeProvider& theme, QObject* parent = nullptr);
    ~QuiverlyApp() override;

    MainWindow* mainWindow() const { return m_window.get(); }
    // Shows the window and starts the start-up screen.
    void start();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLocale();
    void applyTheme(bool animated);
    void watchFirstPaint(const QString& route);

    LocaleProvider& m_locale;
    ThemeProvider& m_theme;
    DesktopColorScheme* m_desktopScheme;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<QTranslator> m_qtTranslator;
    QPointer<QObject> m_firstPaintScreen;
    bool m_exitAfterFirstPaint = false;
};

} // namespace quiverly
