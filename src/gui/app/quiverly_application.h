#pragma once

#include <QApplication>

#include <exception>

namespace quiverly
{

// The application object. An exception escaping an event handler is reported as an interface
// error (severity "critical") instead of terminating the process.
class QuiverlyApplication final : public QApplication
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuiverlyApplication)

public:
    QuiverlyApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // What notify() does with an exception that escaped the handler of `event` in `receiver`.
    static void reportEventHandlerError(const QObject* receiver, const QEvent* event, const std::exception_ptr& error);
};

} // namespace quiverly
