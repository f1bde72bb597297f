#pragma once

#include "auth/auth_models.h"
#include "gui/auth/auth_screen.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace quiverly
{

class AuthViewModel;
class ConsentTile;
class ProviderButtons;
class Spinner;

// The sign-in screen of the route "/login": e-mail and password sign-in, registration with the
// consent choices, sign-in through the identity providers the server offers, the interface
// language, and the hand-over to the second-factor screen or the product page.
//
// Object names for tests: languageButton (its menu's actions language_<code>), modeTitle,
// modeSwitchButton, fullNameField, emailField, passwordField, confirmPasswordField (each with a
// "...Error" label under it), passwordVisibilityAction, confirmPasswordVisibilityAction,
// rememberMeCheck, consentBox, analyticsConsentCheck, marketingConsentCheck,
// technicalConsentCheck, submitButton, orLabel, providersSpinner, noProvidersLabel,
// useEmailPasswordLabel, oauthButton_<provider id>; the subtitle is loginPageText.
class LoginPage final : public AuthScreen
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginPage)

public:
    static constexpr int kLogoSize = 100;
    static constexpr int kStatusNoticeMs = 6000;
    // The brand accent of the application's name.
    static inline const QColor kBrandAccent = QColor::fromRgba(0xFFFF6B35);

    explicit LoginPage(SignInServices services, QWidget* parent = nullptr);
    ~LoginPage() override;

    bool isLoading() const { return m_isLoading; }
    bool isRegisterMode() const { return m_isRegisterMode; }
    bool providersLoaded() const;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Field {
        QLabel* label = nullptr;
        QLineEdit* edit = nullptr;
        QLabel* error = nullptr;
    };
    struct ConsentRow {
        QCheckBox* check = nullptr;
        QLabel* title = nullptr;
        QLabel* description = nullptr;
    };

    // --- building ---
    void buildLanguageChip();
    void buildHeader();
    void buildForm();
    Field addField(QVBoxLayout* layout, const QString& name, bool password);
    ConsentRow addConsentRow(QVBoxLayout* layout, const QString& name, bool checked, bool locked);
    void buildProviderArea();
    void retranslate();
    void restyle();
    void refresh();

    // --- behaviour ---
    void requestProviders();
    void showProviders(const QList<OAuthProvider>& providers);
    // The e-mail remembered at the last sign-in, with "remember me" ticked.
    void showRememberedEmail(const std::optional<QString>& email);
    void setRegisterMode(bool registerMode);
    // Empties the password fields and hides their text again.
    void clearPasswords();
    void setLoading(bool loading);
    bool validate();
    void setFieldError(const Field& field, const std::optional<QString>& error);
    QJsonObject consentMap() const;
    void submit();
    void startOAuth(const OAuthProvider& provider);
    QCoro::Task<> _handleEmailPasswordSubmit();
    QCoro::Task<> _handleOAuthSignIn(OAuthProvider provider);
    QCoro::Task<> handleResult(AuthResult result, bool emailFlow);
    QCoro::Task<> _loadFieldsAndNavigate(AuthResult result);
    // Shows the consent dialog over `page` (nullopt when it has gone or the user chose nothing).
    static QCoro::Task<std::optional<ConsentChoice>> askConsent(QPointer<LoginPage> page, ConsentState current);
    void showStatusNotice(int httpStatus);

    std::shared_ptr<AuthViewModel> m_viewModel;

    bool m_isLoading = false;
    bool m_isRegisterMode = false;
    bool m_showPassword = false;
    bool m_showConfirmPassword = false;
    bool m_providersRequested = false;

    QPushButton* m_languageButton = nullptr;
    QLabel* m_languageCode = nullptr;
    QMenu* m_languageMenu = nullptr;
    QLabel* m_appName = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_modeTitle = nullptr;
    QPushButton* m_modeSwitch = nullptr;
    Field m_fullName;
    Field m_email;
    Field m_password;
    Field m_confirmPassword;
    QAction* m_passwordEye = nullptr;
    QAction* m_confirmEye = nullptr;
    QCheckBox* m_rememberMe = nullptr;
    QFrame* m_consentBox = nullptr;
    QLabel* m_consentTitle = nullptr;
    ConsentRow m_technical;
    ConsentRow m_analytics;
    ConsentRow m_marketing;
    QPushButton* m_submit = nullptr;
    Spinner* m_submitSpinner = nullptr;
    QLabel* m_orLabel = nullptr;
    ProviderButtons* m_providerArea = nullptr;
};

} // namespace quiverly
