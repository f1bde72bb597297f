#pragma once

#include "product/product_presenter.h"

#include <QPointer>
#include <QWidget>

namespace quiverly
{

class LoadingDialog;

// Shows what the product flows report on the product page: result dialogs, notices and the
// blocking progress dialog. It holds the page weakly: a save that outlives the page shows
// nothing, and closing the progress dialog afterwards is harmless.
class ProductPagePresenter final : public ProductPresenter
{
public:
    explicit ProductPagePresenter(QWidget* page);

    bool isShown() const override;
    void showPopup(const QString& title, const QString& message, ResultIcon icon, QRgb color) override;
    void showNotice(const QString& key, const QString& text) override;
    void showLoadingDialog() override;
    void closeLoadingDialog() override;

private:
    QPointer<QWidget> m_page;
    QList<QPointer<LoadingDialog>> m_loading;
};

} // namespace quiverly
