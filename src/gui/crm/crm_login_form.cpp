/*
 * Builds the CRM sign-in form inside a scroll area: a centred column with a header, an information
 * box, an error box, and then either username and password fields with a connect button or a
 * single Shopify button. Which form is built is decided once, in the constructor, from the
 * connection description. A click starts an asynchronous connect attempt in m_work. Its outcome,
 * nullopt or a message, comes back through finishAttempt, which clears the connecting flag, stores
 * the error and emits connected() on success. refresh is the one place that turns the flags
 * (connecting, error, password obscured) into widget state, and retranslate sets every text and
 * then calls refresh.
 */
#include "gui/crm/crm_login_form.h"

#include "auth/url_opener.h"
#include "base/url_utils.h"
#include "crm/crm_connector.h"
#include "gui/common/accessible_name.h"
#include "gui/common/icon_provider.h"
#include "gui/common/plain_text.h"
#include "gui/common/spinner.h"
#include "gui/common/style_sheet.h"
#include "l10n/app_localizations.h"
#include "theme/app_theme.h"
#include "theme/theme_provider.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{

// The header icon is drawn at 32 px inside a 56 px square box.
constexpr int kHeaderIconSize = 32;
constexpr int kHeaderIconBox = 56;
constexpr int kFieldIconSize = 20;
constexpr int kBoxIconSize = 20;
constexpr int kSpinnerSize = 22;
constexpr int kSpacing = 12;
// Out of 255, so the header box background is only a faint wash of the icon colour.
constexpr int kTintAlpha = 40;

// An attempt's outcome for the form: nothing on success, else the message to show.
QCoro::Task<std::optional<QString>> attemptOdoo(
    std::shared_ptr<CrmConnector> connector, std::optional<QJsonObject> info, QString username, QString password)
{
    // Any exception from the connector becomes the form's message through crmErrorMessage, so the
    // task yields either nullopt or text and nothing is thrown to the caller.
    try {
        co_await connector->connectOdoo(std::move(info), std::move(username), std::move(password));
    } catch (...) {
        // A handler may co_return (only co_await is barred there), so the message is produced
        // directly inside the catch.
        co_return CrmConnector::crmErrorMessage(std::current_exception());
    }
    co_return std::nullopt;
}

// The Shopify counterpart, with the same nullopt-or-message contract and no credentials.
QCoro::Task<std::optional<QString>> attemptShop(
    std::shared_ptr<CrmConnector> connector, std::optional<QJsonObject> info)
{
    try {
        co_await connector->connectShop(std::move(info));
    } catch (...) {
        co_return CrmConnector::crmErrorMessage(std::current_exception());
    }
    co_return std::nullopt;
}

// String values come back as they are and numbers through QVariant (42 gives "42", 1.5 gives
// "1.5"). A missing description, a missing key or any other JSON type gives an empty string.
QString textOf(const std::optional<QJsonObject>& info, QStringView key)
{
    if (!info) {
        return {};
    }
    const QJsonValue value = info->value(key);
    return value.isString() ? value.toString() : (value.isDouble() ? value.toVariant().toString() : QString());
}

} // namespace

CrmLoginForm::CrmLoginForm(std::shared_ptr<CrmConnector> connector, std::shared_ptr<UrlOpener> urlOpener,
    std::optional<QJsonObject> crmConnectionInfo, QWidget* parent)
    : QWidget(parent)
    , m_connector(std::move(connector))
    , m_urlOpener(std::move(urlOpener))
    , m_info(std::move(crmConnectionInfo))
    , m_shopify(isShopifyType(m_info))
{
    setObjectName(QStringLiteral("crmLoginForm"));
    // The widgets must exist before retranslate and refresh run, because both use the member
    // pointers without null checks.
    _buildCrmLoginForm();
    retranslate();
    refresh();
}

CrmLoginForm::~CrmLoginForm() = default;

bool CrmLoginForm::isShopifyType(const std::optional<QJsonObject>& crmConnectionInfo)
{
    // A crmType of "Shopify" gives "shopify" and true. A missing key or a missing description
    // falls back to "CRM" and false. A non-string, non-number crmType reads as empty, also false.
    QString type = textOf(crmConnectionInfo, u"crmType");
    if (!crmConnectionInfo || !crmConnectionInfo->contains(u"crmType")) {
        type = QStringLiteral("CRM");
    }
    return type.toLower() == u"shopify";
}

void CrmLoginForm::_buildCrmLoginForm()
{
    // A zero-margin outer layout holds the scroll area. Inside it, the content widget centres a
    // column that is capped at kMaxWidth.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("crmLoginScroll"));
    // Resizable, so the content follows the viewport width and the stretches on either side can
    // centre the column.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* centring = new QHBoxLayout(content);
    auto* column = new QWidget(content);
    column->setObjectName(QStringLiteral("crmLoginColumn"));
    column->setMaximumWidth(kMaxWidth);
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setSpacing(kSpacing);
    centring->addStretch();
    // The column takes free width up to kMaxWidth. Past that, the two zero-factor stretches share
    // the rest, which keeps the column centred.
    centring->addWidget(column, 1);
    centring->addStretch();
    scroll->setWidget(content);

    // Colours are read once here and baked into style sheets and pixmaps. Later refresh calls
    // update only the button and eye icons.
    const ColorScheme& scheme = ThemeProvider::currentTheme().colorScheme;
    if (m_shopify) {
        const QString domain = textOf(m_info, u"shopDomain");
        buildHeader(column, QStringLiteral("storefront"), QColor::fromRgba(kShopifyGreen),
            QStringLiteral("SHOPIFY - ") + domain,
            domain.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(QStringLiteral("https://") + domain)));
    } else {
        // A crmType of "odoo" with dbName "main" gives "ODOO - main". The link comes from
        // odooSignInAddress and exists only when the url field is non-empty.
        const QString type
            = m_info && m_info->contains(u"crmType") ? textOf(m_info, u"crmType").toUpper() : QStringLiteral("CRM");
        const QString url = textOf(m_info, u"url");
        buildHeader(column, QStringLiteral("business"), scheme.primary,
            type + QStringLiteral(" - ") + textOf(m_info, u"dbName"),
            url.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(CrmConnector::odooSignInAddress(url))));
    }

    // The information box.
    auto* info = new QFrame(column);
    info->setObjectName(QStringLiteral("crmInfoBox"));
    // The object-name selector confines the background and radius to the box itself, not its child
    // labels.
    info->setStyleSheet(QStringLiteral("#crmInfoBox { background: %1; border-radius: %2px; }")
                            .arg(StyleSheet::css(scheme.surfaceContainerHighest))
                            .arg(ThemeMetrics::kInputRadius));
    auto* infoLayout = new QHBoxLayout(info);
    auto* infoIcon = new QLabel(info);
    infoIcon->setPixmap(IconProvider::pixmap(u"info", scheme.primary, kBoxIconSize, devicePixelRatioF()));
    infoLayout->addWidget(infoIcon, 0, Qt::AlignTop);
    m_description = showsPlainText(new QLabel(info));
    m_description->setObjectName(QStringLiteral("crmDescription"));
    m_description->setWordWrap(true);
    m_description->setProperty("textStyle", QStringLiteral("bodyMedium"));
    infoLayout->addWidget(m_description, 1);
    column->layout()->addWidget(info);

    // The error box, shown while there is an error.
    m_errorBox = new QFrame(column);
    m_errorBox->setObjectName(QStringLiteral("crmErrorBox"));
    // The two-argument arg fills %1 and %2, and the next arg fills %3 with the radius. %2 appears
    // twice, so the border and the label text share the error colour.
    m_errorBox->setStyleSheet(
        QStringLiteral("#crmErrorBox { background: %1; border: 1px solid %2; border-radius: %3px; }"
                       "#crmErrorBox QLabel { color: %2; }")
            .arg(StyleSheet::css(scheme.errorContainer), StyleSheet::css(scheme.error))
            .arg(ThemeMetrics::kInputRadius));
    auto* errorLayout = new QHBoxLayout(m_errorBox);
    auto* errorIcon = new QLabel(m_errorBox);
    errorIcon->setPixmap(IconProvider::pixmap(u"error_outline", scheme.error, kBoxIconSize, devicePixelRatioF()));
    errorLayout->addWidget(errorIcon, 0, Qt::AlignTop);
    m_errorText = showsPlainText(new QLabel(m_errorBox));
    m_errorText->setObjectName(QStringLiteral("crmErrorText"));
    m_errorText->setWordWrap(true);
    // Selectable, so the user can copy the message.
    m_errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLayout->addWidget(m_errorText, 1);
    // Hidden until refresh finds a stored error.
    m_errorBox->hide();

    // Each builder places the error box itself: between the fields and the button on the Odoo
    // form, below the button on the Shopify form.
    if (m_shopify) {
        _buildShopifyLoginForm(column);
    } else {
        _buildOdooLoginForm(column);
    }
    // The trailing stretch keeps the form at the top when the viewport is taller than the content.
    columnLayout->addStretch();
}

// Adds a tinted icon box, the title (its text is set later by retranslate), and a subtitle that is
// a link-styled button when a link is given and a plain label otherwise.
void CrmLoginForm::buildHeader(QWidget* column, const QString& icon, const QColor& iconColor, const QString& subtitle,
    const std::optional<QUrl>& link)
{
    const ColorScheme& scheme = ThemeProvider::currentTheme().colorScheme;
    auto* iconBox = new QLabel(column);
    iconBox->setObjectName(QStringLiteral("crmHeaderIcon"));
    iconBox->setFixedSize(kHeaderIconBox, kHeaderIconBox);
    iconBox->setAlignment(Qt::AlignCenter);
    // The box background is the icon colour at alpha 40.
    QColor tint = iconColor;
    tint.setAlpha(kTintAlpha);
    iconBox->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                               .arg(StyleSheet::css(tint))
                               .arg(ThemeMetrics::kCardRadius));
    iconBox->setPixmap(IconProvider::pixmap(icon, iconColor, kHeaderIconSize, devicePixelRatioF()));
    column->layout()->addWidget(iconBox);
    column->layout()->setAlignment(iconBox, Qt::AlignHCenter);
    m_title = new QLabel(column);
    m_title->setObjectName(QStringLiteral("crmTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setProperty("textStyle", QStringLiteral("headlineSmall"));
    m_title->setStyleSheet(QStringLiteral("font-weight: 700;"));
    column->layout()->addWidget(m_title);
    if (link) {
        // The CRM's own site, one key press away: a link-styled button, which keyboards and
        // assistive technology reach like any other control.
        auto* subtitleLink = new QPushButton(literalButtonText(subtitle), column);
        subtitleLink->setObjectName(QStringLiteral("crmSubtitle"));
        subtitleLink->setProperty("variant", QStringLiteral("text"));
        subtitleLink->setToolTip(link->toString());
        subtitleLink->setCursor(Qt::PointingHandCursor);
        subtitleLink->setStyleSheet(
            QStringLiteral("color: %1; text-decoration: underline;").arg(StyleSheet::css(scheme.primary)));
        // The lambda captures its own copy of the opener pointer and of the URL taken out of the
        // optional. The form is its connection context.
        const std::shared_ptr<UrlOpener> opener = m_urlOpener;
        connect(subtitleLink, &QPushButton::clicked, this, [opener, url = *link] {
            // Only web addresses reach the browser.
            if (opener && (url.scheme() == u"http" || url.scheme() == u"https")) {
                opener->openUrl(url);
            }
        });
        column->layout()->addWidget(subtitleLink);
        column->layout()->setAlignment(subtitleLink, Qt::AlignHCenter);
        // Returning here means the plain label below is built only when there is no link.
        return;
    }
    auto* subtitleLabel = new QLabel(column);
    subtitleLabel->setObjectName(QStringLiteral("crmSubtitle"));
    subtitleLabel->setAlignment(Qt::AlignCenter);
    subtitleLabel->setWordWrap(true);
    // Plain text, so database or domain names are never read as markup.
    subtitleLabel->setTextFormat(Qt::PlainText);
    subtitleLabel->setText(subtitle);
    column->layout()->addWidget(subtitleLabel);
}

// Builds the username and password rows, the password visibility toggle, the error box and the
// connect button with its spinner, and wires Enter, typing and clicks.
void CrmLoginForm::_buildOdooLoginForm(QWidget* column)
{
    const QColor iconColor = ThemeProvider::currentTheme().colorScheme.onSurfaceVariant;
    // For each field, creates the label, a line edit with a leading icon, and a hidden error
    // label, adds them in that order, and hands the pointers back through the reference
    // parameters.
    auto addField = [&](QLabel*& label, QLineEdit*& edit, QLabel*& error, const QString& name, QStringView icon) {
        label = new QLabel(column);
        label->setProperty("textStyle", QStringLiteral("labelLarge"));
        edit = new QLineEdit(column);
        edit->setObjectName(name + QStringLiteral("Field"));
        // The field's mark is named after the field, so assistive technology has no nameless button.
        QAction* mark
            = edit->addAction(IconProvider::icon(icon, iconColor, kFieldIconSize), QLineEdit::LeadingPosition);
        nameAfterActionText(mark);
        // Recorded so that retranslate can copy each label's text onto its mark.
        m_fieldMarks.append({mark, label});
        // Buddy, so the label's mnemonic moves focus to the field.
        label->setBuddy(edit);
        error = new QLabel(column);
        error->setObjectName(name + QStringLiteral("Error"));
        error->setProperty("textStyle", QStringLiteral("bodySmall"));
        error->setStyleSheet(
            QStringLiteral("color: %1;").arg(StyleSheet::css(ThemeProvider::currentTheme().colorScheme.error)));
        error->hide();
        column->layout()->addWidget(label);
        column->layout()->addWidget(edit);
        column->layout()->addWidget(error);
    };
    addField(m_usernameLabel, m_username, m_usernameError, QStringLiteral("crmUsername"), u"person");
    addField(m_passwordLabel, m_password, m_passwordError, QStringLiteral("crmPassword"), u"lock");
    // Starts with no icon and no text. refresh sets both from m_obscureCrmPassword.
    m_passwordEye = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_passwordEye->setObjectName(QStringLiteral("crmPasswordEye"));
    nameAfterActionText(m_passwordEye);
    // Flips the flag, and refresh then redoes the echo mode, the eye icon and the eye text.
    connect(m_passwordEye, &QAction::triggered, this, [this] {
        m_obscureCrmPassword = !m_obscureCrmPassword;
        refresh();
    });
    // Enter in the username field moves to the password field. Enter in the password field
    // submits.
    connect(m_username, &QLineEdit::returnPressed, this, [this] { m_password->setFocus(); });
    connect(m_password, &QLineEdit::returnPressed, this, &CrmLoginForm::_handleCrmLogin);
    for (QLineEdit* edit : {m_username, m_password}) {
        // Checks again on each keystroke only after the first submit has run validate, so errors
        // do not appear while the user is still filling in the form.
        connect(edit, &QLineEdit::textChanged, this, [this] {
            if (m_validated) {
                validate();
            }
        });
    }
    column->layout()->addWidget(m_errorBox);

    m_button = new QPushButton(column);
    m_button->setObjectName(QStringLiteral("crmConnectButton"));
    m_button->setProperty("variant", QStringLiteral("filled"));
    m_button->setFixedHeight(kButtonHeight);
    // The layout inside the button centres the spinner. refresh empties the button text while
    // connecting, so only the spinner shows.
    auto* buttonLayout = new QHBoxLayout(m_button);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    m_spinner = new Spinner(m_button, kSpinnerSize);
    m_spinner->setObjectName(QStringLiteral("crmConnectSpinner"));
    m_spinner->hide();
    buttonLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    connect(m_button, &QPushButton::clicked, this, &CrmLoginForm::_handleCrmLogin);
    column->layout()->addWidget(m_button);
}

void CrmLoginForm::_buildShopifyLoginForm(QWidget* column)
{
    m_button = new QPushButton(column);
    m_button->setObjectName(QStringLiteral("shopifyConnectButton"));
    m_button->setFixedHeight(kButtonHeight);
    // The disabled rule repeats the colours, so the button stays green and white while it is
    // disabled during an attempt.
    m_button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3px; "
                       "font-weight: 600; } QPushButton:disabled { background: %1; color: %2; }")
            .arg(StyleSheet::css(QColor::fromRgba(kShopifyGreen)), StyleSheet::css(Qt::white))
            .arg(ThemeMetrics::kInputRadius));
    auto* buttonLayout = new QHBoxLayout(m_button);
    // The 16 px left margin places the spinner at the button's left edge, beside the "connecting"
    // text.
    buttonLayout->setContentsMargins(16, 0, 0, 0);
    m_spinner = new Spinner(m_button, kSpinnerSize);
    m_spinner->setObjectName(QStringLiteral("shopifyConnectSpinner"));
    // Only the Highlight role is changed. The rest of the spinner's palette is kept.
    QPalette white = m_spinner->palette();
    white.setColor(QPalette::Highlight, Qt::white);
    m_spinner->setPalette(white);
    m_spinner->hide();
    buttonLayout->addWidget(m_spinner, 0, Qt::AlignLeft | Qt::AlignVCenter);
    connect(m_button, &QPushButton::clicked, this, &CrmLoginForm::_handleShopifyLogin);
    column->layout()->addWidget(m_button);
    column->layout()->addWidget(m_errorBox);
}

void CrmLoginForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

// The Shopify form has no field widgets (their pointers stay null), so the field texts, marks and
// validation are skipped for it.
void CrmLoginForm::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_title->setText(l10n.translate(u"crm_login"));
    m_description->setText(l10n.translate(m_shopify ? u"shopify_login_description" : u"crm_login_description"));
    if (!m_shopify) {
        m_usernameLabel->setText(l10n.translate(u"username"));
        m_passwordLabel->setText(l10n.translate(u"password"));
        // Runs after the labels get their text, so each mark's accessible name matches the freshly
        // translated label.
        for (const auto& [mark, label] : std::as_const(m_fieldMarks)) {
            mark->setText(label->text());
        }
        // Re-runs validation so that visible error messages switch language too.
        if (m_validated) {
            validate();
        }
    }
    // The button and eye texts are translated inside refresh.
    refresh();
}

// Sets widgets from the state flags only, so it can be called any number of times. An error held
// as an empty string still shows the box, with no text.
void CrmLoginForm::refresh()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_errorBox->setVisible(m_crmError.has_value());
    m_errorText->setText(m_crmError.value_or(QString()));
    m_button->setEnabled(!m_isCrmConnecting);
    m_spinner->setVisible(m_isCrmConnecting);
    if (m_shopify) {
        // Shopify: while connecting, the icon is removed and the text changes to "connecting".
        m_button->setIcon(m_isCrmConnecting ? QIcon() : IconProvider::icon(u"storefront", Qt::white, kFieldIconSize));
        m_button->setText(l10n.translate(m_isCrmConnecting ? u"connecting" : u"connect_with_shopify"));
        return;
    }
    // Odoo: an empty text while connecting leaves the spinner alone in the button.
    m_button->setText(m_isCrmConnecting ? QString() : l10n.translate(u"connect_to_crm"));
    m_username->setEnabled(!m_isCrmConnecting);
    m_password->setEnabled(!m_isCrmConnecting);
    m_password->setEchoMode(m_obscureCrmPassword ? QLineEdit::Password : QLineEdit::Normal);
    // The eye's text names what a press will do: "show" while the password is obscured.
    m_passwordEye->setText(m_obscureCrmPassword ? l10n.showPassword() : l10n.hidePassword());
    m_passwordEye->setIcon(IconProvider::icon(m_obscureCrmPassword ? u"visibility" : u"visibility_off",
        ThemeProvider::currentTheme().colorScheme.onSurfaceVariant, kFieldIconSize));
}

// The username is trimmed and the password is not, so "   " is rejected as a username but accepted
// as a password. The messages are set on every call, so they follow the current language.
bool CrmLoginForm::validate()
{
    m_validated = true;
    const AppLocalizations l10n = AppLocalizations::of();
    const bool usernameOk = !m_username->text().trimmed().isEmpty();
    const bool passwordOk = !m_password->text().isEmpty();
    m_usernameError->setText(l10n.translate(u"username_required"));
    m_usernameError->setVisible(!usernameOk);
    m_passwordError->setText(l10n.translate(u"password_required"));
    m_passwordError->setVisible(!passwordOk);
    return usernameOk && passwordOk;
}

void CrmLoginForm::_handleCrmLogin()
{
    // Short-circuit order means validate runs only for the Odoo form with no attempt under way, so
    // no errors appear during an attempt.
    if (m_shopify || m_isCrmConnecting || !validate()) {
        return;
    }
    // The flag is set before the task starts, so a second click or Enter stops at the guard above.
    // refresh disables the button and both fields.
    m_isCrmConnecting = true;
    m_crmError.reset();
    refresh();
    // The field texts are copied now, so the attempt never reads the widgets. The callback
    // receives nullopt or the message.
    m_work.start(attemptOdoo(m_connector, m_info, m_username->text(), m_password->text()),
        [this](std::optional<QString> error) { finishAttempt(error); });
}

void CrmLoginForm::_handleShopifyLogin()
{
    // The Shopify form has no fields, so there is nothing to validate.
    if (!m_shopify || m_isCrmConnecting) {
        return;
    }
    m_isCrmConnecting = true;
    m_crmError.reset();
    refresh();
    m_work.start(attemptShop(m_connector, m_info), [this](std::optional<QString> error) { finishAttempt(error); });
}

void CrmLoginForm::finishAttempt(const std::optional<QString>& error)
{
    // The flag is cleared before refresh so the controls come back enabled. Success stores
    // nullopt, which hides the error box.
    m_isCrmConnecting = false;
    m_crmError = error;
    refresh();
    if (!error) {
        // Emitted only after the widgets already show the finished state.
        Q_EMIT connected();
    }
}

} // namespace quiverly
