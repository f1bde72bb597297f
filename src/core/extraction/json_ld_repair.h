#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace quiverly
{

// Mends the faults shops leave in the JSON of their ld+json blocks, which browsers and search
// engines forgive: HTML comment and CDATA wrappers ("<!-- -->", "<![CDATA[ ]]>", "//<![CDATA[",
// "/*<![CDATA[*/"), script comments between values, semicolons and commas after a value, a comma
// before "}" or "]", raw line breaks, tabs and other control characters inside texts, a backslash
// before a character JSON does not escape ("\'"), closing braces or brackets that close nothing, and
// several values written one after the other without a list (read as one list).
//
// One pass over the text, without backtracking; the mended text is at most twice as long as the
// block (plus a few characters), so the work stays within what the page's size cap allows. Absent
// when the text has a fault it does not mend (an unclosed text or value, words at the top level) or
// holds no object or list.
std::optional<QString> repairJsonLd(QStringView text);

} // namespace quiverly
