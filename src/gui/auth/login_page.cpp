/*
 * Implements the sign-in and registration screen inside the AuthScreen card: a language chip in
 * the top row, a header, the e-mail form with consent tiles, and the provider buttons. The
 * m_isRegisterMode flag decides which fields are visible and which texts retranslate() sets.
 * m_isLoading blocks a second submission and drives refresh(). A submission or a chosen provider
 * starts a detached coroutine: it awaits the view model, then passes the AuthResult to
 * handleResult, which opens the two-factor page, completes the session and opens the product page,
 * or shows errors. The coroutines hold QPointers to the page and check them after awaits, because
 * the page can be destroyed while a request runs.
 */
#include "gui/auth/login_page.h"

#include "auth/auth_view_model.h"
#include "auth/error_messages.h"
#include "auth/password_validator.h"
#include "base/app_exception.h"
#include "base/detached.h"
#include "gui/auth/consent_dialog.h"
#include "gui/auth/consent_tile.h"
#include "gui/auth/provider_buttons.h"
#include "gui/auth/two_factor_page.h"
#include "gui/common/accessible_name.h"
#include "gui/common/icon_provider.h"
#include "gui/common/logo.h"
#include "gui/common/navigator.h"
#include "gui/common/notice.h"
#include "gui/common/spinner.h"
#include "gui/common/style_sheet.h"
#include "gui/common/themed_icon.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_provider.h"
#include "theme/theme_provider.h"

#include <QAction>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{

constexpr int kSpinnerSize = 20;
constexpr int kEyeIconSize = 20;
constexpr int kChipIconSize = 18;
constexpr int kFieldSpacing = 4;
constexpr int kConsentTilePadding = 8;
// Used when a two-factor result does not say which method it needs.
const QString kAuthenticatorMethod = QStringLiteral("authenticator");

struct Language {
    QString code;
    QString nativeName;
};

const QList<Language>& languages()
{
    // The list is built once, on the first call, and its order is the order of the language menu.
    static const QList<Language> list = {
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("pl"), QStringLiteral("Polski")},
    };
    return list;
}

QString currentLanguage()
{
    LocaleProvider* provider = LocaleProvider::current();
    // Falls back to the localisation's own code when no LocaleProvider exists.
    return provider ? provider->languageCode() : AppLocalizations::of().languageCode();
}

// The work of the screen's start that needs no screen: each holds its service for the wait.
QCoro::Task<QList<OAuthProvider>> providersOf(std::shared_ptr<AuthViewModel> viewModel)
{
    co_return co_await viewModel->loadOAuthProviders();
}

QCoro::Task<std::optional<QString>> rememberedEmailOf(std::shared_ptr<SessionService> session)
{
    co_return co_await session->rememberedEmail();
}

} // namespace

LoginPage::LoginPage(SignInServices services, QWidget* parent)
    : AuthScreen(std::move(services), parent)
    , m_viewModel(this->services().viewModel)
{
    setObjectName(QStringLiteral("loginPage"));
    // The order matters: buildForm creates m_consentBox before its tiles, setRegisterMode(false)
    // hides the registration-only widgets, and restyle() ends in refresh(), which needs the eye
    // actions and the spinner.
    buildLanguageChip();
    buildHeader();
    buildForm();
    buildProviderArea();
    setRegisterMode(false);
    retranslate();
    restyle();
    // The provider list is loaded once per screen, after the screen's first paint (paintEvent):
    // the first request sets up the network stack, which the first sight of the screen need not
    // wait for. Both answers are dropped when the screen has gone.
    if (!m_viewModel) {
        // Without a view model the empty list is shown at once, and paintEvent never sends a
        // request.
        showProviders({});
    }
    if (const std::shared_ptr<SessionService> session = this->services().session) {
        // showRememberedEmail ignores an empty address, so only a stored non-empty one fills the
        // field.
        startDetached(
            this, rememberedEmailOf(session), [this](std::optional<QString> email) { showRememberedEmail(email); });
    }
}

LoginPage::~LoginPage() = default;

void LoginPage::paintEvent(QPaintEvent* event)
{
    AuthScreen::paintEvent(event);
    // m_providersRequested makes this happen once. The zero-delay timer runs the request after the
    // current paint returns, and because the timer is tied to this page, it does not fire after
    // the page is destroyed.
    if (!m_providersRequested && m_viewModel) {
        m_providersRequested = true;
        QTimer::singleShot(0, this, &LoginPage::requestProviders);
    }
}

void LoginPage::requestProviders()
{
    // showProviders sets texts and styles again, so the new buttons get the current language and
    // colours.
    startDetached(this, providersOf(m_viewModel), [this](QList<OAuthProvider> providers) { showProviders(providers); });
}

// --- building ---------------------------------------------------------------------------------

void LoginPage::buildLanguageChip()
{
    auto* chip = new QFrame(this);
    chip->setObjectName(QStringLiteral("languageChip"));
    chip->setProperty("variant", QStringLiteral("chip"));
    auto* row = new QHBoxLayout(chip);
    // There is a left margin only, between the chip's edge and the globe icon.
    row->setContentsMargins(8, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(new ThemedIcon(
        QStringLiteral("language"), kChipIconSize, [](const ThemeData& theme) { return theme.colorScheme.primary; },
        chip));
    m_languageButton = new QPushButton(chip);
    m_languageButton->setObjectName(QStringLiteral("languageButton"));
    m_languageButton->setProperty("variant", QStringLiteral("text"));
    m_languageMenu = new QMenu(m_languageButton);
    m_languageMenu->setObjectName(QStringLiteral("languageMenu"));
    for (const Language& language : languages()) {
        QAction* action
            = m_languageMenu->addAction(language.code.toUpper() + QStringLiteral("   ") + language.nativeName);
        action->setObjectName(QStringLiteral("language_") + language.code);
        action->setCheckable(true);
        const QString code = language.code;
        // Each action captures its own copy of the code. Without a LocaleProvider, choosing a
        // language does nothing.
        connect(action, &QAction::triggered, this, [code] {
            if (LocaleProvider* provider = LocaleProvider::current()) {
                provider->setLocale(code);
            }
        });
    }
    m_languageButton->setMenu(m_languageMenu);
    row->addWidget(m_languageButton);
    topRow()->addWidget(chip);
}

void LoginPage::buildHeader()
{
    auto* logo = new QLabel(card());
    logo->setObjectName(QStringLiteral("loginLogo"));
    // The logo is drawn at the screen's device pixel ratio and shown in a fixed square.
    logo->setPixmap(Logo::pixmap(kLogoSize, devicePixelRatioF()));
    logo->setFixedSize(kLogoSize, kLogoSize);
    cardLayout()->addWidget(logo, 0, Qt::AlignHCenter);
    m_appName = new QLabel(card());
    m_appName->setObjectName(QStringLiteral("appNameLabel"));
    m_appName->setProperty("textStyle", QStringLiteral("headlineMedium"));
    m_appName->setAlignment(Qt::AlignCenter);
    cardLayout()->addWidget(m_appName);
    m_subtitle = new QLabel(card());
    // The name the shell's language tests look for.
    m_subtitle->setObjectName(QStringLiteral("loginPageText"));
    m_subtitle->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_subtitle->setAlignment(Qt::AlignCenter);
    m_subtitle->setWordWrap(true);
    cardLayout()->addWidget(m_subtitle);
}

// Each field is a label, an edit and an error label, which starts hidden, stacked tightly. The
// names are built from `name`: "email" gives emailField and emailError.
LoginPage::Field LoginPage::addField(QVBoxLayout* layout, const QString& name, bool password)
{
    Field field;
    auto* box = new QVBoxLayout;
    box->setSpacing(kFieldSpacing);
    field.label = new QLabel(card());
    field.label->setProperty("textStyle", QStringLiteral("labelLarge"));
    field.edit = new QLineEdit(card());
    field.edit->setObjectName(name + QStringLiteral("Field"));
    field.label->setBuddy(field.edit);
    if (password) {
        field.edit->setEchoMode(QLineEdit::Password);
    }
    field.error = new QLabel(card());
    field.error->setObjectName(name + QStringLiteral("Error"));
    field.error->setProperty("textStyle", QStringLiteral("bodySmall"));
    field.error->setWordWrap(true);
    field.error->hide();
    box->addWidget(field.label);
    box->addWidget(field.edit);
    box->addWidget(field.error);
    layout->addLayout(box);
    return field;
}

LoginPage::ConsentRow LoginPage::addConsentRow(QVBoxLayout* layout, const QString& name, bool checked, bool locked)
{
    // The tiles are children of m_consentBox, so the box must exist first, and they are hidden
    // along with it in sign-in mode.
    auto* tile = new ConsentTile(checked, locked, kConsentTilePadding, m_consentBox);
    tile->checkBox()->setObjectName(name + QStringLiteral("ConsentCheck"));
    layout->addWidget(tile);
    return {tile->checkBox(), tile->title(), tile->description()};
}

void LoginPage::buildForm()
{
    auto* form = new QVBoxLayout;
    form->setSpacing(AuthScreen::kCardSpacing);

    auto* header = new QHBoxLayout;
    m_modeTitle = new QLabel(card());
    m_modeTitle->setObjectName(QStringLiteral("modeTitle"));
    m_modeTitle->setProperty("textStyle", QStringLiteral("titleLarge"));
    header->addWidget(m_modeTitle, 1);
    m_modeSwitch = new QPushButton(card());
    m_modeSwitch->setObjectName(QStringLiteral("modeSwitchButton"));
    m_modeSwitch->setProperty("variant", QStringLiteral("text"));
    // Flipping the mode also clears the confirmation field and every field error; see
    // setRegisterMode.
    connect(m_modeSwitch, &QPushButton::clicked, this, [this] { setRegisterMode(!m_isRegisterMode); });
    header->addWidget(m_modeSwitch);
    form->addLayout(header);

    m_fullName = addField(form, QStringLiteral("fullName"), false);
    m_email = addField(form, QStringLiteral("email"), false);
    m_email.edit->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_password = addField(form, QStringLiteral("password"), true);
    m_confirmPassword = addField(form, QStringLiteral("confirmPassword"), true);

    // The action starts with no icon; refresh() sets its icon and text from the visibility flag.
    m_passwordEye = m_password.edit->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_passwordEye->setObjectName(QStringLiteral("passwordVisibilityAction"));
    nameAfterActionText(m_passwordEye);
    connect(m_passwordEye, &QAction::triggered, this, [this] {
        m_showPassword = !m_showPassword;
        refresh();
    });
    m_confirmEye = m_confirmPassword.edit->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_confirmEye->setObjectName(QStringLiteral("confirmPasswordVisibilityAction"));
    nameAfterActionText(m_confirmEye);
    connect(m_confirmEye, &QAction::triggered, this, [this] {
        m_showConfirmPassword = !m_showConfirmPassword;
        refresh();
    });

    // Enter: the next field, or the submission where the form ends.
    connect(m_fullName.edit, &QLineEdit::returnPressed, this, [this] { m_email.edit->setFocus(); });
    connect(m_email.edit, &QLineEdit::returnPressed, this, [this] { m_password.edit->setFocus(); });
    // In registration mode, Enter in the password field moves on to the confirmation field. In
    // sign-in mode it submits, because the form ends here.
    connect(m_password.edit, &QLineEdit::returnPressed, this, [this] {
        if (m_isRegisterMode) {
            m_confirmPassword.edit->setFocus();
        } else if (!m_isLoading) {
            submit();
        }
    });
    connect(m_confirmPassword.edit, &QLineEdit::returnPressed, this, [this] {
        if (!m_isLoading) {
            submit();
        }
    });

    // This box is shown only in sign-in mode; its state goes with the sign-in request.
    m_rememberMe = new QCheckBox(card());
    m_rememberMe->setObjectName(QStringLiteral("rememberMeCheck"));
    form->addWidget(m_rememberMe);

    m_consentBox = new QFrame(card());
    m_consentBox->setObjectName(QStringLiteral("consentBox"));
    auto* consentLayout = new QVBoxLayout(m_consentBox);
    consentLayout->setContentsMargins(0, 0, 0, 0);
    m_consentTitle = new QLabel(m_consentBox);
    m_consentTitle->setProperty("textStyle", QStringLiteral("titleSmall"));
    consentLayout->addWidget(m_consentTitle);
    // Technical processing is always on; only the optional kinds can be chosen.
    m_technical = addConsentRow(consentLayout, QStringLiteral("technical"), true, true);
    m_analytics = addConsentRow(consentLayout, QStringLiteral("analytics"), false, false);
    m_marketing = addConsentRow(consentLayout, QStringLiteral("marketing"), false, false);
    form->addWidget(m_consentBox);

    m_submit = new QPushButton(card());
    m_submit->setObjectName(QStringLiteral("submitButton"));
    m_submit->setProperty("variant", QStringLiteral("filled"));
    // The layout inside the button centres the spinner over it. retranslate clears the button's
    // text while loading, so only the spinner shows.
    auto* submitLayout = new QHBoxLayout(m_submit);
    submitLayout->setContentsMargins(0, 0, 0, 0);
    m_submitSpinner = new Spinner(m_submit, kSpinnerSize);
    m_submitSpinner->setObjectName(QStringLiteral("submitSpinner"));
    m_submitSpinner->hide();
    submitLayout->addWidget(m_submitSpinner, 0, Qt::AlignCenter);
    connect(m_submit, &QPushButton::clicked, this, &LoginPage::submit);
    form->addWidget(m_submit);

    cardLayout()->addLayout(form);
}

void LoginPage::buildProviderArea()
{
    auto* divider = new QFrame(card());
    divider->setProperty("variant", QStringLiteral("divider"));
    // A one-pixel line separates the form from the provider area.
    divider->setFixedHeight(1);
    cardLayout()->addWidget(divider);
    m_orLabel = new QLabel(card());
    m_orLabel->setObjectName(QStringLiteral("orLabel"));
    m_orLabel->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_orLabel->setAlignment(Qt::AlignCenter);
    cardLayout()->addWidget(m_orLabel);

    m_providerArea = new ProviderButtons(card());
    // A chosen provider starts the OAuth flow; startOAuth ignores it while a request is running.
    connect(m_providerArea, &ProviderButtons::providerChosen, this, &LoginPage::startOAuth);
    cardLayout()->addWidget(m_providerArea);
}

void LoginPage::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_languageButton->setToolTip(l10n.language());
    // The button shows the current language code in upper case, for example "DE".
    m_languageButton->setText(currentLanguage().toUpper());
    for (QAction* action : m_languageMenu->actions()) {
        // The current language is the checked action and appears in bold; all others are unchecked
        // and use the menu's normal font.
        const bool current = action->objectName() == QStringLiteral("language_") + currentLanguage();
        action->setChecked(current);
        QFont font = m_languageMenu->font();
        font.setBold(current);
        action->setFont(font);
    }
    m_appName->setText(l10n.appName());
    m_subtitle->setText(l10n.appSubtitle());
    m_modeTitle->setText(m_isRegisterMode ? l10n.registerText() : l10n.signIn());
    m_modeSwitch->setText(m_isRegisterMode ? l10n.signIn() : l10n.registerText());
    m_fullName.label->setText(l10n.fullName());
    m_email.label->setText(l10n.email());
    m_password.label->setText(l10n.password());
    m_confirmPassword.label->setText(l10n.confirmPassword());
    m_rememberMe->setText(l10n.rememberMe());
    m_consentTitle->setText(l10n.dataProcessingConsent());
    m_technical.title->setText(l10n.technicalRequired());
    m_technical.description->setText(l10n.technicalDescription());
    m_analytics.title->setText(l10n.analyticsOptional());
    m_analytics.description->setText(l10n.analyticsDescription());
    m_marketing.title->setText(l10n.marketingOptional());
    m_marketing.description->setText(l10n.marketingDescription());
    // While loading the text is empty, so the spinner alone shows on the button.
    m_submit->setText(m_isLoading ? QString() : (m_isRegisterMode ? l10n.registerText() : l10n.signIn()));
    m_orLabel->setText(m_isRegisterMode ? l10n.orRegisterWith() : l10n.orSignInWith());
    // The provider buttons also change their labels with the mode.
    m_providerArea->setRegisterMode(m_isRegisterMode);
}

void LoginPage::restyle()
{
    const ThemeData& theme = ThemeProvider::currentTheme();
    const QColor error = theme.colorScheme.error;
    for (const Field* field : {&m_fullName, &m_email, &m_password, &m_confirmPassword}) {
        // The error labels take the theme's error colour; this runs again on every PaletteChange.
        field->error->setStyleSheet(QStringLiteral("color: %1;").arg(StyleSheet::css(error)));
    }
    m_appName->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(StyleSheet::css(kBrandAccent)));
    m_providerArea->restyle();
    // refresh() gives the eye icons the new theme colour.
    refresh();
}

void LoginPage::refresh()
{
    const QColor iconColor = ThemeProvider::currentTheme().colorScheme.onSurfaceVariant;
    m_password.edit->setEchoMode(m_showPassword ? QLineEdit::Normal : QLineEdit::Password);
    m_confirmPassword.edit->setEchoMode(m_showConfirmPassword ? QLineEdit::Normal : QLineEdit::Password);
    m_passwordEye->setIcon(
        IconProvider::icon(m_showPassword ? u"visibility_off" : u"visibility", iconColor, kEyeIconSize));
    m_confirmEye->setIcon(
        IconProvider::icon(m_showConfirmPassword ? u"visibility_off" : u"visibility", iconColor, kEyeIconSize));
    // The eye buttons are named after what they do next, for the tooltip and assistive technology.
    const AppLocalizations l10n = AppLocalizations::of();
    m_passwordEye->setText(m_showPassword ? l10n.hidePassword() : l10n.showPassword());
    m_confirmEye->setText(m_showConfirmPassword ? l10n.hidePassword() : l10n.showPassword());
    // While loading, submission is disabled, the spinner is shown and the provider buttons are
    // busy.
    m_submit->setEnabled(!m_isLoading);
    m_submitSpinner->setVisible(m_isLoading);
    m_providerArea->setBusy(m_isLoading);
}

void LoginPage::changeEvent(QEvent* event)
{
    AuthScreen::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // Both are needed because the eye actions' texts are set in refresh(), not in
        // retranslate().
        retranslate();
        refresh();
    } else if (event->type() == QEvent::PaletteChange) {
        restyle();
    }
}

// --- behaviour --------------------------------------------------------------------------------

bool LoginPage::providersLoaded() const
{
    // This is false until the provider area exists and reports that it has loaded.
    return m_providerArea && m_providerArea->loaded();
}

void LoginPage::showProviders(const QList<OAuthProvider>& providers)
{
    m_providerArea->showProviders(providers);
    retranslate();
    restyle();
}

void LoginPage::showRememberedEmail(const std::optional<QString>& email)
{
    // A stored address fills the field and ticks "remember me"; nothing or an empty string leaves
    // the form as it is.
    if (email && !email->isEmpty()) {
        m_email.edit->setText(*email);
        m_rememberMe->setChecked(true);
    }
}

void LoginPage::clearPasswords()
{
    m_password.edit->clear();
    m_confirmPassword.edit->clear();
    m_showPassword = false;
    // The visibility flags are reset too, so a returning user sees masked fields.
    m_showConfirmPassword = false;
    refresh();
}

void LoginPage::setRegisterMode(bool registerMode)
{
    m_isRegisterMode = registerMode;
    // Only the confirmation is cleared; the name, e-mail and password survive the switch. Clearing
    // the errors happens before the fields are hidden.
    m_confirmPassword.edit->clear();
    for (const Field* field : {&m_fullName, &m_email, &m_password, &m_confirmPassword}) {
        setFieldError(*field, std::nullopt);
    }
    for (QWidget* w : {static_cast<QWidget*>(m_fullName.label), static_cast<QWidget*>(m_fullName.edit),
             static_cast<QWidget*>(m_confirmPassword.label), static_cast<QWidget*>(m_confirmPassword.edit),
             static_cast<QWidget*>(m_consentBox)}) {
        // These widgets belong to registration only. Their error labels were hidden just above by
        // setFieldError.
        w->setVisible(registerMode);
    }
    m_rememberMe->setVisible(!registerMode);
    retranslate();
}

void LoginPage::setLoading(bool loading)
{
    m_isLoading = loading;
    retranslate();
    refresh();
}

void LoginPage::setFieldError(const Field& field, const std::optional<QString>& error)
{
    field.error->setText(error.value_or(QString()));
    // An error is shown only under an edit that is visible within this page, so errors on hidden
    // registration fields stay hidden.
    field.error->setVisible(error.has_value() && field.edit->isVisibleTo(this));
    field.edit->setProperty("error", error.has_value());
    // The "error" property only takes effect in the style sheet after the re-polish.
    StyleSheet::repolish(field.edit);
}

bool LoginPage::validate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    std::optional<QString> nameError;
    std::optional<QString> emailError;
    std::optional<QString> confirmError;
    // A name is required only when registering.
    if (m_isRegisterMode && m_fullName.edit->text().isEmpty()) {
        nameError = l10n.pleaseEnterName();
    }
    const QString email = m_email.edit->text();
    if (email.isEmpty()) {
        emailError = l10n.pleaseEnterEmail();
    } else if (!email.contains(u'@')) {
        emailError = l10n.pleaseEnterValidEmail();
    }
    const std::optional<QString> passwordError
        = localizedPasswordFormValidator(m_password.edit->text(), l10n, m_isRegisterMode);
    if (m_isRegisterMode) {
        // An empty confirmation gets its own message; otherwise it must equal the password
        // exactly.
        if (m_confirmPassword.edit->text().isEmpty()) {
            confirmError = l10n.pleaseConfirmPassword();
        } else if (m_confirmPassword.edit->text() != m_password.edit->text()) {
            confirmError = l10n.passwordsDoNotMatch();
        }
    }
    // All four fields are set on every run, so a corrected field loses its old message.
    setFieldError(m_fullName, nameError);
    setFieldError(m_email, emailError);
    setFieldError(m_password, passwordError);
    setFieldError(m_confirmPassword, confirmError);
    return !nameError && !emailError && !passwordError && !confirmError;
}

QJsonObject LoginPage::consentMap() const
{
    // Technical processing is always sent as accepted; the other two follow their boxes.
    return QJsonObject{{QStringLiteral("technical"), true},
        {QStringLiteral("analytics"), m_analytics.check->isChecked()},
        {QStringLiteral("marketing"), m_marketing.check->isChecked()}};
}

void LoginPage::submit()
{
    // A second click while a request runs does nothing. The loading flag itself is set inside the
    // coroutine, after validation.
    if (m_isLoading) {
        return;
    }
    // The task runs on its own; it checks its QPointer after awaits instead of being awaited here.
    startDetached(_handleEmailPasswordSubmit());
}

void LoginPage::startOAuth(const OAuthProvider& provider)
{
    if (m_isLoading) {
        return;
    }
    startDetached(_handleOAuthSignIn(provider));
}

QCoro::Task<> LoginPage::_handleEmailPasswordSubmit()
{
    if (!validate()) {
        co_return;
    }
    // Taken before the first await; after that point `this` may already be destroyed.
    QPointer<LoginPage> self(this);
    setLoading(true);
    std::optional<AuthResult> result;
    std::exception_ptr failure;
    try {
        // The local copy keeps the view model alive for the whole await.
        std::shared_ptr<AuthViewModel> viewModel = m_viewModel;
        if (!viewModel) {
            // A missing view model goes through the same catch and message path as any other
            // failure.
            throw AppException(AppLocalizations::of().authFailed());
        }
        // The e-mail is trimmed before it is sent; the password is sent exactly as typed.
        const QString email = m_email.edit->text().trimmed();
        if (m_isRegisterMode) {
            const QJsonObject consent = consentMap();
            const QString name = m_fullName.edit->text().trimmed();
            AuthResult answer
                = co_await viewModel->registerWithEmailPassword(consent, email, name, m_password.edit->text());
            result = std::move(answer);
        } else {
            AuthResult answer = co_await viewModel->signInWithEmailPassword(
                email, m_password.edit->text(), m_rememberMe->isChecked());
            result = std::move(answer);
        }
        // handleResult runs only while the page exists; anything it throws is caught below as
        // well.
        if (self) {
            co_await handleResult(*result, true);
        }
    } catch (...) {
        // The error is stored and handled after the try, so the message and the loading reset each
        // happen in one place, and only while the page exists.
        failure = std::current_exception();
    }
    if (failure && self) {
        _showError(getUserFriendlyErrorMessage(failure));
    }
    if (self) {
        // Loading ends after every outcome, success or failure, as long as the page still exists.
        setLoading(false);
    }
}

QCoro::Task<> LoginPage::_handleOAuthSignIn(OAuthProvider provider)
{
    // The provider flow skips form validation; only the mode and the consent boxes are read.
    QPointer<LoginPage> self(this);
    setLoading(true);
    std::exception_ptr failure;
    try {
        std::shared_ptr<AuthViewModel> viewModel = m_viewModel;
        if (!viewModel) {
            throw AppException(AppLocalizations::of().authFailed());
        }
        // Without the consent map an account the server does not know is not created.
        const std::optional<QJsonObject> consent = m_isRegisterMode ? std::optional(consentMap()) : std::nullopt;
        AuthResult answer = co_await viewModel->signInWithOAuth(provider.id, consent);
        if (self) {
            co_await handleResult(answer, false);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self) {
        _showError(getUserFriendlyErrorMessage(failure));
    }
    if (self) {
        setLoading(false);
    }
}

QCoro::Task<> LoginPage::handleResult(AuthResult result, bool emailFlow)
{
    // Nothing happens if the screen has left the navigator or is hidden within its window, for
    // example because another page was pushed over it during the wait.
    if (!navigator() || !isVisibleTo(window())) {
        co_return;
    }
    if (result.requiresTwoFactor) {
        // This screen stays below the next ones for the whole session: it keeps no password.
        clearPasswords();
        const QString method = result.method.value_or(kAuthenticatorMethod);
        // A missing temporary token is passed on as an empty string.
        navigator()->push(new TwoFactorPage(services(), result.tempToken.value_or(QString()), method));
        co_return;
    }
    if (result.success) {
        clearPasswords();
        co_await _loadFieldsAndNavigate(result);
        co_return;
    }
    // A missing status becomes 0, which matches neither case below.
    const int status = result.httpStatus.value_or(0);
    // The e-mail and password messages are about the e-mail form; a provider's refusal shows its
    // own text.
    const bool statusMessage
        = emailFlow && ((status == 401 && !m_isRegisterMode) || (status == 409 && m_isRegisterMode));
    if (statusMessage) {
        // The server's own words stay visible beside the field they are about.
        if (result.error) {
            // The server's text goes under the password field for 401 and under the e-mail field
            // for 409. The notice is shown even without such a text.
            setFieldError(status == 401 ? m_password : m_email, result.error);
        }
        showStatusNotice(status);
        co_return;
    }
    // When there is no server text, the general "authentication failed" message is shown.
    _showError(result.error.value_or(AppLocalizations::of().authFailed()));
}

void LoginPage::showStatusNotice(int httpStatus)
{
    const AppLocalizations l10n = AppLocalizations::of();
    NoticeOptions options;
    options.background = ThemeProvider::currentTheme().colorScheme.primary;
    options.icon = QStringLiteral("info");
    // Unlike _showError, which uses the platform's default time, this notice stays up for
    // kStatusNoticeMs.
    options.duration = std::chrono::milliseconds(kStatusNoticeMs);
    QPointer<LoginPage> self(this);
    QString text;
    if (httpStatus == 401) {
        text = l10n.emailOrPasswordIncorrect();
        options.actionLabel = l10n.createAccount();
        // The action switches to registration and keeps the e-mail. The QPointer check covers a
        // notice that outlives the page.
        options.action = [self] {
            if (self) {
                self->setRegisterMode(true);
                self->m_password.edit->clear();
                self->m_confirmPassword.edit->clear();
            }
        };
    } else {
        // Any status other than 401 reaches here; handleResult calls this only for 409. The action
        // also clears the name, since sign-in does not use it.
        text = l10n.emailAlreadyRegistered();
        options.actionLabel = l10n.signIn();
        options.action = [self] {
            if (self) {
                self->setRegisterMode(false);
                self->m_password.edit->clear();
                self->m_confirmPassword.edit->clear();
                self->m_fullName.edit->clear();
            }
        };
    }
    // An earlier notice is closed first, so the two never stack.
    if (Notice* previous = Notice::current(this)) {
        previous->close();
    }
    Notice::show(this, text, options);
}

QCoro::Task<> LoginPage::_loadFieldsAndNavigate(AuthResult result)
{
    QPointer<LoginPage> self(this);
    const std::shared_ptr<SessionService> session = services().session;
    if (!session) {
        // Without a session service, the product page opens with a default SessionStart.
        openProductPage(SessionStart());
        co_return;
    }
    // A registration has just sent its consent.
    const SignInKind kind = m_isRegisterMode ? SignInKind::registration : SignInKind::signIn;
    const bool registrationAnalytics = m_analytics.check->isChecked();
    // Every argument is named before the await: g++ 12 mishandles temporaries inside co_await.
    SessionService::ConsentPrompt prompt = [self](ConsentState current) { return askConsent(self, current); };
    QCoro::Task<SessionStart> steps
        = session->completeSignIn(std::move(result), kind, std::move(prompt), registrationAnalytics);
    const SessionStart start = co_await std::move(steps);
    if (self) {
        // The product page opens only if the page survived the session steps.
        openProductPage(start);
    }
}

QCoro::Task<std::optional<ConsentChoice>> LoginPage::askConsent(QPointer<LoginPage> page, ConsentState current)
{
    // Without a page there is nothing to show the dialog over, so the answer is "no choice".
    if (!page) {
        co_return std::nullopt;
    }
    const std::optional<ConsentDialog::Choices> choices
        = co_await ConsentDialog::show(page, false, current.analytics, current.marketing);
    if (!choices) {
        co_return std::nullopt;
    }
    // A missing key counts as false, which mirrors ConsentDialog::show.
    co_return ConsentChoice{
        choices->value(QStringLiteral("analytics"), false), choices->value(QStringLiteral("marketing"), false)};
}

} // namespace quiverly
