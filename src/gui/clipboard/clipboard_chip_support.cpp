/*
 * Paints chip cards with a stepped imitation of a blurred shadow, and fades an overlay child such
 * as a delete badge in and out. paintShadowedCard draws every shadow layer of every shadow first
 * and the face last, so the face covers the layers' centres. HoverFade is a child of its target,
 * installs an opacity effect on that target and animates the effect's opacity, so setShown only
 * needs to be told the wanted state.
 */
#include "gui/clipboard/clipboard_chip_support.h"

#include "gui/common/motion.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QWidget>

namespace quiverly
{

namespace
{
// Steps used to approximate a blurred shadow with stacked translucent outlines.
constexpr int kShadowSteps = 4;
} // namespace

void paintShadowedCard(QPainter& painter, const QRectF& face, qreal radius, const QColor& background,
    const QColor& border, qreal borderWidth, const QList<BoxShadow>& shadows)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    for (const BoxShadow& shadow : shadows) {
        const QRectF base = face.translated(shadow.offset);
        // With a blur of zero every step would have zero spread and all layers would land on the
        // same rectangle; the clamp keeps them at least slightly apart.
        const qreal blur = std::max<qreal>(shadow.blurRadius, 1.0);
        for (int step = kShadowSteps; step >= 1; --step) {
            // Largest outline first: with a blur of 8 and four steps the spreads are 4, 3, 2 and 1
            // pixels, each layer a quarter of the shadow's alpha, so the tint builds up where the
            // layers overlap and thins toward the outside.
            const qreal spread = blur * step / (2.0 * kShadowSteps);
            QColor color = shadow.color;
            color.setAlphaF(shadow.color.alphaF() / kShadowSteps);
            painter.setBrush(color);
            painter.drawRoundedRect(base.adjusted(-spread, -spread, spread, spread), radius + spread, radius + spread);
        }
    }
    // Half the border width inside the face, so a stroke centred on the box edge stays within the
    // face.
    const qreal inset = borderWidth / 2;
    const QRectF box = face.adjusted(inset, inset, -inset, -inset);
    painter.setBrush(background);
    // Without a border the pen stays Qt::NoPen from above and only the fill is drawn.
    if (borderWidth > 0) {
        painter.setPen(QPen(border, borderWidth));
    }
    painter.drawRoundedRect(box, radius, radius);
    painter.restore();
}

HoverFade::HoverFade(QWidget* target)
    : QObject(target)
    , m_target(target)
    , m_effect(new QGraphicsOpacityEffect(target))
    , m_animation(new QPropertyAnimation(m_effect, "opacity", this))
{
    // Starts invisible and click-through, matching m_shown being false.
    m_effect->setOpacity(0.0);
    target->setGraphicsEffect(m_effect);
    target->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_animation->setDuration(static_cast<int>(kHoverFadeDuration.count()));
}

void HoverFade::setShown(bool shown)
{
    if (shown == m_shown) {
        return;
    }
    m_shown = shown;
    // Mouse transparency changes at once rather than at the end of the fade, so the button takes
    // clicks while fading in and none while fading out.
    m_target->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    m_animation->stop();
    if (Motion::reduced()) {
        m_effect->setOpacity(shown ? 1.0 : 0.0);
        return;
    }
    // Starting from the current opacity lets a reversal in mid-fade continue from where it is
    // instead of jumping.
    m_animation->setStartValue(m_effect->opacity());
    m_animation->setEndValue(shown ? 1.0 : 0.0);
    m_animation->start();
}

qreal HoverFade::opacity() const
{
    return m_effect->opacity();
}

} // namespace quiverly
