#pragma once

#include "gui/common/overlay_layer.h"

namespace quiverly
{

// The blocking progress dialog: a centred spinner on a transparent background over the dimmed
// window. The user cannot dismiss it; the code that showed it closes it with dismiss() or with
// OverlayLayer::dismissTopDialog(). Object name: loadingDialog.
class LoadingDialog final : public OverlayDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoadingDialog)

public:
    explicit LoadingDialog(QWidget* context);
};

// Shows the progress dialog over `context`'s window and returns at once (null when `context` is
// no longer part of the shown interface).
LoadingDialog* showLoadingDialog(QWidget* context);
// Closes the top dialog of `context`'s window, as a caller of showLoadingDialog does when done.
void dismissTopDialog(QWidget* context);

} // namespace quiverly
