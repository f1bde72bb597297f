#include "gui/app/main_window.h"

#include "gui/app/app_initializer.h"
#include "gui/app/navigator.h"
#include "gui/app/placeholder_screen.h"

namespace quiverly {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_navigator(new Navigator(this))
{
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Quiverly"));
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);
    setCentralWidget(m_navigator);
    registerRoutes();
}

void MainWindow::registerRoutes()
{
    m_navigator->registerRoute(QStringLiteral("/"), [this] { return new AppInitializer(m_navigator); });
    m_navigator->registerRoute(QStringLiteral("/login"), [] {
        return new PlaceholderScreen(QStringLiteral("loginPage"),
                                     QStringLiteral("Sign-in is not available in this build yet."));
    });
    m_navigator->registerRoute(QStringLiteral("/home"), [] {
        return new PlaceholderScreen(QStringLiteral("homePage"),
                                     QStringLiteral("The product page is not available in this build yet."));
    });
}

void MainWindow::startApp()
{
    m_navigator->resetToRoute(QStringLiteral("/"));
    if (auto* initializer = qobject_cast<AppInitializer*>(m_navigator->currentScreen())) {
        initializer->start();
    }
}

} // namespace quiverly
