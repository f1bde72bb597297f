/*
 * Runs a list of links through an extract callback and then a deliver callback, strictly one link
 * at a time, counting deliveries and recording failures. run walks the list once. cancel only sets
 * a flag, which the loop checks between links and after each extraction, so the current extraction
 * finishes but its result is dropped.
 */
#include "clipboard/fetch_all_run.h"

#include "app/app_exception.h"
#include "app/log.h"
#include "extraction/url_pattern.h"

#include <QPointer>

#include <exception>

namespace quiverly
{

FetchAllRun::FetchAllRun(QStringList urls, Extract extract, Deliver deliver, QObject* parent)
    : QObject(parent)
    , m_urls(std::move(urls))
    , m_extract(std::move(extract))
    , m_deliver(std::move(deliver))
{
}

QStringList FetchAllRun::linksOf(const QStringList& texts)
{
    QStringList links;
    for (const QString& text : texts) {
        const QString link = text.trimmed();
        // A link pasted twice, once with surrounding spaces, is kept only once.
        if (isUrl(link) && !links.contains(link)) {
            links.append(link);
        }
    }
    return links;
}

void FetchAllRun::cancel()
{
    // Cancelling a finished or already cancelled run does nothing and emits nothing.
    if (!m_finished && !m_cancelled) {
        m_cancelled = true;
        Q_EMIT progressChanged();
    }
}

QCoro::Task<> FetchAllRun::run()
{
    if (m_started) {
        co_return;
    }
    m_started = true;
    const QPointer<FetchAllRun> self(this);
    for (qsizetype i = 0; i < m_urls.size() && !m_cancelled; ++i) {
        const QString url = m_urls.at(i);
        m_position = i + 1;
        Q_EMIT progressChanged();
        // A slot of progressChanged may have destroyed the run, so the guard is checked after
        // every emission and await before any member is touched.
        if (!self) {
            co_return;
        }
        std::optional<ExtractedProduct> product;
        QString reason;
        bool failed = false;
        try {
            // Copied: the run may go away while the link is read.
            const Extract extract = m_extract;
            product = co_await extract(url);
        } catch (...) {
            failed = true;
            reason = describeException(std::current_exception());
        }
        if (!self) {
            co_return;
        }
        if (m_cancelled) {
            break;
        }
        // A page with no product, or a product without data, is recorded as a failure with an
        // empty reason.
        if (failed || !product || !product->hasData()) {
            logDebug(u"Extraction", QStringLiteral("Nothing read from %1: %2").arg(url, reason));
            m_failures.append({url, reason});
            continue;
        }
        bool delivered = true;
        try {
            const Deliver deliver = m_deliver;
            co_await deliver(url, *product);
        } catch (...) {
            delivered = false;
            reason = describeException(std::current_exception());
        }
        if (!self) {
            co_return;
        }
        if (delivered) {
            ++m_fetched;
        } else {
            m_failures.append({url, reason});
        }
        Q_EMIT progressChanged();
    }
    m_finished = true;
    Q_EMIT finished();
}

} // namespace quiverly
