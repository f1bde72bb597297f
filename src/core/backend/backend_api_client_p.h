#pragma once

// Helpers shared by the files of BackendApiClient (backend_api_client*.cpp); private to them.

#include "backend/backend_api_client.h"
#include "common/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

namespace quiverly::backend_detail
{

inline const QByteArray kAuthorization = QByteArrayLiteral("Authorization");

// Adds a value as data: QUrlQuery takes values in their encoded form, so a "+" or "%" of the
// value would otherwise reach the server as a blank or an escape.
inline void addEncodedQueryItem(QUrlQuery& query, const QString& key, const QString& value)
{
    query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
}

// Redirects are followed only within the back-office server: a redirect elsewhere would carry
// the bearer header, a password or a refresh token to another host. Others fail as answers
// outside 200..299.
inline void keepRedirectsOnTheServer(QNetworkRequest& request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
}

inline QByteArray bearer(const QString& token)
{
    return QByteArrayLiteral("Bearer ") + token.toUtf8();
}

inline QJsonValue decodeBody(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        throw FormatException(QStringLiteral("the answer is not JSON"));
    }
    if (document.isObject()) {
        return document.object();
    }
    if (document.isArray()) {
        return document.array();
    }
    return QJsonValue(QJsonValue::Null);
}

// The fields of an answer that must be unwrapped; a `data` that is not an object is malformed.
// Compact JSON text of `body` with the members of `order` first, in that order.
inline QByteArray encodeBody(const QJsonObject& body, const QStringList& order)
{
    if (order.isEmpty()) {
        return QJsonDocument(body).toJson(QJsonDocument::Compact);
    }
    // Each member is written through a one-element array to reuse the standard escaping.
    auto encode = [](const QJsonValue& value) {
        const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return text.mid(1, text.size() - 2);
    };
    QStringList keys;
    for (const QString& key : order) {
        if (body.contains(key)) {
            keys.append(key);
        }
    }
    for (const QString& key : body.keys()) {
        if (!keys.contains(key)) {
            keys.append(key);
        }
    }
    QByteArray text("{");
    for (const QString& key : keys) {
        if (text.size() > 1) {
            text += ',';
        }
        text += encode(key) + ':' + encode(body.value(key));
    }
    return text + '}';
}

inline QJsonObject unwrapStrict(const QByteArray& body)
{
    const QJsonValue decoded = decodeBody(body);
    if (decoded.isObject()) {
        const QJsonObject object = decoded.toObject();
        if (object.contains(u"data") && object.contains(u"success") && !object.value(u"data").isObject()) {
            throw FormatException(QStringLiteral("the answer's \"data\" is not an object"));
        }
    }
    return BackendApiClient::_unwrapResponse(decoded);
}

} // namespace quiverly::backend_detail
