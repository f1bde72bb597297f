#pragma once

#include <QCoroTask>
#include <QWidget>

namespace quiverly {

class Navigator;

// The start-up screen: logo, spinner and "Loading Quiverly..." while it decides where the user
// lands. It always leaves by replacing itself.
class AppInitializer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppInitializer)

public:
    explicit AppInitializer(Navigator* navigator, QWidget* parent = nullptr);

    // Starts the start-up sequence (once).
    void start();

private:
    QCoro::Task<> _initializeApp();

    Navigator* m_navigator;
    bool m_started = false;
};

} // namespace quiverly
