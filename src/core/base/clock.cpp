/*
 * Reads the system wall clock, in milliseconds since the Unix epoch, as Clock requires.
 */
#include "base/clock.h"

#include <QDateTime>

namespace quiverly
{

qint64 SystemClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace quiverly
