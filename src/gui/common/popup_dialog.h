#pragma once

#include "gui/common/overlay_layer.h"

#include <QColor>

class QLabel;
class QPushButton;

namespace quiverly
{

// The result dialog: a title row (icon and bold title in the outcome colour, one line, cut with an
// ellipsis), the message below it (scrollable when long) and one "OK" button in the outcome colour.
// Dismissible: a click outside it closes it too. Object names: popupDialog, popupIcon,
// popupTitle, popupMessage, popupOkButton.
class PopupDialog final : public OverlayDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PopupDialog)

public:
    PopupDialog(
        QWidget* context, const QString& title, const QString& message, const QString& icon, const QColor& color);

    // Relative luminance (sRGB, 0 black to 1 white) and the label colour it calls for on a
    // background of that colour: black above 0.5, white otherwise (0.5 gets white).
    static qreal relativeLuminance(const QColor& color);
    static QColor labelColorFor(qreal luminance);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void restyle();

    QColor m_color;
    QString m_iconName;
    QLabel* m_icon;
    QPushButton* m_ok;
};

// Shows the result dialog over `context`'s window and returns at once (the dialog, to await or to
// inspect; null when `context` is no longer part of the shown interface).
PopupDialog* showPopup(
    QWidget* context, const QString& title, const QString& message, const QString& icon, const QColor& color);

} // namespace quiverly
