#pragma once

#include "theme/app_theme.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QRectF>

#include <chrono>

class QGraphicsOpacityEffect;
class QPainter;
class QPropertyAnimation;
class QWidget;

namespace quiverly
{

// Room around a chip's face for its shadow and for the delete badge that overlaps its corner.
inline constexpr int kChipOuterMargin = 8;
inline constexpr std::chrono::milliseconds kHoverFadeDuration{150};

// Draws a rounded card face with the theme's layered shadows under it.
void paintShadowedCard(QPainter& painter, const QRectF& face, qreal radius, const QColor& background,
    const QColor& border, qreal borderWidth, const QList<BoxShadow>& shadows);

// Fades a child button in while its chip is hovered and out when the pointer leaves. The button
// takes clicks only while it is (becoming) visible.
class HoverFade final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HoverFade)

public:
    explicit HoverFade(QWidget* target);

    void setShown(bool shown);
    bool isShown() const { return m_shown; }
    qreal opacity() const;

private:
    QWidget* m_target;
    QGraphicsOpacityEffect* m_effect;
    QPropertyAnimation* m_animation;
    bool m_shown = false;
};

} // namespace quiverly
