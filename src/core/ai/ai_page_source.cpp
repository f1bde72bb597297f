/*
 * Downloads a product page once and prepares it once for several callers. download() records
 * either the fetched body or the exception describing the failure, and never throws. content()
 * awaits it, rethrows a stored failure, and rejects a status other than 200. On first success it
 * decodes the page, builds PageContent and caches both.
 */
#include "ai/ai_page_source.h"

#include "ai/ai_provider_exception.h"
#include "extraction/url_product_extractor.h"
#include "html/html_decoding.h"
#include "net/http_error.h"

#include <QUrl>

namespace quiverly
{

AIPageSource::AIPageSource(QNetworkAccessManager* network, QString url, AILimits limits)
    : m_network(network)
    , m_url(std::move(url))
    , m_limits(limits)
{
}

QNetworkRequest AIPageSource::pageRequest(const QString& url)
{
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("User-Agent", UrlProductExtractor::kUserAgent);
    request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/*,*/*;q=0.8");
    request.setRawHeader("Accept-Language", "en-US,en;q=0.9");
    return request;
}

QCoro::Task<> AIPageSource::download()
{
    // A second call returns at once even after a failure, so retrying the download needs a new
    // AIPageSource.
    if (m_attempted) {
        co_return;
    }
    m_attempted = true;
    // The message names only the path, not the host or query.
    const QString what = QStringLiteral("GET ") + QUrl(m_url).path();
    try {
        const FetchedBody fetched
            = co_await PageFetcher::fetch(m_network, pageRequest(m_url), m_limits.pageTimeout, m_limits.maxPageBytes);
        // Failures map to HttpError kinds: timeout to Timeout, too large to BadResponse with the
        // status, network to Connection.
        switch (fetched.failure) {
        case FetchedBody::Failure::none:
            m_fetched = fetched;
            break;
        case FetchedBody::Failure::timeout:
            throw HttpError(HttpError::Kind::Timeout,
                QStringLiteral("%1 timed out after %2 s").arg(what).arg(double(m_limits.pageTimeout.count()) / 1000.0));
        case FetchedBody::Failure::tooLarge:
            throw HttpError(HttpError::Kind::BadResponse, what + QStringLiteral(": page too large"), fetched.status);
        case FetchedBody::Failure::network:
            throw HttpError(HttpError::Kind::Connection, what + QStringLiteral(" failed: ") + fetched.errorText);
        }
    } catch (...) {
        // The exception is kept, and every content() call rethrows the same one.
        m_failure = std::current_exception();
    }
}

QCoro::Task<PageContent> AIPageSource::content()
{
    co_await download();
    if (m_failure) {
        std::rethrow_exception(m_failure);
    }
    // A fetched page with another status is an AIProviderException, built anew on each call.
    if (m_fetched->status != 200) {
        throw AIProviderException(
            QStringLiteral("Failed to fetch URL"), QStringLiteral("HTTP %1").arg(m_fetched->status), true);
    }
    // Prepared only on the first successful call; later calls return a copy of the cache.
    if (!m_content) {
        // Decoding uses the body and the declared content type; when it yields nothing, the raw
        // bytes are read as UTF-8.
        const std::optional<DecodedHtml> decoded = decodeHtml(m_fetched->body, m_fetched->contentType);
        m_html = QString::fromUtf8(decoded ? decoded->utf8 : m_fetched->body);
        m_content = PageContent::fromHtml(m_html, m_url);
    }
    co_return *m_content;
}

} // namespace quiverly
