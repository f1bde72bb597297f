/*
 * Builds the settings overlay: a title row, three clickable entries (theme, consent, about) and a
 * close button. Each entry is a button that carries its own icon and label layout; clicking one
 * closes the dialog with that entry's result string, which the caller reads. retranslate fills
 * every text and the accessible names, and restyle sets the colours. Both run at construction and
 * again whenever the theme provider reports a change; only retranslate also runs on a language
 * change.
 */
#include "gui/settings/settings_dialog.h"

#include "gui/common/style_sheet.h"
#include "gui/common/themed_icon.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kPadding = 24;
constexpr int kTitleIconSize = 26;
constexpr int kEntryIconSize = 24;
constexpr int kEntryMinHeight = 56;
} // namespace

SettingsDialog::SettingsDialog(QWidget* context, ThemeProvider* theme, QString versionLabel)
    : OverlayDialog(context, true)
    , m_theme(theme)
    , m_versionLabel(std::move(versionLabel))
    , m_title(new QLabel(this))
    , m_close(new QPushButton(this))
{
    setObjectName(QStringLiteral("settingsDialog"));
    setPreferredWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, 16);
    layout->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    // ThemedIcon takes a function from the theme data to its colour rather than a fixed colour:
    // primary for the title icon here, onSurfaceVariant for the entries' icons.
    titleRow->addWidget(new ThemedIcon(
        QStringLiteral("settings"), kTitleIconSize,
        [](const ThemeData& current) { return current.colorScheme.primary; }, this));
    m_title->setObjectName(QStringLiteral("settingsTitle"));
    m_title->setProperty("textStyle", QStringLiteral("titleLarge"));
    titleRow->addWidget(m_title, 1);
    layout->addLayout(titleRow);
    layout->addSpacing(8);

    // addEntry appends to the dialog's layout, so the call order fixes the entries from top to
    // bottom. The subtitle's object name is set here because addEntry names only the button.
    m_themeEntry = addEntry(QStringLiteral("settingsThemeEntry"), QStringLiteral("palette"), kTheme, true);
    m_themeEntry.subtitle->setObjectName(QStringLiteral("settingsThemeName"));
    // The consent entry gets no subtitle, so its subtitle pointer stays null; retranslate and
    // restyle both test for that before using it.
    m_consentEntry = addEntry(QStringLiteral("settingsConsentEntry"), QStringLiteral("privacy_tip"), kConsent, false);
    m_aboutEntry = addEntry(QStringLiteral("settingsAboutEntry"), QStringLiteral("info"), kAbout, true);
    m_aboutEntry.subtitle->setObjectName(QStringLiteral("settingsVersion"));

    m_close->setObjectName(QStringLiteral("settingsCloseButton"));
    m_close->setProperty("variant", QStringLiteral("text"));
    connect(m_close, &QPushButton::clicked, this, &OverlayDialog::dismiss);
    layout->addSpacing(8);
    layout->addWidget(m_close, 0, Qt::AlignRight);

    // With a null provider nothing is connected: the theme entry then names kDefaultAppThemeType
    // and never changes while the dialog is open.
    if (m_theme) {
        connect(m_theme, &ThemeProvider::changed, this, [this] {
            retranslate();
            restyle();
        });
    }
    // Runs once before the dialog is shown, so that every label has its text and colour from the
    // start.
    retranslate();
    restyle();
}

// Creates one entry as a button that contains its own layout: a leading icon, a title, an optional
// subtitle and a trailing chevron. The returned struct holds raw pointers to widgets the button
// owns, and the subtitle pointer is null when withSubtitle is false.
SettingsDialog::Entry SettingsDialog::addEntry(
    const QString& name, const QString& icon, const QString& result, bool withSubtitle)
{
    Entry entry;
    entry.button = new QPushButton(this);
    entry.button->setObjectName(name);
    entry.button->setCursor(Qt::PointingHandCursor);
    entry.button->setMinimumHeight(kEntryMinHeight);
    auto* row = new QHBoxLayout(entry.button);
    row->setContentsMargins(12, 6, 8, 6);
    row->setSpacing(16);
    auto* leading = new ThemedIcon(
        icon, kEntryIconSize, [](const ThemeData& current) { return current.colorScheme.onSurfaceVariant; },
        entry.button);
    row->addWidget(leading);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    entry.title = new QLabel(entry.button);
    entry.title->setProperty("textStyle", QStringLiteral("bodyLarge"));
    texts->addWidget(entry.title);
    if (withSubtitle) {
        entry.subtitle = new QLabel(entry.button);
        entry.subtitle->setProperty("textStyle", QStringLiteral("bodyMedium"));
        texts->addWidget(entry.subtitle);
    }
    row->addLayout(texts, 1);
    row->addWidget(new ThemedIcon(
        QStringLiteral("chevron_right"), kEntryIconSize,
        [](const ThemeData& current) { return current.colorScheme.onSurfaceVariant; }, entry.button));
    // The child widgets ignore the mouse so that clicks and hovering over an icon or a label reach
    // the button. The loop only covers children that exist at this point.
    for (QWidget* child : entry.button->findChildren<QWidget*>()) {
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // `result` is captured by value. done closes the dialog with that string as its result, which
    // SettingsFlow compares with kTheme, kConsent and kAbout.
    connect(entry.button, &QPushButton::clicked, this, [this, result] { done(result); });
    // layout() is the vertical layout made in the constructor, so each entry lands below the title
    // row and above the close button, which is added afterwards.
    layout()->addWidget(entry.button);
    return entry;
}

void SettingsDialog::changeEvent(QEvent* event)
{
    OverlayDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void SettingsDialog::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_title->setText(l10n.translate(u"settings"));
    m_themeEntry.title->setText(l10n.translate(u"theme"));
    // Without a provider the default theme type is named, so the subtitle is never left empty.
    const AppThemeType type = m_theme ? m_theme->themeType() : kDefaultAppThemeType;
    m_themeEntry.subtitle->setText(l10n.themeName(appThemeTypeName(type)));
    m_consentEntry.title->setText(l10n.translate(u"manage_consent"));
    m_aboutEntry.title->setText(l10n.translate(u"about"));
    m_aboutEntry.subtitle->setText(m_versionLabel);
    m_close->setText(l10n.translate(u"close"));
    // The entries show their texts in labels inside the button: the button is named after them.
    for (const Entry* entry : {&m_themeEntry, &m_consentEntry, &m_aboutEntry}) {
        entry->button->setAccessibleName(entry->title->text());
        // An entry without a subtitle gets an empty accessible description.
        entry->button->setAccessibleDescription(entry->subtitle ? entry->subtitle->text() : QString());
    }
}

void SettingsDialog::restyle()
{
    // The colours come from the static current theme, not from m_theme, so restyle also works when
    // no provider was passed.
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    // One style sheet per entry button: transparent until hovered or focused, and onSurface as the
    // colour of every label inside the button.
    const QString style = QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 8px; }"
                                         "QPushButton:hover, QPushButton:focus { background: %1; }"
                                         "QLabel { color: %2; background: transparent; }")
                              .arg(StyleSheet::css(colors.surfaceContainerHigh), StyleSheet::css(colors.onSurface));
    for (const Entry& entry : {m_themeEntry, m_consentEntry, m_aboutEntry}) {
        entry.button->setStyleSheet(style);
        if (entry.subtitle) {
            // The subtitle's own sheet overrides the button sheet's label colour with the dimmer
            // onSurfaceVariant.
            entry.subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(StyleSheet::css(colors.onSurfaceVariant)));
        }
    }
}

} // namespace quiverly
