#pragma once

#include <QString>

namespace quiverly
{

// "macos", "linux" or "windows": the operating system the application runs on.
QString currentPlatformName();
// The operating system's version text, e.g. "Debian GNU/Linux 12 (bookworm)".
QString operatingSystemVersion();
// The system locale name, e.g. "en_US".
QString systemLocaleName();
// The version of the Qt runtime in use.
QString runtimeVersion();

} // namespace quiverly
