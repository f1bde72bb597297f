/*
 * Builds the product page's top bar: logo and title, a segmented language selector, and a user
 * area with avatar, e-mail and name that opens a menu with settings and sign-out, plus feedback,
 * help and tour buttons. Each button or menu action re-emits one of the header's request signals
 * for the page to handle; the header itself changes only the locale. retranslate sets the texts
 * and syncLanguage the checked language, both from the constructor and again on each
 * LanguageChange event. applyWindowWidth hides parts on narrow windows, and setUser refills the
 * user labels.
 */
#include "gui/product/product_page_header.h"

#include "gui/common/accessible_name.h"
#include "gui/common/icon_provider.h"
#include "gui/common/logo.h"
#include "gui/tutorial/tutorial_targets.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_provider.h"
#include "theme/theme_provider.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
// The avatar is a 32 px square with a 16 px radius, so it is round, and holds a 22 px person icon.
constexpr int kAvatarSize = 32;
// Only the tour button gets this explicit icon size; the feedback and help buttons keep the
// default.
constexpr int kActionIconSize = 24;
} // namespace

// m_logout and m_settings start null and are created by the menu's addAction below; retranslate
// runs after that, since it sets their texts.
ProductPageHeader::ProductPageHeader(QWidget* parent)
    : QFrame(parent)
    , m_title(new QLabel(this))
    , m_languages(new QWidget(this))
    , m_languageGroup(new QButtonGroup(this))
    , m_userButton(new QWidget(this))
    , m_userDetails(new QWidget(m_userButton))
    , m_email(new QLabel(m_userDetails))
    , m_name(new QLabel(m_userDetails))
    , m_menu(new QMenu(this))
    , m_logout(nullptr)
    , m_feedback(new QToolButton(this))
    , m_help(new QToolButton(this))
    , m_settings(nullptr)
    , m_tutorial(new QToolButton(this))
{
    setObjectName(QStringLiteral("productPageHeader"));
    setProperty("variant", QStringLiteral("topBar"));
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("headerLogo"));
    logo->setFixedSize(kLogoSize, kLogoSize);
    // The logo is rendered at the widget's device pixel ratio, so it stays sharp on high-density
    // screens.
    logo->setPixmap(Logo::pixmap(kLogoSize, devicePixelRatioF()));
    layout->addWidget(logo);
    m_title->setObjectName(QStringLiteral("headerTitle"));
    m_title->setProperty("textStyle", QStringLiteral("titleLarge"));
    layout->addWidget(m_title);
    layout->addStretch();

    m_languages->setObjectName(QStringLiteral("languageSelector"));
    auto* languageRow = new QHBoxLayout(m_languages);
    languageRow->setContentsMargins(0, 0, 0, 0);
    languageRow->setSpacing(0);
    // Exclusive: checking one segment unchecks the others.
    m_languageGroup->setExclusive(true);
    // One checkable segment per supported language, labelled with the upper-cased code and keeping
    // the code in its languageCode property; "de", for example, shows as DE.
    for (const QString& code : AppLocalizations::supportedLanguageCodes()) {
        auto* segment = new QPushButton(code.toUpper(), m_languages);
        segment->setObjectName(QStringLiteral("language_") + code);
        segment->setProperty("variant", QStringLiteral("segment"));
        segment->setProperty("languageCode", code);
        segment->setCheckable(true);
        m_languageGroup->addButton(segment);
        languageRow->addWidget(segment);
    }
    // A click only asks the locale provider to switch; with no current provider nothing happens.
    // syncLanguage sets the checked segment again when a LanguageChange event arrives.
    connect(m_languageGroup, &QButtonGroup::buttonClicked, this, [](QAbstractButton* button) {
        if (LocaleProvider* provider = LocaleProvider::current()) {
            provider->setLocale(button->property("languageCode").toString());
        }
    });
    layout->addWidget(m_languages);

    m_userButton->setObjectName(QStringLiteral("userMenuButton"));
    m_userButton->setCursor(Qt::PointingHandCursor);
    // The filter turns a mouse release anywhere on this area into opening the menu.
    m_userButton->installEventFilter(this);
    auto* userRow = new QHBoxLayout(m_userButton);
    userRow->setContentsMargins(6, 2, 6, 2);
    // The e-mail arrives after the first layout: the area grows to show it whole.
    userRow->setSizeConstraint(QLayout::SetMinimumSize);
    auto* avatar = new QLabel(m_userButton);
    avatar->setObjectName(QStringLiteral("userAvatar"));
    avatar->setFixedSize(kAvatarSize, kAvatarSize);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setPixmap(
        IconProvider::pixmap(u"person", colors.onPrimaryContainer, kAvatarSize - 10, devicePixelRatioF()));
    // A radius of half the size turns the square avatar background into a circle.
    avatar->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                              .arg(colors.primaryContainer.name())
                              .arg(kAvatarSize / 2));
    userRow->addWidget(avatar);
    auto* details = new QVBoxLayout(m_userDetails);
    details->setSizeConstraint(QLayout::SetMinimumSize);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(0);
    m_email->setObjectName(QStringLiteral("userEmailLabel"));
    m_email->setProperty("textStyle", QStringLiteral("labelLarge"));
    m_name->setObjectName(QStringLiteral("userNameLabel"));
    m_name->setProperty("textStyle", QStringLiteral("labelSmall"));
    details->addWidget(m_email);
    details->addWidget(m_name);
    userRow->addWidget(m_userDetails);
    auto* arrow = new QToolButton(m_userButton);
    // Kept as a member so that retranslate can set its tooltip.
    m_userMenuArrow = arrow;
    arrow->setObjectName(QStringLiteral("userMenuArrow"));
    nameAfterToolTip(arrow);
    arrow->setAutoRaise(true);
    // InstantPopup opens the menu on press; the stylesheet hides Qt's menu indicator, since the
    // icon already shows an arrow.
    arrow->setPopupMode(QToolButton::InstantPopup);
    arrow->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    arrow->setIcon(IconProvider::icon(u"arrow_drop_down", colors.onSurfaceVariant));
    arrow->setMenu(m_menu);
    userRow->addWidget(arrow);
    layout->addWidget(m_userButton);

    m_menu->setObjectName(QStringLiteral("userMenu"));
    // The action texts are left empty here and filled in by retranslate.
    m_settings = m_menu->addAction(IconProvider::icon(u"settings", colors.onSurface), QString());
    m_settings->setObjectName(QStringLiteral("settingsAction"));
    connect(m_settings, &QAction::triggered, this, &ProductPageHeader::settingsRequested);
    m_menu->addSeparator();
    m_logout = m_menu->addAction(IconProvider::icon(u"logout", colors.onSurface), QString());
    m_logout->setObjectName(QStringLiteral("logoutAction"));
    connect(m_logout, &QAction::triggered, this, &ProductPageHeader::logoutRequested);

    // Feedback and help share the same setup; only their object names and signals differ below.
    const std::pair<QToolButton*, const char16_t*> actionButtons[]
        = {{m_feedback, u"feedback"}, {m_help, u"support_agent"}};
    for (const auto& [button, icon] : actionButtons) {
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(IconProvider::icon(QStringView(icon), colors.onSurfaceVariant));
        nameAfterToolTip(button);
        layout->addWidget(button);
    }
    m_feedback->setObjectName(QStringLiteral("feedbackButton"));
    connect(m_feedback, &QToolButton::clicked, this, &ProductPageHeader::feedbackRequested);
    m_help->setObjectName(QStringLiteral("helpButton"));
    connect(m_help, &QToolButton::clicked, this, &ProductPageHeader::helpRequested);

    m_tutorial->setObjectName(QStringLiteral("showTutorialButton"));
    // The property tags this button as the help-button target of the guided tour.
    m_tutorial->setProperty(kTutorialTargetProperty, TutorialTargets::helpButtonKey.toString());
    m_tutorial->setAutoRaise(true);
    m_tutorial->setCursor(Qt::PointingHandCursor);
    m_tutorial->setIcon(IconProvider::icon(u"help_outline", colors.onSurfaceVariant));
    m_tutorial->setIconSize(QSize(kActionIconSize, kActionIconSize));
    nameAfterToolTip(m_tutorial);
    connect(m_tutorial, &QToolButton::clicked, this, &ProductPageHeader::tutorialRequested);
    layout->addWidget(m_tutorial);

    // Must run after every labelled widget and action exists, because it writes to all of them.
    retranslate();
    syncLanguage();
}

void ProductPageHeader::applyWindowWidth(int width)
{
    // The two parts hide independently, each below its own minimum width.
    m_languages->setVisible(width >= kLanguageSelectorMinWidth);
    m_userDetails->setVisible(width >= kUserDetailsMinWidth);
}

void ProductPageHeader::setUser(
    const std::optional<QString>& email, const std::optional<QString>& name, const std::optional<QString>& role)
{
    m_userEmail = email;
    // Without an e-mail the label shows User; the second line falls back from the name to the
    // role, then to user, so no name and role "admin" shows admin.
    m_email->setText(email ? *email : QStringLiteral("User"));
    m_name->setText(name ? *name : role ? *role : QStringLiteral("user"));
    // Lay the bar out now rather than a few posted layout requests later, so the new e-mail never
    // shows cut for a frame.
    m_userDetails->layout()->activate();
    m_userButton->layout()->activate();
    layout()->activate();
}

bool ProductPageHeader::eventFilter(QObject* watched, QEvent* event)
{
    // The whole avatar-and-name area opens the menu, below it.
    if (watched == m_userButton && event->type() == QEvent::MouseButtonRelease) {
        // The menu opens at the area's bottom-left corner mapped to screen coordinates; returning
        // true keeps the release from reaching the area.
        m_menu->popup(m_userButton->mapToGlobal(QPoint(0, m_userButton->height())));
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void ProductPageHeader::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // Texts and the checked segment are rebuilt for the new language.
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        syncLanguage();
    }
}

void ProductPageHeader::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_title->setText(l10n.translate(u"app_name"));
    m_logout->setText(l10n.translate(u"logout"));
    m_feedback->setToolTip(l10n.tooltipSendFeedback());
    m_help->setToolTip(l10n.helpSupport());
    m_settings->setText(l10n.translate(u"settings"));
    m_tutorial->setToolTip(l10n.translate(u"tooltip_show_tutorial"));
    m_userMenuArrow->setToolTip(l10n.menuOpenAccount());
}

void ProductPageHeader::syncLanguage()
{
    // The segment whose code equals the current language is checked and the rest are unchecked.
    const QString current = AppLocalizations::of().languageCode();
    for (QAbstractButton* button : m_languageGroup->buttons()) {
        button->setChecked(button->property("languageCode").toString() == current);
    }
}

} // namespace quiverly
