/*
 * Sets the engine's process-wide switches before it starts. It turns on OpenGL context sharing and
 * appends Chromium flags to QTWEBENGINE_CHROMIUM_FLAGS for root runs and GPU-less processes,
 * adding each flag only once on top of whatever the environment already holds.
 */
#include "web_engine_process.h"

#include "base/log.h"

#include <QCoreApplication>
#include <QList>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace quiverly
{

namespace
{

constexpr const char* kFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";

void addFlag(const QByteArray& flag)
{
    qputenv(kFlagsVariable, WebEngineProcess::withFlag(qgetenv(kFlagsVariable), flag));
}

} // namespace

void WebEngineProcess::prepare(bool noGpu)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (runsAsRoot()) {
        addFlag("--no-sandbox");
        qCInfo(lcExtraction).noquote() << QStringLiteral(
            "Running as root: Chromium's sandbox cannot start and is turned off (--no-sandbox)");
    }
    if (noGpu) {
        addFlag("--disable-gpu");
    }
}

QByteArray WebEngineProcess::withFlag(const QByteArray& flags, const QByteArray& flag)
{
    // simplified() collapses runs of spaces so the split yields whole flags: "  --a   --b" gives
    // --a and --b, and adding --a returns the value unchanged.
    const QList<QByteArray> present = flags.simplified().split(' ');
    if (present.contains(flag)) {
        return flags;
    }
    const QByteArray trimmed = flags.trimmed();
    // For example, "" plus --no-sandbox gives "--no-sandbox", and " --a " gives "--a
    // --no-sandbox".
    return trimmed.isEmpty() ? flag : trimmed + ' ' + flag;
}

bool WebEngineProcess::runsAsRoot()
{
#if defined(Q_OS_UNIX)
    return ::geteuid() == 0;
#else
    return false;
#endif
}

} // namespace quiverly
