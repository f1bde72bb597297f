#include "gui/app/quiverly_application.h"

#include "app/error_hooks.h"

namespace quiverly {

QuiverlyApplication::QuiverlyApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Quiverly"));
    setApplicationName(QStringLiteral("Quiverly"));
    setApplicationDisplayName(QStringLiteral("Quiverly"));
    setApplicationVersion(QStringLiteral(QUIVERLY_VERSION));
    setDesktopFileName(QStringLiteral("quiverly"));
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
