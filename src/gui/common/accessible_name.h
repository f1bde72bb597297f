#pragma once

class QAction;
class QWidget;

namespace quiverly
{

// Keeps the accessible name of a control that shows only an icon equal to its tooltip, now and
// whenever the tooltip changes (a language change, a toggled state), so that screen readers
// announce what sighted users read on hover.
void nameAfterToolTip(QWidget* control);

// Gives the buttons that show `action` (an icon inside a line edit) the action's text as their
// accessible name, now and whenever the text changes.
void nameAfterActionText(QAction* action);

} // namespace quiverly
