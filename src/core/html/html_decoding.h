#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quiverly
{

struct DecodedHtml {
    QByteArray utf8;
    // The encoding chosen, by its canonical name ("UTF-8", "windows-1252", ...).
    QString encoding;
};

// Decides a page's character set and converts it to UTF-8, in the order browsers use: byte-order
// mark, the Content-Type charset, a prescan of the first 1024 bytes for <meta charset> or
// http-equiv, then UTF-8 when the bytes are valid UTF-8, else windows-1252. Labels follow the
// WHATWG table (so "iso-8859-1" means windows-1252). A body declared as UTF-8 that is not valid
// UTF-8 gives absent.
std::optional<DecodedHtml> decodeHtml(const QByteArray& body, const QByteArray& contentType);

// The charset parameter of a Content-Type value, lower case; empty when there is none.
QByteArray charsetOfContentType(const QByteArray& contentType);

} // namespace quiverly
