/*
 * Decides whether a clipboard offer carries a concealment mark by scanning its format names once,
 * in order, and returning at the first mark that applies. Presence marks decide on the name alone;
 * the KDE hint and the Windows history mark also fetch their value through the caller's markValue
 * callback, which is called only for those two.
 */
#include "clipboard/concealed_offer.h"

#include <algorithm>

namespace quiverly
{

namespace
{

constexpr QStringView kKdePasswordHint = u"x-kde-passwordManagerHint";
constexpr char kKdeSecretValue[] = "secret";
constexpr QStringView kMacConcealed = u"org.nspasteboard.ConcealedType";
constexpr QStringView kMacTransient = u"org.nspasteboard.TransientType";
constexpr QStringView kWindowsExclude = u"ExcludeClipboardContentFromMonitorProcessing";
constexpr QStringView kWindowsHistory = u"CanIncludeInClipboardHistory";

bool allZero(const QByteArray& bytes)
{
    // An empty value is not zero: a history mark whose value comes back as empty bytes never
    // conceals, while four zero bytes do.
    return !bytes.isEmpty() && std::all_of(bytes.cbegin(), bytes.cend(), [](char byte) { return byte == 0; });
}

} // namespace

bool isConcealedOffer(const QStringList& formats, const std::function<QByteArray(const QString&)>& markValue)
{
    for (const QString& format : formats) {
        if (format == kKdePasswordHint) {
            if (markValue(format).trimmed() == kKdeSecretValue) {
                return true;
            }
        } else if (format.contains(kMacConcealed) || format.contains(kMacTransient)
            || format.contains(kWindowsExclude)) {
            return true;
        } else if (format.contains(kWindowsHistory)) {
            // A DWORD: 0 forbids the clipboard history.
            if (allZero(markValue(format))) {
                return true;
            }
        }
    }
    return false;
}

} // namespace quiverly
