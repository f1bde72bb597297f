#pragma once

#include "net/http_error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace quiverly
{

// One received answer with a status from 200 to 299.
struct HttpResponse {
    int status = 0;
    QByteArray body;
};

struct HttpRequestOptions {
    // Limit for the whole request, from sending to the last byte; 0 means none.
    int timeoutMs = 0;
    // Answers larger than this fail as HttpError::Kind::BadResponse.
    qint64 maxBodyBytes = 0;
    // The body holds a password, key or token: no redirect is followed at all (a 3xx answer fails).
    bool bodyCarriesSecret = false;
};

inline constexpr qint64 kDefaultMaxBodyBytes = 32LL * 1024 * 1024;

// Sends one request and completes with its answer. Every failure is an HttpError: an answer
// outside 200..299 carries its status and body; a time-out, a refused connection, a rejected
// certificate or an abort carry the matching kind. `method` is the HTTP verb ("GET", "POST", ...).
// Requests carry credentials (headers, keys, passwords): a redirect is followed only within the same
// origin, and not at all when `options.bodyCarriesSecret`; a request that asks for a laxer policy
// gets the same-origin one.
// A reply deleted before it finished (its manager went) ends the request as Cancelled; `onSent`,
// when given, is told of the reply as soon as it is sent (a NetworkClient counts it as its own).
QCoro::Task<HttpResponse> sendHttpRequest(QNetworkAccessManager* nam, QNetworkRequest request, QByteArray method,
    QByteArray body = {}, HttpRequestOptions options = {}, std::function<void(QNetworkReply*)> onSent = {});

} // namespace quiverly
