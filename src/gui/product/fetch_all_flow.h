#pragma once

#include "ai/ai_usage.h"
#include "base/task_scope.h"
#include "clipboard/fetch_all_run.h"
#include "extraction/extracted_product.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

class QWidget;

namespace quiverly
{

class ClipboardViewModel;
class ProductFetchFlow;
class ProductViewModel;

// What the product page does with the copy board's "Fetch all": reads each link into a product of
// its own under a progress dialog (FetchAllRun, FetchAllDialog), filling each product as it
// arrives, then lists the links that gave nothing. Products already in the list are never written
// to; an untouched empty product at the end of the list takes the first one. Belongs to the page
// (its QObject parent) and stops quietly when the page goes away mid-way.
class FetchAllFlow final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FetchAllFlow)

public:
    FetchAllFlow(QWidget* page, ProductViewModel& productViewModel, ClipboardViewModel& clipboardViewModel,
        ProductFetchFlow& filler);

    // Starts reading `urls` without waiting (nothing when a run is going on); finished() follows.
    void fetchAll(const QStringList& urls);
    QCoro::Task<> _run(QStringList urls);
    // The run going on, if any.
    FetchAllRun* currentRun() const { return m_run; }
    // The AI tokens of the current or last run, summed over its links; the summary states them.
    const AIUsage& usage() const { return m_usage; }

    // The summary's text for the links that gave nothing: one "address — reason" line each.
    static QString failuresText(const QList<QPair<QString, QString>>& failures);

Q_SIGNALS:
    void finished();

private:
    QCoro::Task<std::optional<ExtractedProduct>> extract(QString url);
    QCoro::Task<> deliver(QString url, ExtractedProduct product);

    QPointer<QWidget> m_page;
    ProductViewModel& m_productViewModel;
    ClipboardViewModel& m_clipboardViewModel;
    ProductFetchFlow& m_filler;
    QPointer<FetchAllRun> m_run;
    AIUsage m_usage;
    // The run under way; it ends with the flow. Last, so that it goes first.
    TaskScope m_work;
};

} // namespace quiverly
