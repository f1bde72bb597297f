#pragma once

#include "gui/common/overlay_layer.h"

#include <QCoroTask>

namespace quiverly
{

enum class LogoutWarningType {
    multipleProducts,
    partiallyFilledProduct,
    // A save is under way: signing out, or quitting, stops it.
    saveRunning,
    quitWhileSaving,
};

// Warns before signing out with unsaved work. Not dismissible by a click outside. Its texts are
// fixed English texts. Object names: logoutWarningDialog, logoutWarningTitle, logoutWarningText,
// logoutCancelButton, logoutConfirmButton.
class LogoutWarningDialog final : public OverlayDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogoutWarningDialog)

public:
    LogoutWarningDialog(QWidget* context, int productCount, LogoutWarningType type);

    // True to go on signing out. Without products, or with one product and nothing filled, it
    // answers true at once without a dialog; a dialog closed without a choice answers false.
    static QCoro::Task<bool> show(QWidget* context, bool hasFilledData, int productCount);
    // Asks before a running save is stopped by signing out or quitting (`type` saveRunning or
    // quitWhileSaving); true to go on.
    static QCoro::Task<bool> showSaveRunning(QWidget* context, LogoutWarningType type);

    static QString title(LogoutWarningType type);
    static QString text(LogoutWarningType type, int productCount);
};

} // namespace quiverly
