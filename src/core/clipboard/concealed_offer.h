#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace quiverly
{

// Whether a clipboard offer is marked as concealed by the program that made it: password managers
// mark what they copy so that clipboard histories leave it alone.
//
// `formats` is the offer's format list; `markValue` reads the value of one of those formats and
// is called only for the small marks themselves, never for the offered content:
// - X11 and Wayland: "x-kde-passwordManagerHint" with the value "secret";
// - macOS: "org.nspasteboard.ConcealedType" or "org.nspasteboard.TransientType" (presence);
// - Windows: "ExcludeClipboardContentFromMonitorProcessing" (presence) or
//   "CanIncludeInClipboardHistory" whose value is 0.
// Names are matched inside the format text too, as platforms wrap foreign format names.
bool isConcealedOffer(const QStringList& formats, const std::function<QByteArray(const QString&)>& markValue);

} // namespace quiverly
