/*
 * Decides once per process how the desktop clipboard is watched and builds the matching clipboard
 * object. prepareClipboardMode reads the display variables and QT_QPA_PLATFORM, asks the Wayland
 * compositor for its globals when data-control support is compiled in, passes the result to
 * chooseClipboardMode and caches it in a function-local static. createSystemClipboard reads that
 * cached mode through preparedClipboardMode, so it must run after prepareClipboardMode to get a
 * data-control watcher; without a cached mode it falls back to QtSystemClipboard.
 */
#include "clipboard/clipboard_mode.h"

#include "base/log.h"
#include "clipboard/qt_system_clipboard.h"

#ifdef QUIVERLY_WAYLAND_DATA_CONTROL
#include "clipboard/data_control_clipboard.h"
#include "clipboard/wayland_connection.h"
#endif

namespace quiverly
{

namespace
{

// Function-local static, so the decision is shared by every caller and stays unset until
// prepareClipboardMode runs.
std::optional<ClipboardMode>& decidedMode()
{
    static std::optional<ClipboardMode> mode;
    return mode;
}

// "xcb", "xcb;wayland", "xcb:option": the user asked for the X11 plugin first.
bool asksForX11(const QString& platform)
{
    // Only the first entry is read, so "wayland;xcb" does not count as asking for X11.
    return platform.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed() == u"xcb";
}

} // namespace

ClipboardMode chooseClipboardMode(const ClipboardEnvironment& environment)
{
    // Without a Wayland display the session is taken as X11, whatever else is set.
    if (!environment.waylandDisplay) {
        return ClipboardMode::x11;
    }
    // Data-control watches the compositor itself, so it works whichever plugin draws the window.
    if (environment.extDataControl) {
        return ClipboardMode::dataControlExt;
    }
    if (environment.wlrDataControl) {
        return ClipboardMode::dataControlWlr;
    }
    // XWayland is chosen when DISPLAY exists and the user either forced no platform or put xcb
    // first; a forced "wayland" leads to focus only.
    if (environment.x11Display && (environment.forcedPlatform.isEmpty() || asksForX11(environment.forcedPlatform))) {
        return ClipboardMode::xwayland;
    }
    return ClipboardMode::focusOnly;
}

QString clipboardModeName(ClipboardMode mode)
{
    switch (mode) {
    case ClipboardMode::dataControlExt:
        return QStringLiteral("data-control (ext-data-control-v1)");
    case ClipboardMode::dataControlWlr:
        return QStringLiteral("data-control (wlr-data-control-unstable-v1)");
    case ClipboardMode::xwayland:
        return QStringLiteral("X11 (XWayland)");
    case ClipboardMode::x11:
        return QStringLiteral("X11");
    case ClipboardMode::focusOnly:
        break;
    }
    return QStringLiteral("focus only");
}

bool seesBackgroundCopies(ClipboardMode mode)
{
    return mode != ClipboardMode::focusOnly;
}

ClipboardMode prepareClipboardMode()
{
    std::optional<ClipboardMode>& decided = decidedMode();
    if (decided) {
        return *decided;
    }
    ClipboardEnvironment environment;
    environment.waylandDisplay = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    environment.x11Display = !qEnvironmentVariableIsEmpty("DISPLAY");
    environment.forcedPlatform = qEnvironmentVariable("QT_QPA_PLATFORM").trimmed();
#ifdef QUIVERLY_WAYLAND_DATA_CONTROL
    if (environment.waylandDisplay) {
        const std::optional<QList<QByteArray>> globals
            = WaylandConnection::probeGlobals(qEnvironmentVariable("WAYLAND_DISPLAY"));
        if (globals) {
            environment.extDataControl = globals->contains(DataControlClipboard::kExtManagerInterface);
            environment.wlrDataControl = globals->contains(DataControlClipboard::kWlrManagerInterface);
        }
    }
#endif
    decided = chooseClipboardMode(environment);
    // Only when the user set no platform: setting QT_QPA_PLATFORM before the application object
    // exists makes Qt load the xcb plugin.
    if (*decided == ClipboardMode::xwayland && environment.forcedPlatform.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    qCDebug(lcClipboard).noquote() << QStringLiteral("Clipboard mode: ") + clipboardModeName(*decided);
    return *decided;
}

std::optional<ClipboardMode> preparedClipboardMode()
{
    return decidedMode();
}

std::shared_ptr<SystemClipboard> createSystemClipboard()
{
#ifdef QUIVERLY_WAYLAND_DATA_CONTROL
    const std::optional<ClipboardMode> mode = preparedClipboardMode();
    if (mode == ClipboardMode::dataControlExt || mode == ClipboardMode::dataControlWlr) {
        const auto protocol = *mode == ClipboardMode::dataControlExt ? DataControlClipboard::Protocol::ext
                                                                     : DataControlClipboard::Protocol::wlr;
        if (auto watcher = DataControlClipboard::create(qEnvironmentVariable("WAYLAND_DISPLAY"), protocol)) {
            return watcher;
        }
        // When the watcher cannot be created, the decided mode stays cached but the QClipboard
        // fallback below is used.
        qCWarning(lcClipboard) << "The compositor's data-control is gone: copies are seen while the window has "
                                  "the focus";
    }
#endif
    return std::make_shared<QtSystemClipboard>();
}

} // namespace quiverly
