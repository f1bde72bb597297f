/*
 * Answers simple questions about the running system from compile-time platform macros, QSysInfo,
 * QLocale and the Qt runtime.
 */
#include "base/platform_info.h"

#include <QLocale>
#include <QSysInfo>

namespace quiverly
{

QString currentPlatformName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_WIN)
    return QStringLiteral("windows");
#else
    // Any platform that is neither macOS nor Windows reports "linux".
    return QStringLiteral("linux");
#endif
}

QString operatingSystemVersion()
{
    return QSysInfo::prettyProductName();
}

QString systemLocaleName()
{
    return QLocale::system().name();
}

QString runtimeVersion()
{
    return QString::fromLatin1(qVersion());
}

} // namespace quiverly
