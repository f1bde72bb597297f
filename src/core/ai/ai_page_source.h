#pragma once

#include "ai/ai_limits.h"
#include "ai/page_content.h"
#include "net/page_fetcher.h"

#include <QCoroTask>
#include <QString>

#include <exception>
#include <optional>

class QNetworkAccessManager;

namespace quiverly
{

// The product page of one analysis, downloaded at most once and prepared at most once, shared by
// every provider the analysis tries and by its rule-based fallback.
class AIPageSource
{
public:
    AIPageSource(QNetworkAccessManager* network, QString url, AILimits limits);

    const QString& url() const { return m_url; }

    // The prepared page. The first call downloads it; a failed download fails every call the same
    // way: the download's HttpError, or AIProviderException "Failed to fetch URL" for a status
    // other than 200.
    QCoro::Task<PageContent> content();
    // Downloads the page when that was not tried yet; never throws.
    QCoro::Task<> download();

    bool attempted() const { return m_attempted; }
    // The answer when one arrived (any status); absent before the download or when it failed.
    const std::optional<FetchedBody>& fetched() const { return m_fetched; }

    // The page's text as decoded for the prompt; empty before content() succeeded.
    const QString& html() const { return m_html; }

    // The headers every page request carries.
    static QNetworkRequest pageRequest(const QString& url);

private:
    QNetworkAccessManager* m_network;
    QString m_url;
    AILimits m_limits;
    bool m_attempted = false;
    std::optional<FetchedBody> m_fetched;
    std::exception_ptr m_failure;
    std::optional<PageContent> m_content;
    QString m_html;
};

} // namespace quiverly
