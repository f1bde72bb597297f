/*
 * Builds the theme picker: a title row, a scrolling list of rows and a "Done" button. The first
 * row follows the desktop and the others are the app's theme types, each made of a swatch, a name
 * and a description. Clicking a row changes the provider at once. The provider's changed signal
 * then calls refresh, which restyles every row from the provider's current state, so a selection
 * made anywhere shows up here. retranslate fills the texts and the rows' accessible names.
 */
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
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{
constexpr int kPadding = 24;
constexpr int kTitleIconSize = 26;
constexpr int kRowMinHeight = 60;
// The list area never shrinks below 2 × 60 = 120 pixels of rows.
constexpr int kRowsAlwaysShown = 2;

// Asks for the whole list's height, so that the dialog is as tall as its rows where the window
// allows; lower, it gives up height down to a few rows and scrolls.
class RowsArea final : public QScrollArea
{
public:
    explicit RowsArea(QWidget* parent)
        : QScrollArea(parent)
    {
        setObjectName(QStringLiteral("themePickerRows"));
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }

    // The width adds the scroll bar's width so the rows keep their full width when the bar
    // appears. The height asks for the whole list, so the dialog only scrolls when it cannot get
    // that height.
    QSize sizeHint() const override
    {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return {content.width() + verticalScrollBar()->sizeHint().width(), content.height()};
    }
    QSize minimumSizeHint() const override
    {
        // Keeps the base width but raises the minimum height to kRowsAlwaysShown rows.
        return {QScrollArea::minimumSizeHint().width(), kRowsAlwaysShown * kRowMinHeight};
    }
};

} // namespace

// Takes the mark colour from PopupDialog's rule applied to the colour's relative luminance.
// ThemeSwatch uses it for its check mark.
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

    auto* area = new RowsArea(this);
    auto* rows = new QWidget(area);
    rows->setObjectName(QStringLiteral("themePickerRowList"));
    // The row list is translucent and the viewport does not fill its background, so the dialog's
    // own background shows behind the rows.
    rows->setAttribute(Qt::WA_TranslucentBackground);
    area->viewport()->setAutoFillBackground(false);
    auto* rowLayout = new QVBoxLayout(rows);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(2);
    // "System" first: the desktop's light or dark, shown with the dark theme's colour.
    AppThemeTypeInfo systemInfo = appThemeTypeInfo(AppThemeType::midnight);
    systemInfo.name = ThemeProvider::kSystemChoice.toString();
    // The flag marks the system row. It is put first, so it is always the top row.
    QList<std::pair<AppThemeTypeInfo, bool>> choices{{systemInfo, true}};
    for (const AppThemeTypeInfo& info : allAppThemeTypes()) {
        choices.append({info, false});
    }
    for (const auto& [info, system] : std::as_const(choices)) {
        Row row;
        row.type = info.type;
        row.system = system;
        row.button = new QPushButton(rows);
        row.button->setObjectName(QStringLiteral("themeRow_") + info.name);
        row.button->setCursor(Qt::PointingHandCursor);
        row.button->setMinimumHeight(kRowMinHeight);
        auto* line = new QHBoxLayout(row.button);
        line->setContentsMargins(8, 4, 8, 4);
        line->setSpacing(12);
        // The seed is read as an ARGB value, so its alpha is kept.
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
        // As in the settings entries, the children pass the mouse through so the whole row acts as
        // one button. This runs after all of the row's children exist.
        for (QWidget* child : row.button->findChildren<QWidget*>()) {
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        const AppThemeType type = info.type;
        if (system) {
            // No row dismisses the picker. The change reaches refresh through
            // ThemeProvider::changed.
            connect(row.button, &QPushButton::clicked, this, [this] { m_theme.followSystem(); });
        } else {
            connect(row.button, &QPushButton::clicked, this, [this, type] { m_theme.setTheme(type); });
        }
        rowLayout->addWidget(row.button);
        m_rows.append(row);
    }
    // The list is handed to the area only after it is filled, so RowsArea::sizeHint measures every
    // row. The area gets stretch 1, so it takes any extra height.
    area->setWidget(rows);
    layout->addWidget(area, 1);

    m_done->setObjectName(QStringLiteral("themePickerDoneButton"));
    m_done->setProperty("variant", QStringLiteral("text"));
    connect(m_done, &QPushButton::clicked, this, &OverlayDialog::dismiss);
    layout->addSpacing(8);
    layout->addWidget(m_done, 0, Qt::AlignRight);

    // Any change made through the provider, including one made outside this dialog, restyles the
    // rows.
    connect(&m_theme, &ThemeProvider::changed, this, &ThemePickerDialog::refresh);
    retranslate();
    refresh();
}

void ThemePickerDialog::refresh()
{
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    for (const Row& row : std::as_const(m_rows)) {
        // Following the desktop marks only the system row. An explicit choice, for example
        // midnight, marks the midnight row and leaves the system row unmarked, even if the
        // desktop's theme looks the same.
        const bool selected
            = row.system ? m_theme.followsSystem() : !m_theme.followsSystem() && row.type == m_theme.themeType();
        row.button->setProperty("selected", selected);
        // A selected row keeps secondaryContainer both at rest and on hover or focus. Other rows
        // are transparent until hovered or focused, then surfaceContainerHigh.
        row.button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: none; border-radius: 8px; }"
                           "QPushButton:hover, QPushButton:focus { background: %2; }")
                .arg(selected ? StyleSheet::css(colors.secondaryContainer) : QStringLiteral("transparent"),
                    StyleSheet::css(selected ? colors.secondaryContainer : colors.surfaceContainerHigh)));
        row.swatch->setSelected(selected);
        // The selected row's name is bold (700), the others regular (400).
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
        // The same name is the localisation key for both the title and the description. For the
        // system row it is kSystemChoice.
        const QString name = row.system ? ThemeProvider::kSystemChoice.toString() : appThemeTypeName(row.type);
        row.name->setText(l10n.themeName(name));
        row.description->setText(l10n.themeDescription(name));
        // The row is a button without text of its own: screen readers read the theme's name.
        row.button->setAccessibleName(row.name->text());
        row.button->setAccessibleDescription(row.description->text());
    }
}

} // namespace quiverly
