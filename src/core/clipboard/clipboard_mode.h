#pragma once

#include "clipboard/system_clipboard.h"

#include <QString>

#include <memory>
#include <optional>

namespace quiverly
{

// How the clipboard of the desktop is watched, decided once when the process starts.
enum class ClipboardMode {
    // A Wayland compositor's data-control protocol: copies are seen in the background, whatever
    // platform plugin draws the window.
    dataControlExt, // ext-data-control-v1
    dataControlWlr, // wlr-data-control-unstable-v1
    // The window runs under XWayland, whose X11 clipboard reports every copy.
    xwayland,
    // An X11 session (or no Wayland compositor at all): QClipboard reports every copy.
    x11,
    // Wayland without data-control nor XWayland: a program sees the clipboard only while it has
    // the focus, so copies made in other programs show up when the window is focused again.
    focusOnly,
};

// What the mode depends on: the session's displays, the compositor's globals, the user's choice.
struct ClipboardEnvironment {
    bool waylandDisplay = false; // WAYLAND_DISPLAY is set
    bool x11Display = false; // DISPLAY is set (on a Wayland session: XWayland is there)
    bool extDataControl = false; // the compositor advertises ext_data_control_manager_v1
    bool wlrDataControl = false; // ... zwlr_data_control_manager_v1
    // QT_QPA_PLATFORM as the user set it ("wayland", "xcb;wayland", ...); empty when not set.
    QString forcedPlatform;
};

// The mode for `environment`: data-control when the compositor has it (ext before wlr), else the
// window under XWayland when it is there and the user chose no platform, else focus only.
ClipboardMode chooseClipboardMode(const ClipboardEnvironment& environment);
// "data-control (ext-data-control-v1)", "X11 (XWayland)", "focus only", ...
QString clipboardModeName(ClipboardMode mode);
// Whether copies made in other programs are seen while Quiverly's window is in the background.
bool seesBackgroundCopies(ClipboardMode mode);

// Decides this process's mode from its environment and the compositor named by WAYLAND_DISPLAY
// (asked which globals it advertises, within a time limit), and sets QT_QPA_PLATFORM=xcb when the
// window is to run under XWayland. Call before the application object exists; later calls return
// the first answer.
ClipboardMode prepareClipboardMode();
// The mode prepareClipboardMode decided; absent when it was not called (tests, tools).
std::optional<ClipboardMode> preparedClipboardMode();

// The system clipboard for this process: the data-control watcher in a data-control mode (when
// the compositor still answers), else QClipboard's.
std::shared_ptr<SystemClipboard> createSystemClipboard();

} // namespace quiverly
