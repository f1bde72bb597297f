#pragma once

#include "clipboard/clipboard_item.h"

#include <QPixmap>
#include <QWidget>

namespace quiverly
{

class ClipboardIconButton;
class HoverFade;

// One image item of the bottom strip: a square thumbnail with a delete badge that fades in on
// hover. The image is decoded once per display size, straight to that size; painting only draws
// the kept pixmap.
class _ClipboardImageItem final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(_ClipboardImageItem)

public:
    _ClipboardImageItem(ClipboardItemPtr item, int side, QWidget* parent = nullptr);

    const ClipboardItemPtr& item() const { return m_item; }
    qsizetype index() const { return m_index; }
    bool isSelected() const { return m_selected; }
    bool isHovered() const { return m_hovered; }
    int side() const { return m_side; }
    // False when the bytes are not an image the platform can read (a placeholder is shown).
    bool hasImage() const { return !m_thumbnail.isNull(); }
    // How often the bytes were decoded (once per display size).
    int decodeCount() const { return m_decodeCount; }
    // The decoded thumbnail, in device pixels.
    QSize thumbnailPixels() const { return m_thumbnail.size(); }
    QImage thumbnailImage() const { return m_thumbnail.toImage(); }

    void setIndex(qsizetype index);
    void setSelected(bool selected);
    // The thumbnail's edge in logical pixels; decodes again only when it changes.
    void setSide(int side);

    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void decode();
    QRect faceRect() const;

    ClipboardItemPtr m_item;
    qsizetype m_index = -1;
    int m_side;
    qreal m_decodedRatio = 0;
    bool m_selected = false;
    bool m_hovered = false;
    QPixmap m_thumbnail;
    int m_decodeCount = 0;
    ClipboardIconButton* m_delete;
    HoverFade* m_deleteFade;
};

} // namespace quiverly
