/*
 * Paints a theme's seed colour as a rounded square inside a fixed widget that leaves room for a
 * glow. The painting depends only on the seed and the selected flag. When selected, the square
 * gets stacked translucent rings around it, an inner border in the current theme's surface colour
 * and a centred check mark in a colour that contrasts with the seed.
 */
#include "gui/settings/theme_swatch.h"

#include "gui/common/icon_provider.h"
#include "gui/settings/theme_picker_dialog.h"
#include "theme/theme_provider.h"

#include <QPainter>
#include <QPainterPath>

namespace quiverly
{

namespace
{
constexpr int kCheckSize = 24;
constexpr int kBorderWidth = 2;
constexpr qreal kGlowOpacity = 0.5;
} // namespace

ThemeSwatch::ThemeSwatch(const QColor& seed, QWidget* parent)
    : QWidget(parent)
    , m_seed(seed)
{
    setObjectName(QStringLiteral("themeSwatch"));
    // Fixed at the hinted size: 40 + 8 = 48 pixels square, which leaves 4 pixels of glow on each
    // side.
    setFixedSize(sizeHint());
}

QSize ThemeSwatch::sizeHint() const
{
    // Room for the glow around the square.
    return {kSize + kGlow, kSize + kGlow};
}

void ThemeSwatch::setSelected(bool selected)
{
    // The widget is repainted only when the state actually changes.
    if (selected != m_selected) {
        m_selected = selected;
        update();
    }
}

void ThemeSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The square is centred. In the 48 × 48 widget it starts at (4, 4).
    const QRectF square((width() - kSize) / 2.0, (height() - kSize) / 2.0, kSize, kSize);
    if (m_selected) {
        // A soft glow: rings of the seed colour fading outwards.
        for (int step = kGlow / 2; step > 0; --step) {
            QColor ring = m_seed;
            // The rings go from step 4 out to step 1 in, with alpha 0.5 / 4 × (5 − step) / 2. That
            // gives 0.0625 for the outermost ring and 0.25 for the innermost. Each ring is drawn
            // over the larger ones, so the glow gets denser towards the square.
            ring.setAlphaF(kGlowOpacity / (kGlow / 2) * (kGlow / 2 - step + 1) / 2);
            QPainterPath path;
            path.addRoundedRect(square.adjusted(-step, -step, step, step), kRadius + step, kRadius + step);
            painter.fillPath(path, ring);
        }
    }
    QPainterPath body;
    body.addRoundedRect(square, kRadius, kRadius);
    painter.fillPath(body, m_seed);
    if (!m_selected) {
        return;
    }
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    // The rectangle is inset by half the pen width, so the 2-pixel border lies wholly inside the
    // square.
    painter.setPen(QPen(colors.surface, kBorderWidth));
    painter.drawRoundedRect(
        square.adjusted(kBorderWidth / 2.0, kBorderWidth / 2.0, -kBorderWidth / 2.0, -kBorderWidth / 2.0), kRadius,
        kRadius);
    const QRectF check(square.center() - QPointF(kCheckSize / 2.0, kCheckSize / 2.0), QSizeF(kCheckSize, kCheckSize));
    // The check colour comes from the seed's luminance, so the mark stays readable on light and
    // dark seeds alike.
    IconProvider::paint(painter, check, u"check", ThemePickerDialog::_getContrastColor(m_seed));
}

} // namespace quiverly
