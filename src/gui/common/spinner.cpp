/*
 * Draws a turning arc. A looping animation counts from 0 to 360 once per second; each step stores
 * the angle and asks for a repaint, and painting draws the arc from that angle. The animation runs
 * only while the widget is shown.
 */
#include "gui/common/spinner.h"

#include <QPainter>
#include <QVariantAnimation>

namespace quiverly
{

namespace
{
constexpr int kTurnDurationMs = 1000;
constexpr int kArcSpanDegrees = 270;
} // namespace

Spinner::Spinner(QWidget* parent, int diameter)
    : QWidget(parent)
    , m_animation(new QVariantAnimation(this))
    , m_diameter(diameter)
{
    setObjectName(QStringLiteral("spinner"));
    m_animation->setStartValue(0);
    m_animation->setEndValue(360);
    m_animation->setDuration(kTurnDurationMs);
    // A loop count of -1 repeats the turn until hideEvent stops it.
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toInt();
        update();
    });
    setFixedSize(sizeHint());
}

QSize Spinner::sizeHint() const
{
    return {m_diameter, m_diameter};
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is a tenth of the diameter but never thinner than 3 px: a 36 px spinner gets 3.6 px
    // and a 20 px one gets 3 px.
    const qreal width = qMax(3.0, m_diameter / 10.0);
    QPen pen(palette().color(QPalette::Highlight), width, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // The box is inset by the pen width on every side, so the stroke and its round caps are not
    // clipped at the widget's edges.
    const QRectF box = QRectF(rect()).adjusted(width, width, -width, -width);
    // Qt measures arc angles in sixteenths of a degree, counterclockwise, so negating the angle
    // makes the arc turn clockwise. The span is 270 * 16 / 3 * 2 = 2880 sixteenths, half a turn.
    painter.drawArc(box, -m_angle * 16, kArcSpanDegrees * 16 / 3 * 2);
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_animation->start();
}

void Spinner::hideEvent(QHideEvent* event)
{
    m_animation->stop();
    QWidget::hideEvent(event);
}

} // namespace quiverly
