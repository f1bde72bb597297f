/*
 * Gives chosen widgets an accessibility role and shared keyboard handling. mark stores a role in a
 * dynamic property and installs a QAccessible factory once per process. The factory builds
 * AccessibleControlInterface only for widgets carrying that property: a toggle is reported as a
 * checkable check box whose checked state is the widget's "selected" property, any other role as a
 * button. Assistive actions become a synthetic Space key press, which the widget's keyPressEvent
 * handles, for instance through handleKey. paintFocus draws the dashed focus ring.
 */
#include "gui/common/accessible_control.h"

#include "theme/theme_provider.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>

namespace quiverly
{

namespace
{

constexpr const char* kRoleProperty = "quiverlyAccessibleRole";
constexpr qreal kFocusRingWidth = 2.0;

class AccessibleControlInterface final : public QAccessibleWidget
{
public:
    AccessibleControlInterface(QWidget* widget, AccessibleControl::Role role)
        : QAccessibleWidget(
            widget, role == AccessibleControl::Role::toggle ? QAccessible::CheckBox : QAccessible::Button)
        , m_toggle(role == AccessibleControl::Role::toggle)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (m_toggle) {
            state.checkable = true;
            // Reads the "selected" property that the widget keeps up to date, for example
            // ClipboardTextItemView::setSelected.
            state.checked = widget()->property("selected").toBool();
        }
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // Prepended so that press or toggle is the first, default action.
        names.prepend(m_toggle ? toggleAction() : pressAction());
        return names;
    }

    void doAction(const QString& actionName) override
    {
        // Any other action is left to the base class.
        if (actionName != pressAction() && actionName != toggleAction()) {
            QAccessibleWidget::doAction(actionName);
            return;
        }
        // Space with no modifiers, so handleKey treats it as activation. On a link card it does
        // not hit the Ctrl+Space mark branch.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(widget(), &press);
    }

private:
    bool m_toggle;
};

QAccessibleInterface* createInterface(const QString&, QObject* object)
{
    // Returning null for non-widgets and for unmarked widgets leaves those objects to Qt's other
    // factories.
    if (!object || !object->isWidgetType()) {
        return nullptr;
    }
    const QVariant role = object->property(kRoleProperty);
    if (!role.isValid()) {
        return nullptr;
    }
    // Turns the int stored by mark back into a Role.
    return new AccessibleControlInterface(
        static_cast<QWidget*>(object), static_cast<AccessibleControl::Role>(role.toInt()));
}

} // namespace

void AccessibleControl::mark(QWidget* widget, Role role)
{
    // The function-local static runs the installation only on the first call in the process.
    static const bool installed = [] {
        QAccessible::installFactory(createInterface);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(kRoleProperty, static_cast<int>(role));
    // By Tab only: a click keeps the focus where it was (in the form field being filled).
    widget->setFocusPolicy(Qt::TabFocus);
    widget->setAttribute(Qt::WA_MacShowFocusRect);
}

bool AccessibleControl::handleKey(
    QKeyEvent* event, const std::function<void()>& activate, const std::function<void()>& remove)
{
    // Any modifier rejects the key, so combinations such as Ctrl+Space stay with the caller.
    if (event->modifiers() != Qt::NoModifier) {
        return false;
    }
    if (isActivationKey(event->key())) {
        activate();
    } else if (event->key() == Qt::Key_Delete) {
        remove();
    } else {
        return false;
    }
    // Accepted only when one of the two callbacks ran.
    event->accept();
    return true;
}

bool AccessibleControl::isActivationKey(int key)
{
    return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select;
}

void AccessibleControl::paintFocus(QPainter& painter, const QWidget* widget, const QRectF& rect, qreal radius)
{
    if (!widget->hasFocus()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Dashed in the text colour: apart from the solid primary border that marks a selection.
    painter.setPen(QPen(ThemeProvider::currentTheme().colorScheme.onSurface, kFocusRingWidth, Qt::DashLine));
    // Inset by half the pen width so the whole stroke stays inside `rect`.
    const qreal inset = kFocusRingWidth / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

} // namespace quiverly
