/*
 * Shows one image clipboard item as a square thumbnail, surrounded by a margin that holds its
 * shadow and the overlapping delete badge. The pixmap is decoded in the constructor, again when
 * setSide changes the edge, and again from paintEvent when the device pixel ratio has changed;
 * painting otherwise only draws the kept pixmap. Hover shows and hides the badge through a
 * HoverFade, while face clicks and keys emit tapped or deleteRequested for the owner, which maps
 * them to the item's index given by setIndex.
 */
#include "gui/clipboard/clipboard_image_item.h"

#include "gui/clipboard/clipboard_chip_support.h"
#include "gui/clipboard/clipboard_icon_button.h"
#include "gui/common/accessible_control.h"
#include "gui/common/icon_provider.h"
#include "l10n/app_localizations.h"
#include "theme/theme_provider.h"

#include <QBuffer>
#include <QEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quiverly
{

namespace
{
constexpr int kRadius = 10;
constexpr int kSelectedBorder = 3;
constexpr int kRestingBorder = 1;
constexpr int kMinSide = 24;
constexpr qreal kPlaceholderIconShare = 0.4;
// Decoding never allocates more than this many pixels per edge, whatever the file claims.
constexpr int kMaxDecodedEdge = 4096;
} // namespace

ClipboardImageItemView::ClipboardImageItemView(ClipboardItemPtr item, int side, QWidget* parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_side(std::max(side, kMinSide))
    , m_delete(new ClipboardIconButton(QStringLiteral("close"), ClipboardIconButton::Look::deleteBadge, this))
    , m_deleteFade(new HoverFade(m_delete))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // By keyboard: Tab reaches it, Space or Return selects it, Delete removes it.
    AccessibleControl::mark(this, AccessibleControl::Role::toggle);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_delete->setObjectName(QStringLiteral("clipboardItemDeleteButton"));
    // The badge is sized once; its position is set at every paint.
    m_delete->resize(m_delete->sizeHint());
    connect(m_delete, &QAbstractButton::clicked, this, &ClipboardImageItemView::deleteRequested);
    decode();
    resize(sizeHint());
    retranslate();
}

void ClipboardImageItemView::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of();
    m_delete->setToolTip(texts.deleteText());
    // The number is the index plus one; before setIndex is called the index is -1, so the name
    // ends in 0.
    setAccessibleName(QStringLiteral("%1 %2").arg(texts.copiedPicture()).arg(m_index + 1));
}

void ClipboardImageItemView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
    QWidget::changeEvent(event);
}

void ClipboardImageItemView::setIndex(qsizetype index)
{
    m_index = index;
    setObjectName(QStringLiteral("clipboard_image_%1").arg(index));
    retranslate();
}

void ClipboardImageItemView::setSelected(bool selected)
{
    if (selected != m_selected) {
        m_selected = selected;
        setProperty("selected", selected);
        update();
    }
}

void ClipboardImageItemView::setSide(int side)
{
    // Clamped before comparing, so any value below 24 counts as the current minimum and does not
    // decode again.
    side = std::max(side, kMinSide);
    if (side == m_side) {
        return;
    }
    m_side = side;
    // Decodes before updating geometry, so the new pixmap is ready when the resized widget
    // repaints.
    decode();
    updateGeometry();
    resize(sizeHint());
    update();
}

QSize ClipboardImageItemView::sizeHint() const
{
    return {m_side + 2 * kChipOuterMargin, m_side + 2 * kChipOuterMargin};
}

QRect ClipboardImageItemView::faceRect() const
{
    return {kChipOuterMargin, kChipOuterMargin, m_side, m_side};
}

void ClipboardImageItemView::decode()
{
    const qreal ratio = devicePixelRatioF();
    // Recorded before any early return, so unreadable bytes are not decoded again at every paint
    // on the same screen.
    m_decodedRatio = ratio;
    m_thumbnail = QPixmap();
    ++m_decodeCount;
    // With no bytes the thumbnail stays null and paint shows the placeholder.
    if (!m_item->imageBytes()) {
        return;
    }
    // A local array gives the QBuffer something it can point at for as long as the reader uses it.
    QByteArray bytes = *m_item->imageBytes();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Target edge in device pixels: side 100 at ratio 1.5 gives 150, never more than 4096.
    const int edge = std::min(static_cast<int>(m_side * ratio), kMaxDecodedEdge);
    // When the reader cannot tell the size beforehand, no clip or scale is asked for and the
    // fallback below does the work.
    if (full.isValid() && !full.isEmpty()) {
        // The middle square, scaled to the thumbnail: the reader crops and scales while decoding
        // where the format allows it, so a large photo never exists at full size in memory, and
        // a long thin image (a divider line) never becomes a huge one.
        const int square = std::min(full.width(), full.height());
        // For a 3000×2000 image the square is 2000 and the clip starts at (500, 0).
        reader.setClipRect(QRect((full.width() - square) / 2, (full.height() - square) / 2, square, square));
        reader.setScaledSize(QSize(edge, edge));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return;
    }
    // Covers formats that ignored the clip or scale, and images whose size was unknown: crop the
    // middle square of what was read, then scale it smoothly.
    if (image.width() != edge || image.height() != edge) {
        const int square = std::min(image.width(), image.height());
        image = image.copy((image.width() - square) / 2, (image.height() - square) / 2, square, square)
                    .scaled(edge, edge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    m_thumbnail = QPixmap::fromImage(std::move(image));
    // With the ratio set, the pixmap draws at m_side logical pixels.
    m_thumbnail.setDevicePixelRatio(ratio);
}

void ClipboardImageItemView::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    m_deleteFade->setShown(true);
    update();
    QWidget::enterEvent(event);
}

void ClipboardImageItemView::leaveEvent(QEvent* event)
{
    m_hovered = false;
    m_deleteFade->setShown(false);
    update();
    QWidget::leaveEvent(event);
}

void ClipboardImageItemView::mouseReleaseEvent(QMouseEvent* event)
{
    // Releases on the margin or shadow around the face do not select the item.
    if (event->button() == Qt::LeftButton && faceRect().contains(event->position().toPoint())) {
        Q_EMIT tapped();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void ClipboardImageItemView::keyPressEvent(QKeyEvent* event)
{
    if (!AccessibleControl::handleKey(
            event, [this] { Q_EMIT tapped(); }, [this] { Q_EMIT deleteRequested(); })) {
        QWidget::keyPressEvent(event);
    }
}

void ClipboardImageItemView::focusInEvent(QFocusEvent* event)
{
    // Focus in and out only repaint, because the focus ring is drawn in paintEvent.
    update();
    QWidget::focusInEvent(event);
}

void ClipboardImageItemView::focusOutEvent(QFocusEvent* event)
{
    update();
    QWidget::focusOutEvent(event);
}

void ClipboardImageItemView::paintEvent(QPaintEvent* /*event*/)
{
    if (!qFuzzyCompare(m_decodedRatio, devicePixelRatioF())) {
        decode(); // moved to a screen of another density
    }
    const QRect face = faceRect();
    // The badge is centred on the face's top-right corner and raised so it stays above the
    // thumbnail.
    m_delete->move(face.right() - m_delete->width() / 2, face.top() - m_delete->height() / 2);
    m_delete->raise();

    const ColorScheme& colors = ThemeProvider::currentTheme().colorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn with no border here, because the border is stroked after the image so the image cannot
    // cover it.
    paintShadowedCard(painter, face, kRadius, colors.surfaceContainerHighest, QColor(), 0,
        m_selected ? AppTheme::cardShadow() : AppTheme::subtleShadow());
    QPainterPath clip;
    // Clips to the rounded face so the square thumbnail loses its corners.
    clip.addRoundedRect(QRectF(face), kRadius, kRadius);
    painter.save();
    painter.setClipPath(clip);
    if (!m_thumbnail.isNull()) {
        painter.drawPixmap(face.topLeft(), m_thumbnail);
    } else {
        // The placeholder icon is 40% of the side, e.g. 40 pixels for a side of 100.
        const int iconSize = static_cast<int>(m_side * kPlaceholderIconShare);
        const QPixmap broken
            = IconProvider::pixmap(u"broken_image", colors.onSurfaceVariant, iconSize, devicePixelRatioF());
        painter.drawPixmap(face.center() - QPoint(iconSize / 2, iconSize / 2), broken);
    }
    painter.restore();
    const int borderWidth = m_selected ? kSelectedBorder : kRestingBorder;
    painter.setPen(QPen(m_selected ? colors.primary : colors.outlineVariant, borderWidth));
    painter.setBrush(Qt::NoBrush);
    // Half the border inside the face: 1.5 pixels for the selected border of 3.
    const qreal inset = borderWidth / 2.0;
    painter.drawRoundedRect(QRectF(face).adjusted(inset, inset, -inset, -inset), kRadius, kRadius);
    AccessibleControl::paintFocus(painter, this, face, kRadius);
}

} // namespace quiverly
