#pragma once

#include "base/app_exception.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

namespace quiverly
{

// A failed HTTP request: either an answer outside 200..299 (kind BadResponse, status and body
// set), or no answer at all (status 0, the kind says why). Shared by every HTTP client of the
// application so that user messages can be chosen from the kind and status alone.
//
// The text form is "HttpError: <message>"; the message names the method and path, never the query
// (it can carry one-time codes) and never the body.
class HttpError : public AppException
{
public:
    enum class Kind {
        BadResponse, // an answer arrived with a status outside 200..299
        Timeout, // the time limit of the request ran out
        Connection, // no connection could be made (refused, host not found, network down)
        Cancelled, // the request was aborted by the application
        Certificate, // the server's TLS certificate was rejected
        Other, // any other transport failure (connection closed mid-answer, protocol error)
    };

    HttpError(Kind kind, QString message, int status = 0, QByteArray rawBody = {});

    QString typeName() const override { return QStringLiteral("HttpError"); }
    bool isCancellation() const override { return m_kind == Kind::Cancelled; }

    Kind kind() const { return m_kind; }
    // 0 when no answer was received.
    int status() const { return m_status; }
    bool hasResponse() const { return m_status != 0; }
    // The answer body as received (empty without an answer).
    const QByteArray& rawBody() const { return m_rawBody; }
    // The body decoded: a JSON object or list when it parses as JSON, else the text itself, or
    // null when the body is empty.
    QJsonValue body() const;

    static QString kindName(Kind kind);

private:
    Kind m_kind;
    int m_status;
    QByteArray m_rawBody;
};

} // namespace quiverly
