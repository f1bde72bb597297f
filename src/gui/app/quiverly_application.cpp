#include "gui/app/quiverly_application.h"

#include "app/error_hooks.h"

#include <QIcon>

namespace quiverly {

QuiverlyApplication::QuiverlyApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Quiverly"));
    setApplicationName(QStringLiteral("Quiverly"));
    setApplicationDisplayName(QStringLiteral("Quiverly"));
    setApplicationVersion(QStringLiteral(QUIVERLY_VERSION));
    // The desktop entry's id: the desktop matches the window to its entry and icon (Wayland app id).
    setDesktopFileName(QStringLiteral(QUIVERLY_APP_ID));
    setWindowIcon(QIcon(QStringLiteral(":/images/logo.svg")));
}

bool QuiverlyApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ErrorHooks::reportUncaught(std::current_exception());
        return false;
    }
}

} // namespace quiverly
