/*
 * Paints a fixed-size square icon whose colour comes from the stored colour function applied to
 * the current theme at each paint, so every repaint uses the theme in force at that moment.
 * setIconName swaps the name and schedules such a repaint.
 */
#include "gui/common/themed_icon.h"

#include "gui/common/icon_provider.h"
#include "theme/theme_provider.h"

#include <QPainter>

namespace quiverly
{

ThemedIcon::ThemedIcon(QString name, int size, ColorRole color, QWidget* parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_size(size)
    , m_color(std::move(color))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void ThemedIcon::setIconName(QString name)
{
    m_name = std::move(name);
    update();
}

void ThemedIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor color = m_color(ThemeProvider::currentTheme());
    painter.drawPixmap(0, 0, IconProvider::pixmap(m_name, color, m_size, devicePixelRatioF()));
}

} // namespace quiverly
