#pragma once

#include <QtGlobal>

#include <optional>

namespace quiverly
{

// Holds which clipboard item the user selected: a position in the clipboard service's full item
// list (text and image items together). Removals neither clear nor shift it; readers ask for the
// item at that position and get none when it is out of range.
class ClipboardManager final
{
public:
    std::optional<qsizetype> selectedClipboardItemIndex() const { return m_selectedClipboardItemIndex; }
    void setSelectedClipboardItemIndex(std::optional<qsizetype> index) { m_selectedClipboardItemIndex = index; }
    void clearSelectedClipboardItemIndex() { m_selectedClipboardItemIndex.reset(); }

private:
    std::optional<qsizetype> m_selectedClipboardItemIndex;
};

} // namespace quiverly
