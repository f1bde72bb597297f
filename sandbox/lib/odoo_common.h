#pragma once

// What the files of the sandbox's Odoo records share: the names of the errors Odoo answers with and
// the conversions of values and ids.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace quiverly::sandbox
{

inline const QString kValueError = QStringLiteral("builtins.ValueError");
inline const QString kUserError = QStringLiteral("odoo.exceptions.UserError");
inline const QString kMissingError = QStringLiteral("odoo.exceptions.MissingError");

// How Python writes a value in a message: texts in single quotes, numbers as they are.
inline QString repr(const QJsonValue& value)
{
    if (value.isString()) {
        return QLatin1Char('\'') + value.toString() + QLatin1Char('\'');
    }
    if (value.isBool()) {
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    }
    if (value.isNull() || value.isUndefined()) {
        return QStringLiteral("None");
    }
    if (value.isDouble()) {
        const double number = value.toDouble();
        return number == double(qint64(number)) ? QString::number(qint64(number)) : QString::number(number);
    }
    return QString::fromUtf8(
        QJsonDocument(value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject()))
            .toJson(QJsonDocument::Compact));
}

inline qint64 idValue(const QJsonValue& value)
{
    return static_cast<qint64>(value.toDouble());
}

inline QJsonArray idArray(const QList<qint64>& ids)
{
    QJsonArray array;
    for (const qint64 id : ids) {
        array.append(double(id));
    }
    return array;
}

} // namespace quiverly::sandbox
