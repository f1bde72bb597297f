#pragma once

#include "gui/auth/auth_screen.h"
#include "session/session_service.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace quiverly
{

class Navigator;
class SessionService;

// What the start-up screen works with, handed to it by the composition root.
struct StartupServices {
    // Restores the stored session (null: always sign-in).
    std::shared_ptr<SessionService> session;
    // Opens the page a signed-in user lands on (null: a placeholder).
    ProductPageFactory openProductPage;
};

// The start-up screen: logo, spinner and "Loading Quiverly..." while it decides where the user
// lands. With a stored session it loads the company's field schema and CRM description and opens
// the product page; otherwise, or when the session is refused, it opens sign-in. It always leaves
// by replacing itself.
class AppInitializer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppInitializer)

public:
    AppInitializer(StartupServices services, Navigator* navigator, QWidget* parent = nullptr);

    // Starts the start-up sequence (once).
    void start();

private:
    QCoro::Task<> _initializeApp();
    void openProductPage(const SessionStart& start);

    StartupServices m_services;
    Navigator* m_navigator;
    bool m_started = false;
};

} // namespace quiverly
