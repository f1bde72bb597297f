#include "gui/product/product_page_presenter.h"

#include "gui/common/loading_dialog.h"
#include "gui/common/notice.h"
#include "gui/common/popup_dialog.h"
#include "gui/product/duplicate_dialog.h"
#include "l10n/app_localizations.h"

namespace quiverly
{

ProductPagePresenter::ProductPagePresenter(QWidget* page, std::shared_ptr<UrlOpener> opener)
    : m_page(page)
    , m_opener(std::move(opener))
{
}

QCoro::Task<DuplicateChoice> ProductPagePresenter::askAboutDuplicates(
    QList<DuplicateFinding> findings, qsizetype others)
{
    // A page that is not shown cannot ask: nothing is saved again unasked.
    if (!isShown()) {
        co_return DuplicateChoice::Cancel;
    }
    const DuplicateChoice choice = co_await DuplicateDialog::ask(m_page, std::move(findings), m_opener, others);
    // The page may have gone while the question was open (signed out, another screen).
    co_return isShown() ? choice : DuplicateChoice::Cancel;
}

bool ProductPagePresenter::isShown() const
{
    return m_page && m_page->isVisible();
}

void ProductPagePresenter::showPopup(const QString& title, const QString& message, ResultIcon icon, QRgb color)
{
    if (!isShown()) {
        return;
    }
    const QString iconName = icon == ResultIcon::CheckCircle ? QStringLiteral("check_circle")
        : icon == ResultIcon::Warning                        ? QStringLiteral("warning")
                                                             : QStringLiteral("error");
    quiverly::showPopup(m_page, title, message, iconName, QColor::fromRgba(color));
}

void ProductPagePresenter::showNotice(const QString& key, const QString& text)
{
    if (!isShown()) {
        return;
    }
    // The key gives the text in the current language; the English text stands in for a key the
    // table lacks, and for a text with values filled in.
    const QString localized = AppLocalizations::of().translate(key);
    Notice::show(m_page, localized == key || AppLocalizations::parameterisedKeys().contains(key) ? text : localized);
}

void ProductPagePresenter::showLoadingDialog()
{
    if (!isShown()) {
        return;
    }
    m_loading.append(quiverly::showLoadingDialog(m_page));
}

void ProductPagePresenter::closeLoadingDialog()
{
    // Closes the dialog this presenter opened, never whatever else is on top by then.
    while (!m_loading.isEmpty()) {
        QPointer<LoadingDialog> dialog = m_loading.takeLast();
        if (dialog) {
            dialog->dismiss();
            return;
        }
    }
}

} // namespace quiverly
