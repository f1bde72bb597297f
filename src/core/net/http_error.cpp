/*
 * Builds the HTTP failure exception, keeping the body bytes as received and decoding them only
 * when body() is asked for; kindName gives each kind a short readable label.
 */
#include "net/http_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace quiverly
{

HttpError::HttpError(Kind kind, QString message, int status, QByteArray rawBody)
    : AppException(std::move(message))
    , m_kind(kind)
    , m_status(status)
    , m_rawBody(std::move(rawBody))
{
}

QJsonValue HttpError::body() const
{
    // A body of whitespace alone counts as empty.
    if (m_rawBody.trimmed().isEmpty()) {
        return QJsonValue(QJsonValue::Null);
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(m_rawBody, &error);
    if (error.error == QJsonParseError::NoError) {
        if (document.isObject()) {
            return document.object();
        }
        if (document.isArray()) {
            return document.array();
        }
    }
    // Anything that is not a JSON object or list, whether it parsed or not, comes back as its
    // text, e.g. an HTML error page.
    return QString::fromUtf8(m_rawBody);
}

QString HttpError::kindName(Kind kind)
{
    switch (kind) {
    case Kind::BadResponse:
        return QStringLiteral("bad response");
    case Kind::Timeout:
        return QStringLiteral("timeout");
    case Kind::Connection:
        return QStringLiteral("connection");
    case Kind::Cancelled:
        return QStringLiteral("cancelled");
    case Kind::Certificate:
        return QStringLiteral("certificate");
    case Kind::Other:
        break;
    }
    // Kind::Other and any value outside the enum both reach this fallback.
    return QStringLiteral("other");
}

} // namespace quiverly
