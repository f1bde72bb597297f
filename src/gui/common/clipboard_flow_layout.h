#pragma once

#include <QLayout>
#include <QList>

namespace quiverly
{

// Lays its widgets out left to right and wraps them onto further lines. A widget whose horizontal
// size policy expands takes a line of its own over the full width (the link cards).
class ClipboardFlowLayout final : public QLayout
{
public:
    explicit ClipboardFlowLayout(QWidget* parent, int spacing);
    ~ClipboardFlowLayout() override;
    Q_DISABLE_COPY_MOVE(ClipboardFlowLayout)

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    // Puts the widgets' items into `order` (every widget of the layout, each once).
    void reorder(const QList<QWidget*>& order);

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return doLayout(QRect(0, 0, width, 0), true); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int doLayout(const QRect& rect, bool measureOnly) const;

    QList<QLayoutItem*> m_items;
    int m_spacing;
};

} // namespace quiverly
