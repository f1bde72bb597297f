#pragma once

#include "clipboard/clipboard_item.h"

#include <QWidget>

namespace quiverly
{

class ClipboardIconButton;
class HoverFade;
class Spinner;

// One text item of the clipboard column: a compact chip for plain text, a full-width card with a
// fetch button for a link. Object names of its parts: clipboardItemDeleteButton,
// clipboardFetchButton, clipboardFetchSpinner. By keyboard: Tab reaches it, Space or Return selects it
// (as a click does), Delete removes it. A link card is also marked for fetching with others by
// Ctrl+click or Ctrl+Space.
class ClipboardTextItemView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClipboardTextItemView)

public:
    static constexpr int kMaxChipWidth = 280;
    static constexpr int kMaxLines = 2;

    ClipboardTextItemView(ClipboardItemPtr item, bool isUrl, QWidget* parent = nullptr);

    const ClipboardItemPtr& item() const { return m_item; }
    bool isUrl() const { return m_isUrl; }
    bool isSelected() const { return m_selected; }
    bool isMarked() const { return m_marked; }
    bool isLoading() const { return m_loading; }
    bool isHovered() const { return m_hovered; }
    qsizetype index() const { return m_index; }
    // The text as shown: at most two lines, cut with an ellipsis.
    const QString& displayedText() const { return m_displayed; }

    void setIndex(qsizetype index);
    void setSelected(bool selected);
    void setMarked(bool marked);
    void setLoading(bool loading);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

Q_SIGNALS:
    void tapped();
    // Ctrl+click or Ctrl+Space on a link card: mark it for fetching, or unmark it.
    void markToggled();
    void deleteRequested();
    void fetchRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    QRect faceRect() const;
    QRect textRect() const;
    void layoutChildren();
    void updateElidedText();

    ClipboardItemPtr m_item;
    bool m_isUrl;
    QString m_flat; // the text as one line, cut to what a chip can show
    qsizetype m_index = -1;
    bool m_selected = false;
    bool m_marked = false;
    bool m_loading = false;
    bool m_hovered = false;
    QString m_displayed;
    int m_elidedForWidth = -1;
    ClipboardIconButton* m_delete;
    HoverFade* m_deleteFade;
    ClipboardIconButton* m_fetch = nullptr;
    Spinner* m_spinner = nullptr;
};

} // namespace quiverly
