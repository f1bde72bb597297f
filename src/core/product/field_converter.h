#pragma once

#include "fields/field_schema.h"
#include "product/product.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace quiverly
{

// Pure conversions between the texts the form edits and the types the CRM expects.

// A new map with the same keys in the same order, each value converted by the schema's definition
// of its key (keys outside the schema, such as "active", pass unchanged).
ProductValues processProductDataWithFields(const ProductValues& values, const FieldSchema& fields);

// Converts one value by its field definition (nullptr: no definition). Absent stays absent except
// for an unfilled product type, which becomes "product", and a boolean, which becomes false.
std::optional<QJsonValue> convertValue(const std::optional<QJsonValue>& value, const QJsonObject* definition);

// A price written with thousands and decimal separators in either convention; 0 when unreadable.
// With both a comma and a point, the one that comes last is the decimal separator.
double reverseFormatNumber(const QString& text);

// The number inside a copied text, as text ("" when there is none), for a number field that
// allows a decimal point or not.
QString _extractNumericValue(const QString& text, bool allowDecimal);

// A whole number in the usual notation (optional sign, digits; surrounding blanks allowed).
std::optional<qint64> parseWholeNumber(const QString& text);
// A finite real number in the usual notation (optional sign, digits, one decimal point, optional
// exponent; surrounding blanks allowed).
std::optional<double> parseRealNumber(const QString& text);

} // namespace quiverly
