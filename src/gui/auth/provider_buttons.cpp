/*
 * Builds the provider area of the sign-in screen: a spinner while the provider list is pending,
 * then either one push button per provider or two explanatory labels when the list came back
 * empty. showProviders stores the list and calls rebuild, which deletes the old buttons, creates
 * new ones through buildButton, then applies texts (retranslate) and colours (restyle). Both of
 * those can also be called alone later and work from each button's providerId and providerName
 * properties rather than from the stored list. setBusy and setRegisterMode set flags that later
 * rebuilds also honour, and a click emits providerChosen with that button's provider.
 */
#include "gui/auth/provider_buttons.h"

#include "gui/common/icon_provider.h"
#include "gui/common/spinner.h"
#include "gui/common/style_sheet.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{

constexpr int kSpinnerSize = 28;
constexpr int kIconSize = 20;

// Looks of the provider buttons that carry the provider's own colours.
const QColor kGoogleBackground = QColor::fromRgba(0xFFFFFFFF);
const QColor kGoogleText = QColor::fromRgba(0xFF1F1F1F);
const QColor kGoogleBlue = QColor::fromRgba(0xFF4285F4);
const QColor kMicrosoftBackground = QColor::fromRgba(0xFF00A4EF);
const QColor kOnBrand = QColor::fromRgba(0xFFFFFFFF);

// The "G" mark of the Google button, drawn: the icon font has no brand marks.
QIcon googleIcon()
{
    // The pixmap is twice the icon size with a device pixel ratio of 2, so it covers kIconSize
    // logical pixels and stays sharp on high-density screens; the text rect below is given in
    // those logical pixels.
    QPixmap pixmap(kIconSize * 2, kIconSize * 2);
    pixmap.setDevicePixelRatio(2);
    // A new QPixmap's contents are uninitialised, so it is cleared to transparent before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font;
    font.setPixelSize(kIconSize);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(kGoogleBlue);
    painter.drawText(QRect(0, 0, kIconSize, kIconSize), Qt::AlignCenter, QStringLiteral("G"));
    return QIcon(pixmap);
}

} // namespace

ProviderButtons::ProviderButtons(QWidget* parent)
    : QWidget(parent)
{
    // The spinner and both labels are created once and live as long as the widget; only the
    // provider buttons are replaced by rebuild.
    setObjectName(QStringLiteral("providerArea"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(kSpacing);
    m_spinner = new Spinner(this, kSpinnerSize);
    m_spinner->setObjectName(QStringLiteral("providersSpinner"));
    m_layout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_noProviders = new QLabel(this);
    m_noProviders->setObjectName(QStringLiteral("noProvidersLabel"));
    m_noProviders->setAlignment(Qt::AlignCenter);
    m_noProviders->setWordWrap(true);
    m_useEmailPassword = new QLabel(this);
    m_useEmailPassword->setObjectName(QStringLiteral("useEmailPasswordLabel"));
    m_useEmailPassword->setProperty("textStyle", QStringLiteral("bodySmall"));
    m_useEmailPassword->setAlignment(Qt::AlignCenter);
    m_useEmailPassword->setWordWrap(true);
    m_layout->addWidget(m_noProviders);
    m_layout->addWidget(m_useEmailPassword);
    // Both labels stay hidden until a loaded but empty list makes rebuild show them, so before any
    // list arrives only the spinner is visible.
    m_noProviders->hide();
    m_useEmailPassword->hide();
}

void ProviderButtons::showProviders(const QList<OAuthProvider>& providers)
{
    m_providers = providers;
    // Set before rebuild so the spinner goes away and an empty list counts as "none offered"
    // rather than "still loading".
    m_loaded = true;
    rebuild();
}

void ProviderButtons::setRegisterMode(bool registerMode)
{
    m_registerMode = registerMode;
    // Only the texts depend on the mode; retranslate rewrites each existing button with the
    // register_with or sign_in_with key.
    retranslate();
}

void ProviderButtons::setBusy(bool busy)
{
    m_busy = busy;
    // Reaches only the current buttons; buttons made later read m_busy in buildButton and start
    // disabled while a sign-in runs.
    for (QPushButton* button : std::as_const(m_buttons)) {
        button->setEnabled(!busy);
    }
}

QPushButton* ProviderButtons::buildButton(const OAuthProvider& provider)
{
    auto* button = new QPushButton(this);
    // The id and display name are stored on the button itself so retranslate and restyle can work
    // from the button alone.
    button->setObjectName(QStringLiteral("oauthButton_") + provider.id);
    button->setProperty("providerId", provider.id);
    button->setProperty("providerName", provider.name);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setEnabled(!m_busy);
    // The lambda holds its own copy of the provider, so the signal carries the provider as it was
    // when the button was built, even after m_providers is replaced.
    connect(button, &QPushButton::clicked, this, [this, provider] { Q_EMIT providerChosen(provider); });
    return button;
}

void ProviderButtons::rebuild()
{
    // Deleting a widget also takes it out of the layout; clearing the list afterwards keeps
    // setBusy, retranslate and restyle from touching deleted buttons.
    qDeleteAll(m_buttons);
    m_buttons.clear();
    // Before showProviders the spinner alone is shown; after an empty list the spinner hides and
    // both labels show; after a list of two, the spinner and labels hide and two buttons appear in
    // list order.
    m_spinner->setVisible(!m_loaded);
    const bool empty = m_loaded && m_providers.isEmpty();
    m_noProviders->setVisible(empty);
    m_useEmailPassword->setVisible(empty);
    if (!m_loaded) {
        return;
    }
    for (const OAuthProvider& provider : std::as_const(m_providers)) {
        QPushButton* button = buildButton(provider);
        m_layout->addWidget(button);
        // Shown now rather than on the layout's next pass, so a click can follow at once.
        button->show();
        m_buttons.append(button);
    }
    // New buttons have neither text nor colours until these two run.
    retranslate();
    restyle();
}

void ProviderButtons::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_noProviders->setText(l10n.noOauthProvidersConfigured());
    m_useEmailPassword->setText(l10n.pleaseUseEmailPassword());
    // The provider's display name fills the "provider" parameter of the chosen key, so each button
    // reads "Sign in with …" or "Register with …" with its own name.
    const QString key = m_registerMode ? QStringLiteral("register_with") : QStringLiteral("sign_in_with");
    for (QPushButton* button : std::as_const(m_buttons)) {
        button->setText(
            l10n.translate(key, {{QStringLiteral("provider"), button->property("providerName").toString()}}));
    }
}

void ProviderButtons::restyle()
{
    // The theme is read on every call, so calling restyle again after a theme change recolours
    // every button.
    const ThemeData& theme = ThemeProvider::currentTheme();
    for (QPushButton* button : std::as_const(m_buttons)) {
        const QString id = button->property("providerId").toString();
        // Providers without their own colours get the theme's primary colour, on-brand text and a
        // generic login icon; the disabled look always comes from the theme, whatever the
        // provider.
        QColor background = theme.colorScheme.primary;
        QColor text = kOnBrand;
        QIcon icon;
        if (id == u"google") {
            background = kGoogleBackground;
            text = kGoogleText;
            icon = googleIcon();
        } else if (id == u"microsoft") {
            background = kMicrosoftBackground;
            icon = IconProvider::icon(u"business", kOnBrand, kIconSize);
        } else {
            icon = IconProvider::icon(u"login", kOnBrand, kIconSize);
        }
        button->setIcon(icon);
        // Each arg call replaces the lowest-numbered placeholders still left, so the chained calls
        // fill %1 to %3 with colours, then %4 with the radius, then %5 and %6.
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                                             "border-radius: %4px; padding: 10px 16px; font-weight: 500; }"
                                             "QPushButton:disabled { background: %5; color: %6; }")
                                  .arg(StyleSheet::css(background), StyleSheet::css(text),
                                      StyleSheet::css(theme.components.outlinedButtonBorder))
                                  .arg(ThemeMetrics::kInputRadius)
                                  .arg(StyleSheet::css(theme.components.disabledButtonBackground),
                                      StyleSheet::css(theme.components.disabledButtonText)));
    }
}

} // namespace quiverly
