#include "common/json_fields.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace quiverly::json
{

namespace
{

[[noreturn]] void missing(QStringView key, QStringView type)
{
    throw FormatException(QStringLiteral("expected %1 \"%2\" in the answer").arg(type, key));
}

} // namespace

QJsonObject parseObject(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw FormatException(QStringLiteral("the answer is not a JSON object"));
    }
    return document.object();
}

QString requireString(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString()) {
        missing(key, u"text");
    }
    return value.toString();
}

QJsonObject requireObject(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isObject()) {
        missing(key, u"object");
    }
    return value.toObject();
}

QJsonArray requireArray(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray()) {
        missing(key, u"list");
    }
    return value.toArray();
}

std::optional<QString> optionalString(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        missing(key, u"text");
    }
    return value.toString();
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isObject()) {
        missing(key, u"object");
    }
    return value.toObject();
}

bool isTrue(const QJsonObject& object, QStringView key)
{
    const QJsonValue value = object.value(key);
    return value.isBool() && value.toBool();
}

} // namespace quiverly::json
