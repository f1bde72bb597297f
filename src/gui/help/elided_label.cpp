/*
 * Draws the label's text cut to one line with a trailing ellipsis at whatever width the layout
 * gives, while text() keeps the full string.
 */
#include "gui/help/elided_label.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace quiverly
{

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Ticket subjects and titles come from servers: never read as markup.
    setTextFormat(Qt::PlainText);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // A zero minimum width lets layouts squeeze the label to any width, and the height stays that
    // of one line.
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    const QRect area = contentsRect();
    // Elision uses the contents rect, so margins and frame are left out of the width the text may
    // take.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(
        &painter, area, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown, foregroundRole());
}

} // namespace quiverly
