#pragma once

#include "product/product_presenter.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace quiverly
{

class LoadingDialog;
class UrlOpener;

// Shows what the product flows report on the product page: result dialogs, notices and the
// blocking progress dialog. It holds the page weakly: a save that outlives the page shows
// nothing, and closing the progress dialog afterwards is harmless.
class ProductPagePresenter final : public ProductPresenter
{
public:
    // `opener` opens an existing product from the duplicate question (none: it cannot be opened).
    explicit ProductPagePresenter(QWidget* page, std::shared_ptr<UrlOpener> opener = nullptr);

    bool isShown() const override;
    void showPopup(const QString& title, const QString& message, ResultIcon icon, QRgb color) override;
    void showNotice(const QString& key, const QString& text) override;
    void showLoadingDialog() override;
    void closeLoadingDialog() override;
    QCoro::Task<DuplicateChoice> askAboutDuplicates(QList<DuplicateFinding> findings, qsizetype others) override;

private:
    QPointer<QWidget> m_page;
    std::shared_ptr<UrlOpener> m_opener;
    QList<QPointer<LoadingDialog>> m_loading;
};

} // namespace quiverly
