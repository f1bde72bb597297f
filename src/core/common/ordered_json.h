#pragma once

#include <QCborValue>
#include <QString>
#include <QStringView>

#include <optional>

namespace quiverly
{

// Parses one JSON text keeping the order of object members as written (QJsonDocument sorts them):
// objects become QCborMap, arrays QCborArray. A repeated member keeps its first position and its
// last value, the value QJsonDocument keeps. Whole numbers that fit in 64 bits stay exact
// integers; other numbers are doubles. Absent for anything that is not exactly one valid JSON
// text, or that nests deeper than `maxDepth`.
std::optional<QCborValue> parseOrderedJson(QStringView text, int maxDepth = 256);

// The text of a value that is neither a map nor a list: texts unchanged, numbers in their
// shortest form, "true"/"false"; empty for null and for maps and lists.
QString scalarText(const QCborValue& value);

} // namespace quiverly
