/*
 * Runs "fetch all" over a list of links. fetchAll starts at most one FetchAllRun at a time, and
 * _run gives that run extract and deliver as its steps. While the run lasts, a FetchAllDialog is
 * shown if the page is visible, and the outcome is reported afterwards. extract reads each link
 * through the clipboard view model and adds up the AI token usage, while deliver hands each result
 * to the ProductFetchFlow to fill a product. The flow is a child of the page, and extract and _run
 * check through a QPointer that it still exists after their awaits.
 */
#include "gui/product/fetch_all_flow.h"

#include "clipboard/clipboard_view_model.h"
#include "clipboard/fetch_all_run.h"
#include "gui/common/notice.h"
#include "gui/common/popup_dialog.h"
#include "gui/product/fetch_all_dialog.h"
#include "gui/product/product_fetch_flow.h"
#include "l10n/app_localizations.h"
#include "product/product_presenter.h"
#include "product/product_view_model.h"

#include <QWidget>

namespace quiverly
{

FetchAllFlow::FetchAllFlow(
    QWidget* page, ProductViewModel& productViewModel, ClipboardViewModel& clipboardViewModel, ProductFetchFlow& filler)
    : QObject(page)
    , m_page(page)
    , m_productViewModel(productViewModel)
    , m_clipboardViewModel(clipboardViewModel)
    , m_filler(filler)
{
    setObjectName(QStringLiteral("fetchAllFlow"));
}

void FetchAllFlow::fetchAll(const QStringList& urls)
{
    // A call while a run is active, or with no links, does nothing.
    if (m_run || urls.isEmpty()) {
        return;
    }
    m_work.start(_run(urls));
}

QString FetchAllFlow::failuresText(const QList<QPair<QString, QString>>& failures)
{
    const QString noData = AppLocalizations::of().fetchAllNoData();
    QStringList lines;
    for (const auto& [url, reason] : failures) {
        // A failure with an empty reason shows the localized "no data" text after the dash.
        lines.append(url + QStringLiteral(" — ") + (reason.isEmpty() ? noData : reason));
    }
    return lines.join(u'\n');
}

QCoro::Task<std::optional<ExtractedProduct>> FetchAllFlow::extract(QString url)
{
    // The board's own extraction: the AI first when configured, then the page's rules.
    const QPointer<FetchAllFlow> self(this);
    ClipboardViewModel& clipboard = m_clipboardViewModel;
    std::optional<ExtractedProduct> product = co_await clipboard.extractProductFromUrl(url, -1);
    // The flow may be destroyed while the extraction is awaited, so m_usage is touched only if
    // self is still valid.
    if (self && clipboard.lastAiUsage()) {
        m_usage += *clipboard.lastAiUsage();
    }
    co_return product;
}

QCoro::Task<> FetchAllFlow::deliver(QString url, ExtractedProduct product)
{
    Q_UNUSED(url);
    // A new product for each link; only a last product nobody touched yet is taken instead.
    const QList<Product>& products = m_productViewModel.products();
    // The last product is compared with a freshly created empty one. For example, with [A, empty]
    // the empty product at index 1 is reused; with [A], a new product is appended and becomes
    // index 1.
    if (products.isEmpty() || !(products.last() == m_productViewModel._createEmptyProduct())) {
        m_productViewModel.addProduct();
    }
    const qsizetype index = m_productViewModel.products().size() - 1;
    m_productViewModel.setCurrentProductIndex(index);
    // The filling awaits a picture: it finds this product by its key, wherever the list moves it.
    const quint64 productKey = m_productViewModel.products().at(index).key;
    ProductFetchFlow& filler = m_filler;
    // Because deliver returns only when the filling is done, the run handles one product at a
    // time.
    co_await filler.fillProduct(productKey, std::move(product), filler.crmType());
}

QCoro::Task<> FetchAllFlow::_run(QStringList urls)
{
    const QPointer<FetchAllFlow> self(this);
    // Usage is reset so that the report covers only this run.
    m_usage = {};
    auto* run = new FetchAllRun(
        urls, [this](QString url) { return extract(std::move(url)); },
        [this](QString url, ExtractedProduct product) { return deliver(std::move(url), std::move(product)); }, this);
    m_run = run;
    if (m_page && m_page->isVisible()) {
        (new FetchAllDialog(m_page, *run))->open();
    }
    co_await run->run();
    // If the flow was destroyed during the run, nothing after this point may touch its members.
    if (!self) {
        co_return;
    }
    // m_run is cleared before the report, so fetchAll accepts a new list at once. deleteLater
    // keeps run valid for the reads of fetchedCount and failures below.
    m_run = nullptr;
    run->deleteLater();
    if (m_page && m_page->isVisible()) {
        const AppLocalizations l10n = AppLocalizations::of();
        const QString done
            = l10n.translate(u"fetch_all_done", {{QStringLiteral("count"), QString::number(run->fetchedCount())}})
            + (m_usage.isEmpty() ? QString() : u' ' + l10n.aiTokenUsage(m_usage.inputTokens, m_usage.outputTokens));
        // Failures take precedence: they get a popup listing each one after the done text. A
        // cancelled run without failures gets a warning, and any other run gets a success notice.
        if (!run->failures().isEmpty()) {
            QList<QPair<QString, QString>> failures;
            for (const FetchAllRun::Failure& failure : run->failures()) {
                failures.append({failure.url, failure.reason});
            }
            showPopup(m_page, l10n.fetchAllFailuresTitle(), done + QStringLiteral("\n\n") + failuresText(failures),
                QStringLiteral("warning"), QColor::fromRgba(ResultColor::kPartial));
        } else if (run->isCancelled()) {
            Notice::showWarning(m_page, l10n.fetchAllCancelled() + QStringLiteral(" — ") + done);
        } else {
            Notice::showSuccess(m_page, done);
        }
    }
    // finished is emitted even when the page is hidden and no report was shown.
    Q_EMIT finished();
}

} // namespace quiverly
