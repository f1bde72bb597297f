#pragma once

#include <QApplication>

namespace quiverly {

// The application object. An exception escaping an event handler is reported to the
// uncaught-error hook instead of terminating the process.
class QuiverlyApplication final : public QApplication {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuiverlyApplication)

public:
    QuiverlyApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace quiverly
