// The window side of the single instance, apart from the channel so that the channel builds (and is
// fuzzed) without the widgets library.
#include "gui/app/single_instance.h"

#include <QWidget>

namespace quiverly
{

void SingleInstance::bringToFront(QWidget* window)
{
    if (!window) {
        return;
    }
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace quiverly
