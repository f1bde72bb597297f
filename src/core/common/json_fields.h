#pragma once

#include "base/app_exception.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace quiverly
{

// A server answer that lacks a required key or holds one of another type. Its text form is not the
// plain "Exception: " form, so users see a generic message rather than the technical detail.
QUIVERLY_DECLARE_EXCEPTION(FormatException);

// The text form of a value as the user and the servers read it: texts as they are, whole numbers
// without a fraction, booleans as "true"/"false", lists and objects as compact JSON, null as "".
QString valueText(const QJsonValue& value);

namespace json
{

// The body as a JSON object; throws FormatException for anything else (HTML, a list, truncated or
// empty text).
QJsonObject parseObject(const QByteArray& body);

QString requireString(const QJsonObject& object, QStringView key);
QJsonObject requireObject(const QJsonObject& object, QStringView key);
QJsonArray requireArray(const QJsonObject& object, QStringView key);
// Absent (or null) gives nullopt; any other non-text value throws.
std::optional<QString> optionalString(const QJsonObject& object, QStringView key);
std::optional<QJsonObject> optionalObject(const QJsonObject& object, QStringView key);
// Only the boolean true counts as true.
bool isTrue(const QJsonObject& object, QStringView key);

} // namespace json

} // namespace quiverly
