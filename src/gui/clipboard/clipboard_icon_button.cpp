/*
 * Paints a QAbstractButton entirely by hand in one of four looks, taking every colour from the
 * current theme at paint time. sizeHint and paintEvent both switch on the look and must agree: a
 * pause look with text is laid out as padding, icon, gap, text, padding in both. Enter and leave
 * events keep a hover flag that paintEvent uses to lighten the background.
 */
#include "gui/clipboard/clipboard_icon_button.h"

#include "gui/common/accessible_name.h"
#include "gui/common/icon_provider.h"
#include "theme/theme_provider.h"

#include <QPainter>
#include <QPainterPath>

namespace quiverly
{

namespace
{
constexpr int kPauseButtonSize = 44;
constexpr int kPauseIconSize = 22;
constexpr int kBadgeSize = 20;
constexpr int kBadgeIconSize = 14;
constexpr int kFetchWidth = 36;
constexpr int kFetchIconSize = 20;
constexpr int kPauseRadius = 12;
constexpr qreal kDisabledOpacity = 0.38;
constexpr int kHoverLighten = 108;
// Around the icon and the text of a pause button that has a text.
constexpr int kLabelPadding = 12;
constexpr int kLabelGap = 6;
} // namespace

ClipboardIconButton::ClipboardIconButton(QString iconName, Look look, QWidget* parent)
    : QAbstractButton(parent)
    , m_iconName(std::move(iconName))
    , m_look(look)
{
    setCursor(Qt::PointingHandCursor);
    // The delete badge never takes focus; the other looks are reached only by Tab, not by
    // clicking.
    setFocusPolicy(look == Look::deleteBadge ? Qt::NoFocus : Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    nameAfterToolTip(this);
}

void ClipboardIconButton::setIconName(const QString& name)
{
    // Repaints only on an actual change.
    if (name != m_iconName) {
        m_iconName = name;
        update();
    }
}

void ClipboardIconButton::setLook(Look look)
{
    if (look != m_look) {
        m_look = look;
        update();
    }
}

QSize ClipboardIconButton::sizeHint() const
{
    switch (m_look) {
    case Look::tinted:
    case Look::neutral:
        if (!text().isEmpty()) {
            // For a text 50 pixels wide: 12 + 22 + 6 + 50 + 12 = 102 wide, 44 high.
            return {
                kLabelPadding + kPauseIconSize + kLabelGap + fontMetrics().horizontalAdvance(text()) + kLabelPadding,
                kPauseButtonSize};
        }
        return {kPauseButtonSize, kPauseButtonSize};
    case Look::deleteBadge:
        return {kBadgeSize, kBadgeSize};
    case Look::fetch:
        return {kFetchWidth, kPauseButtonSize};
    }
    // Reached only for a value outside the enumerators, giving an empty size.
    return {};
}

void ClipboardIconButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ClipboardIconButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ClipboardIconButton::paintEvent(QPaintEvent* /*event*/)
{
    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        // A disabled button is painted whole at 38% opacity, background and icon alike.
        painter.setOpacity(kDisabledOpacity);
    }
    QColor background;
    QColor foreground;
    int iconSize = kPauseIconSize;
    QPainterPath shape;
    // Half a pixel in on every side, so the antialiased edge of the shape stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    switch (m_look) {
    case Look::tinted:
        background = colors.primaryContainer;
        foreground = colors.primary;
        shape.addRoundedRect(box, kPauseRadius, kPauseRadius);
        break;
    case Look::neutral:
        background = colors.surfaceContainerHighest;
        foreground = colors.onSurfaceVariant;
        shape.addRoundedRect(box, kPauseRadius, kPauseRadius);
        break;
    case Look::deleteBadge:
        background = colors.error;
        foreground = colors.onError;
        iconSize = kBadgeIconSize;
        shape.addEllipse(box);
        break;
    case Look::fetch: {
        background = colors.primary;
        foreground = colors.onPrimary;
        iconSize = kFetchIconSize;
        // Square on the card side, rounded like the card on the outer side.
        const qreal r = m_cornerRadius;
        // Starts at the square top-left corner, rounds the top-right corner with an arc from 90 to
        // 0 degrees and the bottom-right one from 0 to -90, then runs straight back along the
        // bottom to the square left side.
        shape.moveTo(box.topLeft());
        shape.lineTo(box.right() - r, box.top());
        shape.arcTo(QRectF(box.right() - 2 * r, box.top(), 2 * r, 2 * r), 90, -90);
        shape.lineTo(box.right(), box.bottom() - r);
        shape.arcTo(QRectF(box.right() - 2 * r, box.bottom() - 2 * r, 2 * r, 2 * r), 0, -90);
        shape.lineTo(box.bottomLeft());
        shape.closeSubpath();
        break;
    }
    }
    // lighter(108) gives an 8% lighter fill, and only while enabled, so a disabled button never
    // reacts to hover.
    if (m_hovered && isEnabled()) {
        background = background.lighter(kHoverLighten);
    }
    painter.fillPath(shape, background);
    // Text is drawn only by the two pause looks; a badge or fetch strip with a text still shows
    // its icon alone.
    const bool labelled = !text().isEmpty() && (m_look == Look::tinted || m_look == Look::neutral);
    if (labelled) {
        // The icon at the left, the text after it, both centred in height.
        int x = kLabelPadding;
        if (!m_iconName.isEmpty()) {
            const QPixmap pixmap = IconProvider::pixmap(m_iconName, foreground, iconSize, devicePixelRatioF());
            // Pixel size divided by the pixmap's ratio gives its logical size for centring, e.g.
            // 44 device pixels at ratio 2 are 22 logical.
            const QSizeF logical = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
            painter.drawPixmap(QPointF(x, (height() - logical.height()) / 2), pixmap);
            // Advances by the nominal icon size, not the pixmap's width; without an icon the text
            // starts at the left padding.
            x += iconSize + kLabelGap;
        }
        painter.setPen(foreground);
        painter.setFont(font());
        // The text gets the width left after x minus half a padding and is elided with an ellipsis
        // to fit it.
        painter.drawText(QRect(x, 0, width() - x - kLabelPadding / 2, height()), Qt::AlignLeft | Qt::AlignVCenter,
            fontMetrics().elidedText(text(), Qt::ElideRight, width() - x - kLabelPadding / 2));
    } else if (!m_iconName.isEmpty()) {
        const QPixmap pixmap = IconProvider::pixmap(m_iconName, foreground, iconSize, devicePixelRatioF());
        const QSizeF logical = QSizeF(pixmap.size()) / pixmap.devicePixelRatio();
        painter.drawPixmap(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), pixmap);
    }
}

} // namespace quiverly
