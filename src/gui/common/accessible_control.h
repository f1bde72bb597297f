#pragma once

#include <QtGlobal>

#include <functional>

class QKeyEvent;
class QPainter;
class QRectF;
class QWidget;

namespace quiverly
{

// Custom-drawn widgets that act like controls (chips, cards) and what assistive technology needs
// of them: a role that says what they are, a press action, and a visible focus.
//
// A marked widget takes the focus by Tab and must handle Space and Return in keyPressEvent (the
// press action sends it a Space key, so both ways take one path); it keeps its accessible name
// itself (setAccessibleName) and, when it can be selected, its "selected" property.
class AccessibleControl final
{
public:
    enum class Role { button, toggle };

    static void mark(QWidget* widget, Role role);
    // Whether `key` activates a control (Space, Return, Enter).
    static bool isActivationKey(int key);
    // The keys of a chip or card without modifiers: an activation key runs `activate`, Delete runs
    // `remove`; the event is then accepted and true returned. Any other key is left to the widget.
    static bool handleKey(QKeyEvent* event, const std::function<void()>& activate, const std::function<void()>& remove);
    // The focus ring drawn around `rect` while `widget` has the keyboard focus.
    static void paintFocus(QPainter& painter, const QWidget* widget, const QRectF& rect, qreal radius);
};

} // namespace quiverly
