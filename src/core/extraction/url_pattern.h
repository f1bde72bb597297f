#pragma once

#include <QString>

namespace quiverly
{

// Whether a copied text is a web link: the whole trimmed text is one http(s) address.
// A text with blanks or line breaks around or inside the address is not a link.
bool isUrl(const QString& text);

} // namespace quiverly
