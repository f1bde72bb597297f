#include "gui/settings/theme_picker_dialog.h"

#include "gui/common/popup_dialog.h"
#include "gui/common/style_sheet.h"
#include "gui/common/themed_icon.h"
#include "gui/settings/theme_swatch.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kPadding = 24;
constexpr int kTitleIconSize = 26;
constexpr int kRowMinHeight = 60;
} // namespace

QColor ThemePickerDialog::_getContrastColor(const QColor& color)
{
    return PopupDialog::labelColorFor(PopupDialog::relativeLuminance(color));
}

ThemePickerDialog::ThemePickerDialog(QWidget* context, ThemeProvider& theme)
    : OverlayDialog(context, true)
    , m_theme(theme)
    , m_title(new QLabel(this))
    , m_done(new QPushButton(this))
{
    setObjectName(QStringLiteral("themePickerDialog"));
    setPreferredWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, 16);
    layout->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new ThemedIcon(
        QStringLiteral("palette"), kTitleIconSize, [](const ThemeData& current) { return current.colorScheme.primary; },
        this));
    m_title->setObjectName(QStringLiteral("themePickerTitle"));
    m_title->setProperty("textStyle", QStringLiteral("titleLarge"));
    titleRow->addWidget(m_title, 1);
    layout->addLayout(titleRow);
    layout->addSpacing(8);

    for (const AppThemeTypeInfo& info : allAppThemeTypes()) {
        Row row;
        row.type = info.type;
        row.button = new QPushButton(this);
        row.button->setObjectName(QStringLiteral("themeRow_") + info.name);
        row.button->setCursor(Qt::PointingHandCursor);
        row.button->setMinimumHeight(kRowMinHeight);
        auto* line = new QHBoxLayout(row.button);
        line->setContentsMargins(8, 4, 8, 4);
        line->setSpacing(12);
        row.swatch = new ThemeSwatch(QColor::fromRgba(info.seed), row.button);
        line->addWidget(row.swatch);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        row.name = new QLabel(row.button);
        row.name->setObjectName(QStringLiteral("themeName"));
        row.description = new QLabel(row.button);
        row.description->setObjectName(QStringLiteral("themeDescription"));
        texts->addWidget(row.name);
        texts->addWidget(row.description);
        line->addLayout(texts, 1);
        for (QWidget* child : row.button->findChildren<QWidget*>()) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        const AppThemeType type = info.type;
        connect(row.button, &QPushButton::clicked, this, [this, type] { m_theme.setTheme(type); });
        layout->addWidget(row.button);
        m_rows.append(row);
    }

    m_done->setObjectName(QStringLiteral("themePickerDoneButton"));
    m_done->setProperty("variant", QStringLiteral("text"));
    connect(m_done, &QPushButton::clicked, this, &OverlayDialog::dismiss);
    layout->addSpacing(8);
    layout->addWidget(m_done, 0, Qt::AlignRight);

    connect(&m_theme, &ThemeProvider::changed, this, &ThemePickerDialog::refresh);
    retranslate();
    refresh();
}

void ThemePickerDialog::refresh()
{
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    for (const Row& row : std::as_const(m_rows)) {
        const bool selected = row.type == m_theme.themeType();
        row.button->setProperty("selected", selected);
        row.button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px; }"
                           "QPushButton:hover, QPushButton:focus { background: %2; }")
                .arg(selected ? StyleSheet::css(colors.secondaryContainer) : QStringLiteral("transparent"),
                    StyleSheet::css(selected ? colors.secondaryContainer : colors.surfaceContainerHigh)));
        row.swatch->setSelected(selected);
        row.name->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: %2; background: transparent;")
                                    .arg(StyleSheet::css(colors.onSurface))
                                    .arg(selected ? 700 : 400));
        row.description->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;")
                                           .arg(StyleSheet::css(colors.onSurfaceVariant)));
    }
}

void ThemePickerDialog::changeEvent(QEvent* event)
{
    OverlayDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void ThemePickerDialog::retranslate()
{
    const AppLocalizations l10n = AppLocalizations::of();
    m_title->setText(l10n.translate(u"choose_theme"));
    m_done->setText(l10n.translate(u"done"));
    for (const Row& row : std::as_const(m_rows)) {
        const QString name = appThemeTypeName(row.type);
        row.name->setText(l10n.themeName(name));
        row.description->setText(l10n.themeDescription(name));
        // The row is a button without text of its own: screen readers read the theme's name.
        row.button->setAccessibleName(row.name->text());
        row.button->setAccessibleDescription(row.description->text());
    }
}

} // namespace quiverly
