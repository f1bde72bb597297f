/*
 * Sets the application's identity (organisation, names, version, desktop entry id and icon). Every
 * event dispatch is wrapped in a catch-all, so an escaping exception becomes a logged and reported
 * error that names the receiver and the event type.
 */
#include "gui/app/quiverly_application.h"

#include "base/app_exception.h"
#include "base/error_hooks.h"
#include "base/log.h"

#include <QIcon>

namespace quiverly
{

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
        reportEventHandlerError(receiver, event, std::current_exception());
        // After an exception the event counts as not handled, and the application carries on
        // instead of terminating.
        return false;
    }
}

void QuiverlyApplication::reportEventHandlerError(
    const QObject* receiver, const QEvent* event, const std::exception_ptr& error)
{
    // For example, a throwing QPushButton named "save" that is handling a mouse press gives: event
    // handler of QPushButton "save" (event type 2).
    QString where = QStringLiteral("event handler");
    if (receiver) {
        where += QStringLiteral(" of ") + QString::fromLatin1(receiver->metaObject()->className());
        if (!receiver->objectName().isEmpty()) {
            where += QStringLiteral(" \"") + receiver->objectName() + QLatin1Char('"');
        }
    }
    if (event) {
        where += QStringLiteral(" (event type %1)").arg(static_cast<int>(event->type()));
    }
    const QString message = describeException(error);
    qCDebug(lcTelemetry).noquote() << QStringLiteral("Error in an ") + where + QStringLiteral(": ") + message;
    // The same description goes both to the telemetry log and to the error hooks.
    ErrorHooks::reportInterfaceError(where, message);
}

} // namespace quiverly
