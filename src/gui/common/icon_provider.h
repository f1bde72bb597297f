#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

namespace quiverly
{

// Icons of the interface: glyphs of the embedded Material Icons font, by their Material name
// ("info", "check_circle", "visibility_off"), drawn in one colour. The font and its name table are
// loaded on first use.
class IconProvider final
{
public:
    IconProvider() = delete;

    static constexpr int kDefaultSize = 24;

    // The glyph of `name` as text for the icon font, empty for an unknown name.
    static QString glyph(QStringView name);
    static bool hasIcon(QStringView name) { return !glyph(name).isEmpty(); }
    // Draws the icon centred in `rect`, as large as its shorter side; false for an unknown name.
    static bool paint(QPainter& painter, const QRectF& rect, QStringView name, const QColor& color);

    // An unknown name gives an empty pixmap / a null icon (and a log line).
    static QPixmap pixmap(QStringView name, const QColor& color, int size = kDefaultSize, qreal devicePixelRatio = 1.0);
    static QIcon icon(QStringView name, const QColor& color, int size = kDefaultSize);
};

} // namespace quiverly
