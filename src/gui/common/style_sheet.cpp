/*
 * Turns theme data into Qt styling: a QPalette for widgets that read palette colours, and one long
 * stylesheet whose rules select widgets by class and by dynamic properties such as variant, role,
 * textStyle, error and selected. Every colour goes through css(). Rules are appended in order, and
 * among rules of equal specificity the later one wins, so the base QPushButton rules come before
 * the variant rules that override them. A widget whose selecting property changes after it was
 * styled needs repolish() to pick up the matching rule.
 */
#include "gui/common/style_sheet.h"

#include <QStyle>
#include <QWidget>

namespace quiverly
{

namespace
{

using namespace ThemeMetrics;

QString px(int value)
{
    // For example, 12 gives "12px".
    return QString::number(value) + QStringLiteral("px");
}

QString textStyleRule(const QString& name, const TextStyle& style)
{
    // Selects labels by their textStyle property, so a label takes a style through
    // setProperty("textStyle", name). The rule carries its own trailing newline, so generate()
    // appends it with += and not through add().
    return QStringLiteral("QLabel[textStyle=\"%1\"] { font-size: %2px; font-weight: %3; color: %4; }\n")
        .arg(name)
        .arg(style.size)
        .arg(style.weight)
        .arg(StyleSheet::css(style.color));
}

} // namespace

QString StyleSheet::css(const QColor& color)
{
    // Fully opaque colours become "#rrggbb" with the alpha left out. Any other colour is written
    // as rgba with an integer alpha from 0 to 255, so QColor(0, 0, 0, 128) gives "rgba(0, 0, 0,
    // 128)".
    if (color.alpha() == 255) {
        return color.name(QColor::HexRgb);
    }
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QFont StyleSheet::font(const TextStyle& style)
{
    QFont font;
    font.setPixelSize(style.size);
    // style.weight is used unchanged as a QFont::Weight. The same number is written as font-weight
    // in textStyleRule, so both must use one scale.
    font.setWeight(static_cast<QFont::Weight>(style.weight));
    // Absolute spacing adds style.letterSpacing pixels between letters rather than a percentage.
    font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    return font;
}

void StyleSheet::repolish(QWidget* widget)
{
    // Unpolishing and then polishing makes the style match the selectors again. This is needed
    // after a dynamic property such as variant or error changes, because a stylesheet is not
    // re-matched on property changes alone. update() then repaints the widget.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QPalette StyleSheet::palette(const ThemeData& theme)
{
    const ColorScheme& s = theme.colorScheme;
    const ComponentColors& c = theme.components;
    // One ink colour, the bodyMedium text colour, serves as window text, text and button text.
    const QColor ink = theme.textTheme.bodyMedium.color;
    QPalette p;
    p.setColor(QPalette::Window, theme.windowBackground);
    p.setColor(QPalette::WindowText, ink);
    p.setColor(QPalette::Base, s.surface);
    p.setColor(QPalette::AlternateBase, s.surfaceContainerLow);
    p.setColor(QPalette::Text, ink);
    p.setColor(QPalette::Button, s.surfaceContainer);
    p.setColor(QPalette::ButtonText, ink);
    p.setColor(QPalette::BrightText, s.onError);
    // Highlight is the primary colour. Spinner draws its arc in this role.
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::LinkVisited, s.tertiary);
    p.setColor(QPalette::ToolTipBase, s.inverseSurface);
    p.setColor(QPalette::ToolTipText, s.onInverseSurface);
    p.setColor(QPalette::PlaceholderText, c.inputHint);
    p.setColor(QPalette::Light, s.surfaceContainerLowest);
    p.setColor(QPalette::Midlight, s.surfaceContainerLow);
    p.setColor(QPalette::Mid, c.divider);
    p.setColor(QPalette::Dark, s.outline);
    p.setColor(QPalette::Shadow, s.shadow);
    // Disabled widgets share one text colour across the three text roles, and their highlight
    // takes the disabled button background.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, c.disabledButtonText);
    }
    p.setColor(QPalette::Disabled, QPalette::Button, c.disabledButtonBackground);
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.disabledButtonBackground);
    return p;
}

QString StyleSheet::generate(const ThemeData& theme)
{
    const ColorScheme& s = theme.colorScheme;
    const ComponentColors& c = theme.components;
    const TextTheme& t = theme.textTheme;
    QString sheet;
    // Reserving space only sets the starting capacity; the string still grows past 8192 characters
    // if the rules need it.
    sheet.reserve(8192);
    // Each rule added through add() is followed by exactly one newline.
    auto add = [&sheet](const QString& rule) { sheet += rule + QLatin1Char('\n'); };

    // #navigator matches the widget whose object name is navigator.
    add(QStringLiteral("QMainWindow, #navigator { background: %1; }").arg(css(theme.windowBackground)));
    add(QStringLiteral("QToolTip { background: %1; color: %2; border: none; border-radius: 4px; padding: 4px 8px; }")
            .arg(css(s.inverseSurface), css(s.onInverseSurface)));

    // Buttons: elevated is the default look of a push button.
    add(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3; padding: %4 %5; "
                       "font-size: %6; font-weight: 600; min-height: 20px; }")
            .arg(css(s.primary), css(c.elevatedButtonText), QStringLiteral("20px"), px(kButtonPaddingV),
                px(kButtonPaddingH), px(kButtonTextSize)));
    // lighter(108) and darker(108) change the brightness by a factor of 1.08 up or down.
    add(QStringLiteral("QPushButton:hover { background: %1; }").arg(css(s.primary.lighter(108))));
    add(QStringLiteral("QPushButton:pressed { background: %1; }").arg(css(s.primary.darker(108))));
    add(QStringLiteral("QPushButton:disabled { background: %1; color: %2; }")
            .arg(css(c.disabledButtonBackground), css(c.disabledButtonText)));
    add(QStringLiteral("QPushButton[variant=\"filled\"] { background: %1; color: %2; }")
            .arg(css(s.primary), css(s.onPrimary)));
    add(QStringLiteral("QPushButton[variant=\"tonal\"] { background: %1; color: %2; }")
            .arg(css(s.secondaryContainer), css(s.onSecondaryContainer)));
    // The danger variant uses the fixed error outcome colour with white text, whatever the theme.
    add(QStringLiteral("QPushButton[variant=\"danger\"] { background: %1; color: %2; }")
            .arg(css(OutcomeColors::error), css(QColor(Qt::white))));
    // A variant's colours outrank the plain states above (an attribute counts like a state), so
    // each coloured variant restates its hover, pressed and disabled looks.
    add(QStringLiteral("QPushButton[variant=\"filled\"]:hover { background: %1; }").arg(css(s.primary.lighter(108))));
    add(QStringLiteral("QPushButton[variant=\"filled\"]:pressed { background: %1; }").arg(css(s.primary.darker(108))));
    add(QStringLiteral("QPushButton[variant=\"tonal\"]:hover { background: %1; }")
            .arg(css(s.secondaryContainer.darker(104))));
    add(QStringLiteral("QPushButton[variant=\"danger\"]:hover { background: %1; }")
            .arg(css(OutcomeColors::error.lighter(108))));
    // One rule gives the disabled look to all three coloured variants.
    add(QStringLiteral("QPushButton[variant=\"filled\"]:disabled, QPushButton[variant=\"tonal\"]:disabled, "
                       "QPushButton[variant=\"danger\"]:disabled { background: %1; color: %2; }")
            .arg(css(c.disabledButtonBackground), css(c.disabledButtonText)));
    // The border takes 1 px on each side, so the padding is one less than the metric. An outlined
    // button therefore comes out the same size as a borderless one.
    add(QStringLiteral("QPushButton[variant=\"outlined\"] { background: transparent; color: %1; border: 1px solid %2; "
                       "padding: %3 %4; }")
            .arg(css(c.outlinedButtonText), css(c.outlinedButtonBorder), px(kButtonPaddingV - 1),
                px(kButtonPaddingH - 1)));
    // The three transparent variants share one hover background.
    add(QStringLiteral("QPushButton[variant=\"outlined\"]:hover, QPushButton[variant=\"text\"]:hover, "
                       "QPushButton[variant=\"icon\"]:hover { background: %1; }")
            .arg(css(s.surfaceContainer)));
    add(QStringLiteral("QPushButton[variant=\"text\"] { background: transparent; color: %1; padding: %2 %3; }")
            .arg(css(s.primary), px(kTextButtonPaddingV), px(kTextButtonPaddingH)));
    add(QStringLiteral("QPushButton[variant=\"outlined\"]:disabled, QPushButton[variant=\"text\"]:disabled, "
                       "QPushButton[variant=\"icon\"]:disabled { background: transparent; color: %1; }")
            .arg(css(c.disabledButtonText)));
    // min-height: 0 undoes the base rule's 20 px minimum, so an icon button is sized by its icon
    // plus 8 px of padding. The 20 px radius rounds it.
    add(QStringLiteral("QPushButton[variant=\"icon\"] { background: transparent; color: %1; border-radius: %2; "
                       "padding: 8px; min-height: 0; }")
            .arg(css(c.topBarIcon), px(20)));
    add(QStringLiteral("QPushButton[variant=\"segment\"] { background: transparent; color: %1; border: 1px solid %2; "
                       "border-radius: %3; padding: 6px 14px; }")
            .arg(css(c.segmentUnselectedText), css(c.segmentBorder), px(16)));
    // The checked look applies only to checkable buttons, for example a segment that has been
    // selected.
    add(QStringLiteral("QPushButton[variant=\"segment\"]:checked { background: %1; color: %2; }")
            .arg(css(c.segmentSelectedBackground), css(c.segmentSelectedText)));

    // Text fields.
    const QString fieldPadding = QStringLiteral("%1 %2").arg(px(kInputPaddingV - 1), px(kInputPaddingH - 1));
    // Fields draw a 1 px border and use padding one less than the metric.
    add(QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit, QComboBox { background: %1; color: %2; "
                       "border: 1px solid %3; border-radius: %4; padding: %5; font-size: 14px; "
                       "selection-background-color: %6; selection-color: %7; }")
            .arg(css(c.inputFill), css(t.bodyLarge.color), css(c.inputBorder), px(kInputRadius), fieldPadding,
                css(s.primary), css(s.onPrimary)));
    // On focus the border grows to 2 px and the padding shrinks by 2, so the field keeps its outer
    // size and its text does not move.
    add(QStringLiteral(
        "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus { border: 2px solid %1; "
        "padding: %2 %3; }")
            .arg(css(c.inputFocusedBorder), px(kInputPaddingV - 2), px(kInputPaddingH - 2)));
    // An error rule has the same specificity as the focus rule and comes later. A focused field in
    // error therefore keeps the 2 px width but takes the error colour.
    add(QStringLiteral("QLineEdit[error=\"true\"], QTextEdit[error=\"true\"], QPlainTextEdit[error=\"true\"], "
                       "QComboBox[error=\"true\"] { border-color: %1; }")
            .arg(css(c.inputErrorBorder)));
    add(QStringLiteral(
        "QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QComboBox:disabled { color: %1; }")
            .arg(css(c.disabledButtonText)));
    add(QStringLiteral("QComboBox::drop-down { border: none; width: 28px; }"));
    // The combo box's drop-down list. A selected item keeps the normal text colour (%2 is used
    // twice) and changes only its background.
    add(QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; border: 1px solid %3; "
                       "selection-background-color: %4; selection-color: %2; outline: none; }")
            .arg(css(c.dialogBackground), css(t.bodyMedium.color), css(c.divider), css(s.surfaceContainer)));

    // Surfaces.
    add(QStringLiteral("QFrame[variant=\"card\"] { background: %1; border: 1px solid %2; border-radius: %3; }")
            .arg(css(c.cardBackground), css(c.cardBorder), px(kCardRadius)));
    add(QStringLiteral("QFrame[variant=\"chip\"] { background: %1; border: 1px solid %2; border-radius: %3; }")
            .arg(css(c.chipBackground), css(c.chipBorder), px(kChipRadius)));
    // Labels inside a chip get a transparent background and no border, so they blend into the chip
    // frame.
    add(QStringLiteral("QFrame[variant=\"chip\"] QLabel { color: %1; font-size: %2; font-weight: 500; "
                       "background: transparent; border: none; }")
            .arg(css(c.chipLabel), px(kChipTextSize)));
    // The two attribute selectors together match only a selected chip, whose border turns to the
    // primary colour.
    add(QStringLiteral("QFrame[variant=\"chip\"][selected=\"true\"] { border: 1px solid %1; }").arg(css(s.primary)));
    // Equal minimum and maximum heights pin a divider to exactly 1 px.
    add(QStringLiteral(
        "QFrame[variant=\"divider\"] { background: %1; border: none; min-height: 1px; max-height: 1px; }")
            .arg(css(c.divider)));
    add(QStringLiteral("QFrame[variant=\"topBar\"] { background: %1; border: none; border-bottom: 1px solid %2; }")
            .arg(css(c.topBarBackground), css(c.divider)));
    // Matches the title label that PageTopBar gives the role title, inside a frame whose variant
    // is topBar.
    add(QStringLiteral(
        "QFrame[variant=\"topBar\"] QLabel[role=\"title\"] { color: %1; font-size: %2; font-weight: 600; }")
            .arg(css(c.topBarTitle), px(kTopBarTitleSize)));
    add(QStringLiteral("QFrame[variant=\"sheet\"] { background: %1; border-top-left-radius: %2; "
                       "border-top-right-radius: %2; }")
            .arg(css(c.bottomSheetBackground), px(kDialogRadius)));
    // Matches frames with the overlayDialog property set to true.
    add(QStringLiteral("QFrame[overlayDialog=\"true\"] { background: %1; border: none; border-radius: %2; }")
            .arg(css(c.dialogBackground), px(kDialogRadius)));
    // The extra attribute makes this rule more specific, so it removes the background that the
    // rule above sets.
    add(QStringLiteral("QFrame[overlayDialog=\"true\"][transparent=\"true\"] { background: transparent; }"));
    // Scroll areas and the content widget inside their viewport become transparent, so scrolled
    // content shows the surface behind it.
    add(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; border: none; }"));

    // Tabs, menus, progress, check boxes, scroll bars.
    add(QStringLiteral("QTabWidget::pane { border: none; }"));
    // An unselected tab keeps a transparent bottom border of the indicator's thickness. Selecting
    // it only recolours that border, so the tab text never shifts.
    add(QStringLiteral("QTabBar::tab { background: transparent; color: %1; font-size: 14px; font-weight: 500; "
                       "padding: 10px 16px; border: none; border-bottom: %2 solid transparent; }")
            .arg(css(c.tabUnselected), px(kTabIndicatorThickness)));
    // %1 colours both the selected tab's text and its indicator.
    add(QStringLiteral("QTabBar::tab:selected { color: %1; font-weight: 600; border-bottom: %2 solid %1; }")
            .arg(css(c.tabSelected), px(kTabIndicatorThickness)));
    add(QStringLiteral("QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 6px; }")
            .arg(css(c.dialogBackground), css(t.bodyMedium.color), css(c.divider)));
    add(QStringLiteral("QMenu::item { padding: 8px 16px; border-radius: %1; }").arg(px(kListRowRadius)));
    add(QStringLiteral("QMenu::item:selected { background: %1; }").arg(css(s.surfaceContainer)));
    add(QStringLiteral("QMenu::separator { height: 1px; background: %1; margin: 4px 8px; }").arg(css(c.divider)));
    // The maximum height keeps the progress bar a thin 4 px line.
    add(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; max-height: 4px; "
                       "text-align: center; }")
            .arg(css(c.progressTrack)));
    add(QStringLiteral("QProgressBar::chunk { background: %1; border-radius: 2px; }").arg(css(s.primary)));
    add(QStringLiteral("QCheckBox, QRadioButton { color: %1; spacing: 8px; }").arg(css(t.bodyMedium.color)));
    add(QStringLiteral("QListView, QListWidget, QTreeView, QTableView { background: %1; color: %2; border: none; "
                       "outline: none; }")
            .arg(css(s.surface), css(t.bodyMedium.color)));
    add(QStringLiteral("QListView::item, QListWidget::item { border-radius: %1; padding: %2 %3; }")
            .arg(px(kListRowRadius), px(kListRowPaddingV), px(kListRowPaddingH)));
    add(QStringLiteral("QListView::item:selected, QListWidget::item:selected { background: %1; color: %2; }")
            .arg(css(s.secondaryContainer), css(s.onSecondaryContainer)));
    add(QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"));
    add(QStringLiteral("QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }"));
    add(QStringLiteral("QScrollBar::handle { background: %1; border-radius: 4px; margin: 2px; min-height: 24px; "
                       "min-width: 24px; }")
            .arg(css(c.outlinedButtonBorder)));
    // Arrow buttons and page areas collapse to nothing, so a scroll bar shows only its handle on a
    // transparent track.
    add(QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line, QScrollBar::add-page, QScrollBar::sub-page "
                       "{ background: none; border: none; width: 0; height: 0; }"));

    // Text styles.
    sheet += textStyleRule(QStringLiteral("displayLarge"), t.displayLarge);
    // Each of the fifteen text styles gets a rule. A label whose textStyle names none of them gets
    // no text style rule from this sheet.
    sheet += textStyleRule(QStringLiteral("displayMedium"), t.displayMedium);
    sheet += textStyleRule(QStringLiteral("displaySmall"), t.displaySmall);
    sheet += textStyleRule(QStringLiteral("headlineLarge"), t.headlineLarge);
    sheet += textStyleRule(QStringLiteral("headlineMedium"), t.headlineMedium);
    sheet += textStyleRule(QStringLiteral("headlineSmall"), t.headlineSmall);
    sheet += textStyleRule(QStringLiteral("titleLarge"), t.titleLarge);
    sheet += textStyleRule(QStringLiteral("titleMedium"), t.titleMedium);
    sheet += textStyleRule(QStringLiteral("titleSmall"), t.titleSmall);
    sheet += textStyleRule(QStringLiteral("bodyLarge"), t.bodyLarge);
    sheet += textStyleRule(QStringLiteral("bodyMedium"), t.bodyMedium);
    sheet += textStyleRule(QStringLiteral("bodySmall"), t.bodySmall);
    sheet += textStyleRule(QStringLiteral("labelLarge"), t.labelLarge);
    sheet += textStyleRule(QStringLiteral("labelMedium"), t.labelMedium);
    sheet += textStyleRule(QStringLiteral("labelSmall"), t.labelSmall);
    return sheet;
}

} // namespace quiverly
