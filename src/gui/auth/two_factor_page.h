#pragma once

#include "auth/auth_models.h"
#include "base/task_scope.h"
#include "gui/auth/auth_screen.h"

#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quiverly
{

class AuthViewModel;
class Spinner;
class ThemedIcon;

// Asks for the six-character code of the second sign-in factor. Opened by the sign-in screen on top
// of itself; its back button returns there (and ends the verification and the steps after it), a
// verified code leads to the product page.
// Object names: twoFactorPage, twoFactorIcon, twoFactorTitle, twoFactorText, twoFactorCodeField,
// twoFactorVerifyButton, twoFactorBackButton.
class TwoFactorPage final : public AuthScreen
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TwoFactorPage)

public:
    static constexpr int kCodeLength = 6;
    static constexpr int kIconSize = 64;
    static constexpr int kCodeLetterSpacing = 8;
    static constexpr int kCodeFontSize = 24;
    static inline const QColor kAuthenticatorColor = QColor::fromRgba(0xFF9C27B0);
    static inline const QColor kEmailColor = QColor::fromRgba(0xFFFF6B35);

    // `method` "authenticator" means an authenticator app; anything else a code sent by e-mail.
    TwoFactorPage(SignInServices services, QString tempToken, QString method, QWidget* parent = nullptr);
    ~TwoFactorPage() override;

    bool isLoading() const { return m_isLoading; }
    QString method() const { return m_method; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool isAuthenticator() const;
    void retranslate();
    void setLoading(bool loading);
    void verify();
    QCoro::Task<> _handleVerify();
    QCoro::Task<> _loadFieldsAndNavigate(AuthResult result);

    QString m_tempToken;
    QString m_method;
    bool m_isLoading = false;
    std::shared_ptr<AuthViewModel> m_viewModel;
    QLabel* m_title;
    QLabel* m_text;
    QLabel* m_codeLabel;
    QLineEdit* m_code;
    QAction* m_codeIcon = nullptr;
    QPushButton* m_verify;
    Spinner* m_spinner;
    QPushButton* m_back;
    // The verification and the steps after it; leaving the screen ends them. Last, so it goes first.
    TaskScope m_work;
};

} // namespace quiverly
