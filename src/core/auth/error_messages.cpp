#include "auth/error_messages.h"

#include "app/app_exception.h"
#include "net/http_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quiverly
{

namespace
{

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
    if (error.hasResponse() && error.status() >= 500) {
        return QStringLiteral("Server error. Please try again later.");
    }
    const QJsonValue body = error.body();
    if (body.isObject()) {
        const QJsonObject object = body.toObject();
        for (QStringView key : {QStringView(u"message"), QStringView(u"error")}) {
            const QJsonValue value = object.value(key);
            if (!value.isUndefined() && !value.isNull()) {
                return textForm(value);
            }
        }
    }
    switch (error.status()) {
    case 400:
        return QStringLiteral("Invalid request. Please check your input.");
    case 401:
        return QStringLiteral("Invalid email or password. Please try again.");
    case 403:
        return QStringLiteral("Access denied. You don't have permission.");
    case 404:
        return QStringLiteral("Service not found. Please try again later.");
    case 409:
        return QStringLiteral("This email is already registered.");
    case 422:
        return QStringLiteral("Please check your input and try again.");
    case 429:
        return QStringLiteral("Too many attempts. Please wait a moment.");
    default:
        break;
    }
    switch (error.kind()) {
    case HttpError::Kind::Timeout:
        return QStringLiteral("Connection timed out. Please check your internet.");
    case HttpError::Kind::Certificate:
        return QStringLiteral("Security certificate error.");
    case HttpError::Kind::BadResponse:
        return QStringLiteral("Invalid response from server.");
    case HttpError::Kind::Cancelled:
        return QStringLiteral("Request was cancelled.");
    case HttpError::Kind::Connection:
        return QStringLiteral("Unable to connect. Please check your internet.");
    case HttpError::Kind::Other:
        break;
    }
    return QStringLiteral("Connection error. Please try again.");
}

} // namespace

QString getUserFriendlyErrorMessage(const std::exception_ptr& error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const HttpError& httpError) {
        return messageFor(httpError);
    } catch (...) {
    }
    static const QString plainPrefix = QStringLiteral("Exception: ");
    const QString text = describeException(error);
    if (error && text.startsWith(plainPrefix)) {
        return text.mid(plainPrefix.size());
    }
    return QStringLiteral("An unexpected error occurred. Please try again.");
}

std::optional<int> httpStatusOf(const std::exception_ptr& error)
{
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const HttpError& httpError) {
        if (httpError.hasResponse()) {
            return httpError.status();
        }
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace quiverly
