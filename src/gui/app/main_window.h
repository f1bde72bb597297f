#pragma once

#include <QMainWindow>

namespace quiverly {

class Navigator;

// The application window: hosts the navigator with the routes "/", "/login" and "/home".
class MainWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    static constexpr QSize kMinimumSize{1024, 700};
    static constexpr QSize kDefaultSize{1280, 800};

    explicit MainWindow(QWidget* parent = nullptr);

    Navigator* navigator() const { return m_navigator; }
    // Shows the start-up screen on route "/" and starts the start-up sequence.
    void startApp();

private:
    void registerRoutes();

    Navigator* m_navigator;
};

} // namespace quiverly
