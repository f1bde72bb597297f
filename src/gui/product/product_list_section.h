#pragma once

#include <QKeySequence>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quiverly
{

class ProductCard;
class ProductViewModel;

// The product list column: one card per product and the "Add Product" button, scrollable as a
// whole. Cards are kept and updated in place; only a changed count adds or removes cards. While the
// only product is still blank, a hint (productListEmptyHint) says how to go on.
class ProductListSection final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProductListSection)

public:
    explicit ProductListSection(ProductViewModel* viewModel, QWidget* parent = nullptr);

    void refresh();
    void setWindowWidth(int width);
    QList<ProductCard*> cards() const { return m_cards; }
    QPushButton* addButton() const { return m_add; }
    // The keys of the new-product shortcut, named in the add button's tooltip.
    void setAddShortcutHint(const QKeySequence& keys);

Q_SIGNALS:
    void addProductRequested();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    // Fits the add button's label to the narrow column: without the icon first, then elided, with
    // the whole label as the tooltip.
    void fitAddButtonLabel();

    ProductViewModel* m_viewModel;
    QWidget* m_cardsArea;
    QVBoxLayout* m_cardsLayout;
    QLabel* m_emptyHint;
    QPushButton* m_add;
    QList<ProductCard*> m_cards;
    int m_windowWidth = 1280;
    QKeySequence m_addKeys;
};

} // namespace quiverly
