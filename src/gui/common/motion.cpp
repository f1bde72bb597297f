/*
 * Reports reduced motion only where the general UI effect flag follows the user, treating KDE as
 * detected from XDG_CURRENT_DESKTOP.
 */
#include "gui/common/motion.h"

#include <QApplication>
#include <QByteArray>

namespace quiverly
{

namespace
{

bool platformReportsUiEffects()
{
#if defined(Q_OS_WIN)
    return true;
#elif defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return qgetenv("XDG_CURRENT_DESKTOP").toUpper().contains("KDE");
#else
    return false;
#endif
}

} // namespace

bool Motion::reduced()
{
    return platformReportsUiEffects() && !QApplication::isEffectEnabled(Qt::UI_General);
}

} // namespace quiverly
