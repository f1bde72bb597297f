#include "gui/auth/consent_tile.h"

#include "theme/theme_provider.h"

#include <QCheckBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quiverly {

ConsentTile::ConsentTile(QWidget* parent)
    : QFrame(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void ConsentTile::watchLabel(QWidget* label)
{
    label->installEventFilter(this);
    label->setCursor(Qt::PointingHandCursor);
}

bool ConsentTile::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && m_check && m_check->isEnabled()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_check->toggle();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void ConsentTile::paintEvent(QPaintEvent*)
{
    QColor tint = ThemeProvider::currentTheme().colorScheme.primary;
    tint.setAlpha(kTintAlpha);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    painter.fillPath(path, tint);
}

} // namespace quiverly
