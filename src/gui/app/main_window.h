#pragma once

#include "base/task_scope.h"

#include <QMainWindow>

class QSettings;

namespace quiverly
{

class AppServices;
class Navigator;

class OverlayLayer;

// The application window: hosts the navigator with the routes "/", "/login" and "/home", and the
// overlay layer for in-window dialogs (gui/common/overlay_layer.h) above it.
class MainWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    static constexpr QSize kMinimumSize{1024, 700};
    static constexpr QSize kDefaultSize{1280, 800};

    explicit MainWindow(QWidget* parent = nullptr);

    Navigator* navigator() const { return m_navigator; }
    OverlayLayer* overlayLayer() const { return m_overlay; }
    // Registers the routes "/", "/login" and "/home" with the screens of `services` (which must
    // outlive the window). A window without routes only hosts what it is given (tests).
    void setRoutes(const AppServices& services);
    // Shows the start-up screen on route "/" and starts the start-up sequence.
    void startApp();

    // The size, position and maximised state the user left the window in, kept in `settings`.
    // Restoring brings a window that would fall outside every screen back onto one; nothing or
    // unreadable saved state leaves the default size. False when nothing was restored.
    bool restoreWindowState(const QSettings& settings);
    void saveWindowState(QSettings& settings) const;
    static constexpr const char* kGeometrySetting = "window/geometry";

protected:
    void changeEvent(QEvent* event) override;
    // With a save running on the product page, asks first; the window closes once the user agrees.
    void closeEvent(QCloseEvent* event) override;

private:
    void retranslate();

    // The user agreed to quit while a save ran: the next close goes through.
    bool m_quitConfirmed = false;
    bool m_askingToQuit = false;

    Navigator* m_navigator;
    OverlayLayer* m_overlay;
    // The question asked before quitting during a save. Last, so that it goes first.
    TaskScope m_work;
};

} // namespace quiverly
