#pragma once

#include "extraction/extracted_product.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quiverly
{

// Reads several product links, each into a product of its own, and reports its progress. The
// links are read one after the other, in the order given: never two requests to one site at a
// time, and the extraction (which reports its method and state for one page) is never shared.
// Each product is handed over as soon as it is read; links that give nothing are listed with the
// reason. Cancelling stops the run after the link being read, whose result is dropped.
class FetchAllRun final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FetchAllRun)

public:
    // Reads one link: absent when the page holds no product; a failure's text form is the reason.
    using Extract = std::function<QCoro::Task<std::optional<ExtractedProduct>>(QString url)>;
    // Receives a product read from `url`; awaited before the next link is read.
    using Deliver = std::function<QCoro::Task<>(QString url, ExtractedProduct product)>;

    struct Failure {
        QString url;
        // Empty when the page was read but held no product data.
        QString reason;
        bool operator==(const Failure&) const = default;
    };

    FetchAllRun(QStringList urls, Extract extract, Deliver deliver, QObject* parent = nullptr);

    // The web links among `texts`, each once, in their order.
    static QStringList linksOf(const QStringList& texts);

    // Reads every link; completes when all are read or the run was cancelled. Runs once.
    QCoro::Task<> run();
    void cancel();

    const QStringList& urls() const { return m_urls; }
    qsizetype total() const { return m_urls.size(); }
    // 1-based position of the link being read (0 before the run starts).
    qsizetype position() const { return m_position; }
    QString currentUrl() const { return m_position > 0 ? m_urls.value(m_position - 1) : QString(); }
    int fetchedCount() const { return m_fetched; }
    const QList<Failure>& failures() const { return m_failures; }
    bool isCancelled() const { return m_cancelled; }
    bool isFinished() const { return m_finished; }

Q_SIGNALS:
    // Another link is being read, or a product was handed over.
    void progressChanged();
    void finished();

private:
    QStringList m_urls;
    Extract m_extract;
    Deliver m_deliver;
    qsizetype m_position = 0;
    int m_fetched = 0;
    QList<Failure> m_failures;
    bool m_started = false;
    bool m_cancelled = false;
    bool m_finished = false;
};

} // namespace quiverly
