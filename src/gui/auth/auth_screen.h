#pragma once

#include "auth/auth_models.h"
#include "fields/field_schema.h"
#include "session/session_service.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace quiverly
{

class AuthViewModel;
class Navigator;
class SessionService;

// Builds the product page from the company's field schema (absent when empty) and CRM description.
using ProductPageFactory
    = std::function<QWidget*(std::optional<FieldSchema> fieldSchema, std::optional<QJsonObject> crmConnectionInfo)>;

// What the sign-in screens work with, handed to them by the composition root.
struct SignInServices {
    std::shared_ptr<AuthViewModel> viewModel;
    // Runs the steps after a sign-in.
    std::shared_ptr<SessionService> session;
    // Opens the page the user lands on once signed in (null: the "/home" route).
    ProductPageFactory openProductPage;
};

// The frame the sign-in screens share: the theme's primary-to-secondary gradient, a row at the top
// for controls over the card, and a centred scrollable card at most 400 wide.
class AuthScreen : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthScreen)

public:
    static constexpr int kCardMaxWidth = 400;
    static constexpr int kCardPadding = 32;
    static constexpr int kCardSpacing = 16;
    static constexpr int kScreenMargin = 24;

    ~AuthScreen() override;

    // The navigator that shows this screen, null when it is not (or no longer) in one.
    Navigator* navigator() const;

    const SignInServices& services() const { return m_services; }

protected:
    explicit AuthScreen(SignInServices services, QWidget* parent = nullptr);

    QHBoxLayout* topRow() const { return m_topRow; }
    QFrame* card() const { return m_card; }
    QVBoxLayout* cardLayout() const { return m_cardLayout; }

    // The error message bar: floating at the bottom in the theme's error colour with an
    // information icon, for the platform's default time.
    void _showError(const QString& text);

    // Replaces this screen with the product page (the registered page, else the "/home" route).
    void openProductPage(const SessionStart& start);

    void paintEvent(QPaintEvent* event) override;

private:
    SignInServices m_services;
    QHBoxLayout* m_topRow;
    QScrollArea* m_scroll;
    QFrame* m_card;
    QVBoxLayout* m_cardLayout;
};

} // namespace quiverly
