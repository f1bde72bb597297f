#pragma once

#include "gui/common/coach_mark_overlay.h"

#include <QList>
#include <QStringView>

class QWidget;

class TestTutorial;

namespace quiverly
{

// The dynamic property that marks an element of the product page for the guided tour; its value
// is one of the keys below. The tour finds the element by it and measures it after layout.
inline constexpr char kTutorialTargetProperty[] = "tutorialTarget";

// The areas of the product page that the guided tour highlights, and the tour's steps.
struct TutorialTargets {
    static constexpr QStringView clipboardPauseButtonKey = u"clipboardPauseButtonKey";
    static constexpr QStringView clipboardTextAreaKey = u"clipboardTextAreaKey";
    static constexpr QStringView productListKey = u"productListKey";
    static constexpr QStringView addProductButtonKey = u"addProductButtonKey";
    static constexpr QStringView formFieldsAreaKey = u"formFieldsAreaKey";
    static constexpr QStringView saveButtonKey = u"saveButtonKey";
    static constexpr QStringView saveAllButtonKey = u"saveAllButtonKey";
    static constexpr QStringView helpButtonKey = u"helpButtonKey";

    // Where an area lies horizontally in the window.
    enum class PanelPosition { left, middle, right };
    enum class PanelKind { normal, privacyWarning, information };

    // The tour for the page as it is laid out now (`context` is any widget of its window): the ten
    // steps minus those whose area is not on screen, numbered 1 to N.
    static QList<CoachMark> buildTargets(QWidget* context);

private:
    friend class ::TestTutorial;
    // The shown element of `context`'s window marked with `key`, or null.
    static QWidget* _findTarget(QStringView key, QWidget* context);
    // Whether the element marked with `key` is laid out and shown.
    static bool _isKeyMounted(QStringView key, QWidget* context);
    // The area's horizontal centre against the window width W: below W/3 `left`, above 2W/3
    // `right`, otherwise (and when it cannot be measured) `middle`.
    static PanelPosition _getPanelPosition(QStringView key, QWidget* context);
    // The panel goes right of an area in the left third, left of one in the right third and below
    // one in the middle; `fallback` when the area is not laid out. (Centred panels are placed by
    // the overlay itself: top edge at 35 % of the window height.)
    static CoachMark::PanelSide _calculateAlignment(QStringView key, QWidget* context, CoachMark::PanelSide fallback);
    // The three panels: a step `number` of `total`, `last` for the final one. `next` goes on.
    static QWidget* _buildContent(QWidget* parent, const QString& title, const QString& text, int number, int total,
        bool last, std::function<void()> next);
    static QWidget* _buildWarningContent(
        QWidget* parent, const QString& title, const QString& text, int number, int total, std::function<void()> next);
    static QWidget* _buildInfoWarningContent(
        QWidget* parent, const QString& title, const QString& text, int number, int total, std::function<void()> next);
};

} // namespace quiverly
