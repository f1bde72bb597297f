#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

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
// and reported as failed, so an endless or huge answer never exhausts memory.
//
// `copied` is the address the user copied: absent when the request's own address is that one, an
// empty address when the user copied none (a product read from copied text). A request for another
// address (a picture that a page named) is sent only where redirect_rules.h
// allows: to the copied address's host, or to a public address (a name is looked up first, and asked
// only when every address it has is public). Redirects are followed under the same rule, and never
// from https to http. Refusals fail as network failures whose text says "refused".
//
// What Qt 6.4 allows: QNetworkAccessManager looks the name up again when it connects, and has no
// way to be handed the addresses checked here, so a name whose answer changes between the two
// look-ups (DNS rebinding) is not caught; names written as IP addresses and local names are.
class PageFetcher
{
public:
    static QCoro::Task<FetchedBody> fetch(QNetworkAccessManager* network, QNetworkRequest request,
        std::chrono::milliseconds timeout, qint64 maxBytes, std::optional<QUrl> copied = std::nullopt);
};

} // namespace quiverly
