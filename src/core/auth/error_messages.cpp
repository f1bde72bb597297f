/*
 * Turns any failure into one short text for the user. HTTP errors go through messageFor(): an
 * answered 5xx status gives the server-error text. Otherwise the server's own `message` or `error`
 * field is used, then a text chosen by status, then one chosen by kind of failure. Other
 * exceptions show their describeException() text without its "Exception: " prefix, or the
 * unexpected-error text. httpStatusOf() uses the same rethrow dispatch to read a status only from
 * HTTP errors that have an answer.
 */
#include "auth/error_messages.h"

#include "base/app_exception.h"
#include "l10n/app_localizations.h"
#include "net/http_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quiverly
{

namespace
{

// Numbers go through QString::number, so 42.0 becomes "42". Objects and arrays become compact
// JSON. Null and undefined give empty text.
QString textForm(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble());
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default:
        return {};
    }
}

QString messageFor(const HttpError& error)
{
    const AppLocalizations l10n = AppLocalizations::of();
    // Checked before the body, so any detail a server sends with a 5xx answer is never shown.
    if (error.hasResponse() && error.status() >= 500) {
        return l10n.errorServer();
    }
    const QJsonValue body = error.body();
    if (body.isObject()) {
        const QJsonObject object = body.toObject();
        // "message" is tried before "error". A null value is skipped, but an empty string is
        // returned as it is.
        for (QStringView key : {QStringView(u"message"), QStringView(u"error")}) {
            const QJsonValue value = object.value(key);
            if (!value.isUndefined() && !value.isNull()) {
                return textForm(value);
            }
        }
    }
    switch (error.status()) {
    case 400:
        return l10n.errorInvalidRequest();
    case 401:
        return l10n.errorInvalidCredentials();
    case 403:
        return l10n.errorAccessDenied();
    case 404:
        return l10n.errorServiceNotFound();
    case 409:
        return l10n.emailAlreadyRegistered();
    case 422:
        return l10n.errorCheckInput();
    case 429:
        return l10n.errorTooManyAttempts();
    default:
        break;
    }
    // Reached for statuses not listed above. Kind Other falls through to the general connection
    // text.
    switch (error.kind()) {
    case HttpError::Kind::Timeout:
        return l10n.errorTimeout();
    case HttpError::Kind::Certificate:
        return l10n.errorCertificate();
    case HttpError::Kind::BadResponse:
        return l10n.errorInvalidResponse();
    case HttpError::Kind::Cancelled:
        return l10n.errorRequestCancelled();
    case HttpError::Kind::Connection:
        return l10n.errorUnableToConnect();
    case HttpError::Kind::Other:
        break;
    }
    return l10n.errorConnection();
}

} // namespace

QString getUserFriendlyErrorMessage(const std::exception_ptr& error)
{
    try {
        // The rethrow lets the catch clauses pick the type. A null pointer rethrows nothing and
        // goes straight on.
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const HttpError& httpError) {
        return messageFor(httpError);
    } catch (...) {
    }
    static const QString plainPrefix = QStringLiteral("Exception: ");
    const QString text = describeException(error);
    // For example, "Exception: Shop not found" becomes "Shop not found". The `error` check keeps a
    // null pointer on the unexpected-error text.
    if (error && text.startsWith(plainPrefix)) {
        return text.mid(plainPrefix.size());
    }
    return AppLocalizations::of().errorUnexpected();
}

std::optional<int> httpStatusOf(const std::exception_ptr& error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const HttpError& httpError) {
        // A failure with no answer, such as a timeout, falls through to nullopt.
        if (httpError.hasResponse()) {
            return httpError.status();
        }
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace quiverly
