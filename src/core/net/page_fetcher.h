#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>

#include <chrono>

class QNetworkAccessManager;

namespace quiverly
{

// The outcome of one capped download.
struct FetchedBody {
    enum class Failure { none, timeout, tooLarge, network };

    Failure failure = Failure::none;
    int status = 0;
    // The content-type header as sent (empty when missing).
    QByteArray contentType;
    QByteArray body;
    QString errorText;

    bool ok() const { return failure == Failure::none; }
};

// Downloads one address with GET, with a limit on the whole request and a cap on the body: an
// answer that is slower than `timeout` or larger than `maxBytes` (announced or received) is aborted
// and reported as failed, so an endless or huge answer never exhausts memory. Redirects are followed
// only to the same host or to a public address (see redirect_rules.h).
class PageFetcher
{
public:
    static QCoro::Task<FetchedBody> fetch(
        QNetworkAccessManager* network, QNetworkRequest request, std::chrono::milliseconds timeout, qint64 maxBytes);
};

} // namespace quiverly
