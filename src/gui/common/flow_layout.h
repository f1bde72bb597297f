/*
 * Declares a wrapping QLayout whose height depends on its width: heightForWidth runs the placement
 * pass without moving items, so a parent gets the height the current width needs.
 */
#pragma once

#include <QLayout>
#include <QList>

namespace quiverly
{

// Lays its items out left to right and wraps them onto further lines.
class FlowLayout final : public QLayout
{
public:
    FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing);
    ~FlowLayout() override;
    Q_DISABLE_COPY_MOVE(FlowLayout)

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // The rectangle's height is ignored; only its width drives the wrapping.
    int heightForWidth(int width) const override { return doLayout(QRect(0, 0, width, 0), true); }
    QSize minimumSize() const override;
    // The hint equals the minimum, so no extra space is requested.
    QSize sizeHint() const override { return minimumSize(); }
    void setGeometry(const QRect& rect) override;

private:
    int doLayout(const QRect& rect, bool testOnly) const;

    // Owned items, deleted by the destructor.
    QList<QLayoutItem*> m_items;
    int m_hSpacing;
    int m_vSpacing;
};

} // namespace quiverly
