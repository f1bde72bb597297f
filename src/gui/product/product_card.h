#pragma once

#include "product/product.h"

#include <QFrame>
#include <QImage>

class QLabel;
class QToolButton;

namespace quiverly
{

// One product of the list: its thumbnail, its name and a remove button. The current card is
// outlined in the primary colour. The thumbnail is decoded once per image value and kept at
// display size, so refreshing the list after an edit costs no decoding.
class ProductCard final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProductCard)

public:
    // Thumbnail square: 4.5 % of the window width.
    static constexpr double kThumbnailFraction = 0.045;

    explicit ProductCard(QWidget* parent = nullptr);

    void setProduct(const ProductValues& values, bool isCurrent, int windowWidth);
    bool isCurrent() const { return m_isCurrent; }
    QString nameText() const;
    bool hasThumbnail() const { return m_hasThumbnail; }

    // The name shown for a product: "Current product" for the current card without title and
    // name, else "title" if present, else "name" if present, else "Untitled".
    static QString displayName(const ProductValues& values, bool isCurrent);
    // The first present value of "image_1920", "image", "images" when it is a non-empty text.
    static QString thumbnailValue(const ProductValues& values);

Q_SIGNALS:
    void selectRequested();
    void removeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateThumbnail(const QString& base64, int side);
    void updateName();
    void retranslateRemove();

    QLabel* m_thumbnail;
    QLabel* m_name;
    QToolButton* m_remove;
    bool m_isCurrent = false;
    bool m_hasThumbnail = false;
    ProductValues m_values;
    QString m_fullName;
    // The image value the thumbnail was made from (compared by hash: values can be large).
    std::optional<std::pair<qsizetype, size_t>> m_thumbnailKey;
    int m_thumbnailSide = 0;
};

} // namespace quiverly
