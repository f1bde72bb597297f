#pragma once

#include "gui/common/overlay_layer.h"

#include <QColor>

namespace quiverly
{

// A dialog of the product page that asks or tells one thing: an icon next to the title, a text
// and a row of buttons, each closing the dialog with its own result. Used for the clear-all
// confirmation and the expired session. Object names: pageDialogTitle, pageDialogText, and the
// buttons' given names.
class PageMessageDialog final : public OverlayDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PageMessageDialog)

public:
    struct Button {
        QString objectName;
        QString text;
        QVariant result;
        bool danger = false;
    };

    PageMessageDialog(QWidget* context, bool dismissible, const QString& icon, const QColor& iconColor,
        const QString& title, const QString& text, const QList<Button>& buttons);
};

} // namespace quiverly
