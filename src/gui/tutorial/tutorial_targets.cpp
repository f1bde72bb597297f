/*
 * Builds the onboarding tour as a list of CoachMark steps. A fixed table of step plans is filtered
 * down to the steps whose target widget is currently mounted, and the kept steps are numbered
 * 1..n. Each mark holds closures: one finds its target widget, one chooses the panel's side, and
 * one builds the panel widget. These look up widgets and texts only when called, through a
 * QPointer to the page. Targets are found by matching a dynamic property anywhere in the page's
 * window. Panels come in three looks, normal, privacy warning and information, which differ in
 * colours, icon and button text.
 */
#include "gui/tutorial/tutorial_targets.h"

#include "gui/common/icon_provider.h"
#include "gui/common/popup_dialog.h"
#include "gui/common/style_sheet.h"
#include "l10n/app_localizations.h"
#include "theme/app_theme.h"
#include "theme/theme_provider.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quiverly
{

namespace
{

constexpr int kPanelPadding = 16;
constexpr int kPanelSpacing = 10;
constexpr int kPanelRadius = 12;
constexpr int kTitleIconSize = 20;
constexpr int kProgressHeight = 4;
// The corner radius used for rounded-rectangle highlights; circles get 0 instead.
constexpr qreal kHighlightRadius = 12;
// The warning and information panels are tinted with the outcome colours: a pale background made
// of this much of the colour over white, and darker shades for their texts.
constexpr qreal kPaleTint = 0.08;
// These are QColor::darker factors: 130 divides the brightness by 1.3, and 300 leaves a third of
// it.
constexpr int kWarningTextDarker = 130;
constexpr int kInfoTitleDarker = 170;
constexpr int kInfoTextDarker = 300;

using Side = CoachMark::PanelSide;
using Kind = TutorialTargets::PanelKind;

// Every colour of one panel look. accent fills the badge, the progress chunk and the button,
// accentInk is drawn on the accent, and track is the progress bar's background.
struct PanelLook {
    QColor background, border, title, text, accent, accentInk, track;
    QString icon; // before the title, none when empty
};

// Mixes white towards `color` by `amount` in each channel. With 0.08, a channel of 0 becomes 1 +
// (0 − 1) × 0.08 = 0.92, and a channel of 1 stays 1.
QColor tint(const QColor& color, qreal amount)
{
    const QColor white(Qt::white);
    return QColor::fromRgbF(white.redF() + (color.redF() - white.redF()) * amount,
        white.greenF() + (color.greenF() - white.greenF()) * amount,
        white.blueF() + (color.blueF() - white.blueF()) * amount);
}

QColor inkOn(const QColor& background)
{
    return PopupDialog::labelColorFor(PopupDialog::relativeLuminance(background));
}

// Picks the colours for a kind. The normal look follows the current colour scheme, and the other
// two are built from the fixed outcome colours. The result is read at the moment the panel is
// built.
PanelLook lookOf(Kind kind)
{
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    PanelLook look;
    switch (kind) {
    case Kind::normal:
        look = {colors.surface, colors.outlineVariant, colors.onSurface, colors.onSurfaceVariant, colors.primary,
            colors.onPrimary, colors.surfaceContainerHighest, QString()};
        break;
    case Kind::privacyWarning: {
        const QColor red = OutcomeColors::error;
        look = {tint(red, kPaleTint), red, red.darker(kWarningTextDarker), red.darker(kWarningTextDarker), red,
            inkOn(red), tint(red, 3 * kPaleTint), QStringLiteral("warning")};
        break;
    }
    case Kind::information: {
        const QColor amber = OutcomeColors::warning;
        look = {tint(amber, kPaleTint), amber, amber.darker(kInfoTitleDarker), amber.darker(kInfoTextDarker), amber,
            inkOn(amber), tint(amber, 3 * kPaleTint), QStringLiteral("lightbulb")};
        break;
    }
    }
    return look;
}

// Builds one panel: an optional icon, a title, an "n/total" badge, a progress bar, the text, and a
// button that calls `next`. The panel is a styled QFrame whose minimum and maximum widths come
// from CoachMarkOverlay.
QWidget* buildPanel(QWidget* parent, Kind kind, const QString& title, const QString& text, int number, int total,
    const QString& buttonText, std::function<void()> next)
{
    const PanelLook look = lookOf(kind);
    const auto css = [](const QColor& color) { return StyleSheet::css(color); };
    auto* panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("coachMarkPanel"));
    panel->setProperty("panelKind", int(kind));
    panel->setMinimumWidth(CoachMarkOverlay::kPanelMinWidth);
    panel->setMaximumWidth(CoachMarkOverlay::kPanelMaxWidth);
    // The chained arg calls fill the placeholders in order. The first call fills %1 and %2, the
    // radius goes into %3, and the last call fills %4 to %8 with text, title, accentInk, accent
    // and track. %7 appears three times and %6 twice.
    panel->setStyleSheet(
        QStringLiteral(
            "QFrame#coachMarkPanel { background: %1; border: 1px solid %2; border-radius: %3px; }"
            "QFrame#coachMarkPanel QLabel { background: transparent; border: none; color: %4; }"
            "QLabel#tutorialPanelTitle { color: %5; font-size: 16px; font-weight: 600; }"
            "QLabel#tutorialPanelBadge { color: %6; background: %7; border-radius: 9px; padding: 1px 8px; "
            "font-size: 11px; font-weight: 600; }"
            "QProgressBar#tutorialPanelProgress { background: %8; border: none; border-radius: 2px; }"
            "QProgressBar#tutorialPanelProgress::chunk { background: %7; border-radius: 2px; }"
            "QPushButton#tutorialPanelButton { background: %7; color: %6; border: none; border-radius: 18px; "
            "padding: 8px 20px; font-weight: 600; }")
            .arg(css(look.background), css(look.border))
            .arg(kPanelRadius)
            .arg(css(look.text), css(look.title), css(look.accentInk), css(look.accent), css(look.track)));

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
    layout->setSpacing(kPanelSpacing);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    // Only the warning and information looks have an icon, and it is drawn in the title colour.
    if (!look.icon.isEmpty()) {
        auto* icon = new QLabel(panel);
        icon->setObjectName(QStringLiteral("tutorialPanelIcon"));
        icon->setProperty("iconName", look.icon);
        icon->setPixmap(IconProvider::pixmap(look.icon, look.title, kTitleIconSize, panel->devicePixelRatioF()));
        header->addWidget(icon, 0, Qt::AlignTop);
    }
    auto* titleLabel = new QLabel(title, panel);
    titleLabel->setObjectName(QStringLiteral("tutorialPanelTitle"));
    titleLabel->setWordWrap(true);
    header->addWidget(titleLabel, 1);
    // For example, step 3 of 9 shows "3/9", and the progress bar below fills 3 of its 9 units.
    auto* badge = new QLabel(QStringLiteral("%1/%2").arg(number).arg(total), panel);
    badge->setObjectName(QStringLiteral("tutorialPanelBadge"));
    header->addWidget(badge, 0, Qt::AlignTop);
    layout->addLayout(header);

    auto* progress = new QProgressBar(panel);
    progress->setObjectName(QStringLiteral("tutorialPanelProgress"));
    progress->setRange(0, total);
    progress->setValue(number);
    progress->setTextVisible(false);
    progress->setFixedHeight(kProgressHeight);
    layout->addWidget(progress);

    auto* textLabel = new QLabel(text, panel);
    textLabel->setObjectName(QStringLiteral("tutorialPanelText"));
    textLabel->setWordWrap(true);
    layout->addWidget(textLabel);

    auto* button = new QPushButton(buttonText, panel);
    button->setObjectName(QStringLiteral("tutorialPanelButton"));
    button->setCursor(Qt::PointingHandCursor);
    // `next` is moved into the lambda. With the panel as the connection's context, the connection
    // ends when the panel is destroyed.
    QObject::connect(button, &QPushButton::clicked, panel, [next = std::move(next)] { next(); });
    layout->addWidget(button, 0, Qt::AlignRight);
    return panel;
}

// One planned step of the tour. The table order is the tour order.
struct StepPlan {
    const char* identifier;
    QStringView key; // empty: a spot at the window centre
    CoachMark::Shape shape;
    // centred and alwaysLeft fix the panel's side. computed chooses it from where the target sits
    // each time it is asked.
    enum class Rule { centred, computed, alwaysLeft } rule;
    // Read only by the computed rule, and used while the target is not mounted.
    Side fallback;
    Kind kind;
    const char16_t* titleKey;
    const char16_t* textKey;
};

// Built once, on first use. Steps without a key are always kept by buildTargets.
const QList<StepPlan>& stepPlans()
{
    using Shape = CoachMark::Shape;
    using Rule = StepPlan::Rule;
    static const QList<StepPlan> plans = {
        {"welcome", {}, Shape::circle, Rule::centred, Side::centred, Kind::normal, u"tutorial_welcome_title",
            u"tutorial_welcome_desc"},
        {"clipboard_pause", TutorialTargets::clipboardPauseButtonKey, Shape::roundedRectangle, Rule::computed,
            Side::right, Kind::privacyWarning, u"tutorial_privacy_warning_title", u"tutorial_privacy_warning_desc"},
        {"clipboard_text", TutorialTargets::clipboardTextAreaKey, Shape::roundedRectangle, Rule::centred, Side::centred,
            Kind::normal, u"tutorial_clipboard_items_title", u"tutorial_clipboard_items_desc"},
        {"url_extraction", {}, Shape::circle, Rule::centred, Side::centred, Kind::information,
            u"tutorial_url_extraction_title", u"tutorial_url_extraction_desc"},
        {"product_list", TutorialTargets::productListKey, Shape::roundedRectangle, Rule::computed, Side::below,
            Kind::normal, u"tutorial_product_list_title", u"tutorial_product_list_desc"},
        {"add_product", TutorialTargets::addProductButtonKey, Shape::roundedRectangle, Rule::computed, Side::below,
            Kind::normal, u"tutorial_add_product_title", u"tutorial_add_product_desc"},
        {"form_fields", TutorialTargets::formFieldsAreaKey, Shape::roundedRectangle, Rule::centred, Side::centred,
            Kind::normal, u"tutorial_product_form_title", u"tutorial_product_form_desc"},
        {"save_button", TutorialTargets::saveButtonKey, Shape::roundedRectangle, Rule::alwaysLeft, Side::left,
            Kind::normal, u"tutorial_save_product_title", u"tutorial_save_product_desc"},
        {"save_all_button", TutorialTargets::saveAllButtonKey, Shape::roundedRectangle, Rule::computed, Side::above,
            Kind::normal, u"tutorial_save_all_title", u"tutorial_save_all_desc"},
        {"help_button", TutorialTargets::helpButtonKey, Shape::circle, Rule::computed, Side::below, Kind::normal,
            u"tutorial_help_title", u"tutorial_help_desc"},
    };
    return plans;
}

} // namespace

// Searches the whole window of `context`, not only its children, and returns the first visible
// widget whose tutorial property equals the key, in findChildren order. A null context or an empty
// key gives null.
QWidget* TutorialTargets::_findTarget(QStringView key, QWidget* context)
{
    if (!context || key.isEmpty()) {
        return nullptr;
    }
    const auto widgets = context->window()->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (widget->isVisible() && widget->property(kTutorialTargetProperty).toString() == key) {
            return widget;
        }
    }
    return nullptr;
}

bool TutorialTargets::_isKeyMounted(QStringView key, QWidget* context)
{
    const QWidget* target = _findTarget(key, context);
    // A visible widget with a zero size does not count as mounted.
    return target && !target->size().isEmpty();
}

// Sorts the target's horizontal centre into thirds of the window. In a 900-pixel window, a centre
// below 300 is left, a centre above 600 is right, and anything else is middle. A missing or empty
// target is middle.
TutorialTargets::PanelPosition TutorialTargets::_getPanelPosition(QStringView key, QWidget* context)
{
    QWidget* target = _findTarget(key, context);
    if (!target || target->size().isEmpty()) {
        return PanelPosition::middle;
    }
    QWidget* window = target->window();
    const qreal windowWidth = window->width();
    // The centre is taken in window coordinates, so the target's nesting does not matter.
    const qreal centre = target->mapTo(window, QPoint(0, 0)).x() + target->width() / 2.0;
    if (centre < windowWidth / 3.0) {
        return PanelPosition::left;
    }
    if (centre > 2.0 * windowWidth / 3.0) {
        return PanelPosition::right;
    }
    return PanelPosition::middle;
}

// Places the panel on the side away from the target: a target on the left gets the panel on the
// right, and the reverse. An unmounted target falls back to the plan's side.
CoachMark::PanelSide TutorialTargets::_calculateAlignment(
    QStringView key, QWidget* context, CoachMark::PanelSide fallback)
{
    if (!_isKeyMounted(key, context)) {
        return fallback;
    }
    switch (_getPanelPosition(key, context)) {
    case PanelPosition::left:
        return Side::right;
    case PanelPosition::right:
        return Side::left;
    case PanelPosition::middle:
        break;
    }
    // A target in the middle third always gets the panel below, whatever the fallback is.
    return Side::below;
}

// Only normal panels depend on `last`: the final step's button reads "done" and every other step's
// reads "next".
QWidget* TutorialTargets::_buildContent(QWidget* parent, const QString& title, const QString& text, int number,
    int total, bool last, std::function<void()> next)
{
    const AppLocalizations l10n = AppLocalizations::of();
    return buildPanel(parent, Kind::normal, title, text, number, total,
        l10n.translate(last ? u"tutorial_done" : u"tutorial_next"), std::move(next));
}

QWidget* TutorialTargets::_buildWarningContent(
    QWidget* parent, const QString& title, const QString& text, int number, int total, std::function<void()> next)
{
    return buildPanel(parent, Kind::privacyWarning, title, text, number, total,
        AppLocalizations::of().translate(u"tutorial_i_understand"), std::move(next));
}

QWidget* TutorialTargets::_buildInfoWarningContent(
    QWidget* parent, const QString& title, const QString& text, int number, int total, std::function<void()> next)
{
    return buildPanel(parent, Kind::information, title, text, number, total,
        AppLocalizations::of().translate(u"tutorial_got_it"), std::move(next));
}

// Turns the step plans into coach marks for the widgets mounted right now.
QList<CoachMark> TutorialTargets::buildTargets(QWidget* context)
{
    QList<const StepPlan*> kept;
    for (const StepPlan& plan : stepPlans()) {
        // Steps are filtered when the tour is built. A keyed step whose widget is absent is
        // dropped for the whole tour, even if the widget appears later.
        if (plan.key.isEmpty() || _isKeyMounted(plan.key, context)) {
            kept.append(&plan);
        }
    }
    const QPointer<QWidget> page(context);
    // The count covers only the kept steps. If one keyed step of the ten is missing, the badges
    // run 1/9 to 9/9.
    const int total = static_cast<int>(kept.size());
    QList<CoachMark> marks;
    for (int i = 0; i < total; ++i) {
        const StepPlan& plan = *kept.at(i);
        const int number = i + 1;
        const bool last = number == total;
        const QString key = plan.key.toString();
        CoachMark mark;
        mark.identifier = QString::fromLatin1(plan.identifier);
        if (!key.isEmpty()) {
            // The target is looked up each time the overlay asks, through the QPointer, so a
            // destroyed page gives null instead of a dangling widget. Keyless steps set no target.
            mark.target = [page, key]() -> QWidget* { return page ? _findTarget(key, page) : nullptr; };
        }
        mark.shape = plan.shape;
        mark.cornerRadius = plan.shape == CoachMark::Shape::roundedRectangle ? kHighlightRadius : 0;
        switch (plan.rule) {
        case StepPlan::Rule::centred:
        case StepPlan::Rule::alwaysLeft: {
            const Side side = plan.rule == StepPlan::Rule::centred ? Side::centred : Side::left;
            mark.panelSide = [side] { return side; };
            break;
        }
        case StepPlan::Rule::computed: {
            const Side fallback = plan.fallback;
            // The side is computed again on each call, so it follows the window's current width.
            mark.panelSide = [page, key, fallback] { return _calculateAlignment(key, page, fallback); };
            break;
        }
        }
        const Kind kind = plan.kind;
        const QString titleKey = QString::fromUtf16(plan.titleKey);
        const QString textKey = QString::fromUtf16(plan.textKey);
        // The texts are translated when the panel is built, so each panel uses the language in
        // effect at that moment.
        mark.buildPanel = [kind, titleKey, textKey, number, total, last](QWidget* parent, std::function<void()> next) {
            const AppLocalizations l10n = AppLocalizations::of();
            const QString title = l10n.translate(titleKey);
            const QString text = l10n.translate(textKey);
            switch (kind) {
            case Kind::privacyWarning:
                return _buildWarningContent(parent, title, text, number, total, std::move(next));
            case Kind::information:
                return _buildInfoWarningContent(parent, title, text, number, total, std::move(next));
            case Kind::normal:
                break;
            }
            // Warning and information panels keep their own fixed button texts, even on the last
            // step.
            return _buildContent(parent, title, text, number, total, last, std::move(next));
        };
        // The help button sits in the top bar: its skip control goes to the bottom.
        mark.skipAtBottom = key == helpButtonKey;
        marks.append(std::move(mark));
    }
    return marks;
}

} // namespace quiverly
