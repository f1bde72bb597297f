/*
 * Shows the second-factor step of sign-in: a code field for a code from an authenticator app or
 * one sent by e-mail, chosen by the method string given at construction, plus verify and back
 * buttons. Enter or the verify button call verify, which starts _handleVerify in m_work unless a
 * check is already running. That coroutine checks the code's length and sends it with the
 * temporary token to the view model. On success it passes the result to _loadFieldsAndNavigate,
 * which completes the session and opens the product page; rejections and exceptions go to
 * _showError. The back button cancels m_work and leaves the screen, and QPointer checks after the
 * awaits cover the page being destroyed meanwhile.
 */
#include "gui/auth/two_factor_page.h"

#include "auth/auth_view_model.h"
#include "base/app_exception.h"
#include "gui/common/accessible_name.h"
#include "gui/common/icon_provider.h"
#include "gui/common/navigator.h"
#include "gui/common/spinner.h"
#include "gui/common/themed_icon.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kSpinnerSize = 20;
constexpr int kFieldIconSize = 20;
// Selects the authenticator icon and wording; any other method string gets the e-mail icon and
// text.
const QString kAuthenticator = QStringLiteral("authenticator");
} // namespace

TwoFactorPage::TwoFactorPage(SignInServices services, QString tempToken, QString method, QWidget* parent)
    : AuthScreen(std::move(services), parent)
    , m_tempToken(std::move(tempToken))
    , m_method(std::move(method))
    , m_title(new QLabel(card()))
    , m_text(new QLabel(card()))
    , m_codeLabel(new QLabel(card()))
    , m_code(new QLineEdit(card()))
    , m_verify(new QPushButton(card()))
    , m_spinner(new Spinner(m_verify, kSpinnerSize))
    , m_back(new QPushButton(card()))
{
    setObjectName(QStringLiteral("twoFactorPage"));
    // Taken from the services passed in; when it is null, _handleVerify reports authFailed instead
    // of sending anything.
    m_viewModel = this->services().viewModel;

    const bool authenticator = isAuthenticator();
    // The colour callback ignores the theme it is given and returns a fixed colour chosen by the
    // method.
    auto* icon = new ThemedIcon(
        authenticator ? QStringLiteral("phone_android") : QStringLiteral("email"), kIconSize,
        [authenticator](const ThemeData&) { return authenticator ? kAuthenticatorColor : kEmailColor; }, card());
    icon->setObjectName(QStringLiteral("twoFactorIcon"));
    cardLayout()->addWidget(icon, 0, Qt::AlignHCenter);
    m_title->setObjectName(QStringLiteral("twoFactorTitle"));
    m_title->setProperty("textStyle", QStringLiteral("headlineSmall"));
    m_title->setStyleSheet(QStringLiteral("font-weight: 700;"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    cardLayout()->addWidget(m_title);
    m_text->setObjectName(QStringLiteral("twoFactorText"));
    m_text->setProperty("textStyle", QStringLiteral("bodyMedium"));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    cardLayout()->addWidget(m_text);

    m_codeLabel->setProperty("textStyle", QStringLiteral("labelLarge"));
    // Makes the label's mnemonic move focus to the code field.
    m_codeLabel->setBuddy(m_code);
    cardLayout()->addWidget(m_codeLabel);
    m_code->setObjectName(QStringLiteral("twoFactorCodeField"));
    // Six characters of any kind: the server decides what a valid code is.
    m_code->setMaxLength(kCodeLength);
    // Only a hint for on-screen input methods; letters can still be typed, and length is the only
    // local check.
    m_code->setInputMethodHints(Qt::ImhDigitsOnly);
    m_code->setAlignment(Qt::AlignCenter);
    QFont codeFont = m_code->font();
    codeFont.setPixelSize(kCodeFontSize);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, kCodeLetterSpacing);
    m_code->setFont(codeFont);
    // The window's style sheet sets every field's size; this field's own rule wins over it, and
    // the letter spacing stays from the font.
    m_code->setStyleSheet(QStringLiteral("font-size: %1px;").arg(kCodeFontSize));
    // Leading lock icon; its text is set to the prompt in retranslate, so it is refreshed on
    // language changes.
    m_codeIcon = m_code->addAction(
        IconProvider::icon(u"lock", ThemeProvider::currentTheme().colorScheme.onSurfaceVariant, kFieldIconSize),
        QLineEdit::LeadingPosition);
    nameAfterActionText(m_codeIcon);
    connect(m_code, &QLineEdit::returnPressed, this, &TwoFactorPage::verify);
    cardLayout()->addWidget(m_code);

    m_verify->setObjectName(QStringLiteral("twoFactorVerifyButton"));
    m_verify->setProperty("variant", QStringLiteral("filled"));
    // The spinner sits inside the verify button through its own layout; while loading, retranslate
    // empties the button's text so only the spinner shows.
    auto* verifyLayout = new QHBoxLayout(m_verify);
    verifyLayout->setContentsMargins(0, 0, 0, 0);
    m_spinner->setObjectName(QStringLiteral("twoFactorSpinner"));
    m_spinner->hide();
    verifyLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    connect(m_verify, &QPushButton::clicked, this, &TwoFactorPage::verify);
    cardLayout()->addWidget(m_verify);

    m_back->setObjectName(QStringLiteral("twoFactorBackButton"));
    m_back->setProperty("variant", QStringLiteral("text"));
    connect(m_back, &QPushButton::clicked, this, [this] {
        // Cancelling stops a running verification, and loading is reset so the page works again if
        // it stays; the pop happens only when this page is current, so it never removes another
        // screen.
        m_work.cancel();
        setLoading(false);
        if (Navigator* nav = navigator(); nav && nav->currentScreen() == this) {
            nav->pop();
        }
    });
    cardLayout()->addWidget(m_back, 0, Qt::AlignHCenter);
    retranslate();
}

TwoFactorPage::~TwoFactorPage() = default;

bool TwoFactorPage::isAuthenticator() const
{
    return m_method == kAuthenticator;
}

void TwoFactorPage::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_title->setText(l10n.twoFactorTitle());
    m_text->setText(isAuthenticator() ? l10n.twoFactorEnterAuthenticator() : l10n.twoFactorCodeSent());
    m_codeLabel->setText(l10n.twoFactorEnterCode());
    m_code->setPlaceholderText(l10n.twoFactorEnterCode());
    m_codeIcon->setText(l10n.twoFactorEnterCode());
    // An empty text while loading leaves the button's face to the spinner.
    m_verify->setText(m_isLoading ? QString() : l10n.twoFactorVerify());
    m_back->setText(l10n.twoFactorBackToLogin());
    m_back->setIcon(
        IconProvider::icon(u"arrow_back", ThemeProvider::currentTheme().colorScheme.primary, kFieldIconSize));
}

void TwoFactorPage::changeEvent(QEvent* event)
{
    AuthScreen::changeEvent(event);
    // Palette changes also re-run it because the back icon is tinted with the theme's primary
    // colour, which retranslate reads again.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        retranslate();
    }
}

void TwoFactorPage::showEvent(QShowEvent* event)
{
    AuthScreen::showEvent(event);
    // Focus once the screen is really on top (the navigator shows it before it is current).
    QTimer::singleShot(0, m_code, [code = QPointer<QLineEdit>(m_code)] {
        if (code) {
            code->setFocus();
        }
    });
}

void TwoFactorPage::setLoading(bool loading)
{
    m_isLoading = loading;
    m_verify->setEnabled(!loading);
    m_spinner->setVisible(loading);
    // Re-run so the verify text empties or returns with the loading state.
    retranslate();
}

void TwoFactorPage::verify()
{
    // A press while a check is running is ignored, so only one verification is in flight.
    if (!m_isLoading) {
        m_work.start(_handleVerify());
    }
}

QCoro::Task<> TwoFactorPage::_handleVerify()
{
    // Trimmed first, so spaces around a pasted code don't count; a code of any other length, say
    // five characters, is rejected here without a request.
    const QString code = m_code->text().trimmed();
    if (code.size() != kCodeLength) {
        _showError(AppLocalizations::of().twoFactorInvalidCode());
        co_return;
    }
    // Taken before the first await: the page can be destroyed while verify2FA runs, and each later
    // step checks self before touching members.
    QPointer<TwoFactorPage> self(this);
    setLoading(true);
    std::exception_ptr failure;
    try {
        // The view model and token are copied into locals so the awaited call never reads members
        // of a page that may be gone.
        std::shared_ptr<AuthViewModel> viewModel = m_viewModel;
        if (!viewModel) {
            // Thrown so the catch below reports it like any other failure.
            throw AppException(AppLocalizations::of().authFailed());
        }
        const QString tempToken = m_tempToken;
        AuthResult result = co_await viewModel->verify2FA(code, tempToken);
        if (self) {
            if (result.success) {
                co_await _loadFieldsAndNavigate(result);
            } else {
                // The server's message when one is given, otherwise the generic invalid-code text.
                _showError(result.error.value_or(AppLocalizations::of().twoFactorInvalidCode()));
            }
        }
    } catch (...) {
        // Any exception from verification or the session steps is kept and shown through
        // describeException, but only while the page still exists.
        failure = std::current_exception();
    }
    if (failure && self) {
        _showError(describeException(failure));
    }
    // Loading is cleared on every path the page survives: success, rejection, short code excluded,
    // or exception.
    if (self) {
        setLoading(false);
    }
}

QCoro::Task<> TwoFactorPage::_loadFieldsAndNavigate(AuthResult result)
{
    QPointer<TwoFactorPage> self(this);
    const std::shared_ptr<SessionService> session = services().session;
    if (!session) {
        // With no session service, the product page opens with a default-constructed SessionStart.
        openProductPage(SessionStart());
        co_return;
    }
    // Named before the await: g++ 12 mishandles temporaries inside co_await.
    const StopToken stop = m_work.token();
    // Runs the session steps as a second-factor sign-in with a default-constructed consent prompt;
    // the token lets those steps see a cancel of m_work.
    QCoro::Task<SessionStart> steps = session->completeSignIn(
        std::move(result), SignInKind::secondFactor, SessionService::ConsentPrompt(), false, stop);
    const SessionStart start = co_await std::move(steps);
    // Navigation is skipped when the page was destroyed or a stop was requested on m_work's token,
    // as the back button does, while the session steps ran.
    if (self && !stop.stopRequested()) {
        openProductPage(start);
    }
}

} // namespace quiverly
