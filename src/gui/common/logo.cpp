#include "gui/common/logo.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace quiverly
{

QPixmap Logo::pixmap(int size, qreal devicePixelRatio)
{
    // Drawn once per size: the loading screen and the sign-in screen show it at start.
    const QString key = QStringLiteral("quiverly-logo-%1@%2").arg(size).arg(devicePixelRatio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    pixmap = QPixmap(QSize(size, size) * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/images/logo.svg"));
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace quiverly
