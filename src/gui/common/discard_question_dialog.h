#pragma once

#include "gui/common/overlay_layer.h"

class QLabel;
class QPushButton;

namespace quiverly
{

// Asks whether to throw away what the user typed in a dialog that is being closed: "Keep editing"
// (also Escape and a click outside) or "Discard" (true). Object names: discardQuestionDialog,
// discardQuestionTitle, discardQuestionText, discardQuestionKeepButton,
// discardQuestionDiscardButton.
class DiscardQuestionDialog final : public OverlayDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiscardQuestionDialog)

public:
    explicit DiscardQuestionDialog(QWidget* context);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* m_title;
    QLabel* m_text;
    QPushButton* m_keep;
    QPushButton* m_discard;
};

} // namespace quiverly
