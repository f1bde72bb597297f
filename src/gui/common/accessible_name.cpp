/*
 * Keeps the accessible names of icon-only controls equal to text they already show: a tooltip,
 * through an event filter owned by the control, or an action's text, through the action's changed
 * signal.
 */
#include "gui/common/accessible_name.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace quiverly
{

namespace
{
// Parented to the control, so it is deleted with it, and it reacts only to that control's
// ToolTipChange events.
class ToolTipNamer final : public QObject
{
public:
    explicit ToolTipNamer(QWidget* control)
        : QObject(control)
        , m_control(control)
    {
        control->installEventFilter(this);
        sync();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_control && event->type() == QEvent::ToolTipChange) {
            sync();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void sync() { m_control->setAccessibleName(m_control->toolTip()); }

    QWidget* m_control;
};
} // namespace

void nameAfterToolTip(QWidget* control)
{
    // The property marks a control as already handled, so a second call installs no second namer.
    static const char* const kNamed = "quiverlyNamedAfterToolTip";
    if (control && !control->property(kNamed).toBool()) {
        control->setProperty(kNamed, true);
        new ToolTipNamer(control);
    }
}

void nameAfterActionText(QAction* action)
{
    if (!action) {
        return;
    }
    const auto sync = [action] {
        // Only buttons showing the action at this moment are renamed; a button added later gets
        // the name at the next change.
        const QList<QObject*> shownBy = action->associatedObjects();
        for (QObject* object : shownBy) {
            if (auto* button = qobject_cast<QAbstractButton*>(object)) {
                button->setAccessibleName(action->text());
            }
        }
    };
    QObject::connect(action, &QAction::changed, action, sync);
    sync();
}

} // namespace quiverly
