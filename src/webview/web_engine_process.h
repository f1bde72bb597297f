#pragma once

#include <QByteArray>

namespace quiverly
{

// Process-wide settings the web engine reads once, when it starts. Call before the application
// object exists.
class WebEngineProcess
{
public:
    // Shares OpenGL contexts (the engine requires it) and, only when the process runs as root,
    // turns Chromium's sandbox off, which it cannot start as root; says so in the log.
    // `noGpu`: for processes that never show a page (the GPU process is then not started).
    static void prepare(bool noGpu = false);

    // `flags` (a QTWEBENGINE_CHROMIUM_FLAGS value) with `flag` added unless it is already there.
    static QByteArray withFlag(const QByteArray& flags, const QByteArray& flag);

    static bool runsAsRoot();
};

} // namespace quiverly
