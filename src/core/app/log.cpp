/*
 * Writes each line as "[tag] message" through Qt's debug or warning stream, without quoting or
 * extra spaces.
 */
#include "app/log.h"

#include <QDebug>

namespace quiverly {

void logDebug(QStringView tag, const QString& message)
{
    qDebug().noquote().nospace() << '[' << tag << "] " << message;
}

void logWarning(QStringView tag, const QString& message)
{
    qWarning().noquote().nospace() << '[' << tag << "] " << message;
}

} // namespace quiverly
