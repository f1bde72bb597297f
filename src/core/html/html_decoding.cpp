/*
 * Chooses a page's encoding and produces UTF-8 bytes. decodeHtml tries, in order, a byte-order
 * mark, the Content-Type charset, a prescan of the first kPrescanBytes for a meta declaration, and
 * finally a UTF-8 validity test. `declared` records whether the encoding came from a label: only a
 * declared UTF-8 body is checked strictly, and invalid bytes then make the result absent. Every
 * other encoding goes through the library converter.
 */
#include "html/html_decoding.h"

#include <QList>

#include <mycore/mystring.h>
#include <myencoding/encoding.h>

#include <cstring>

namespace quiverly
{

namespace
{

// Only the start of the page is searched for a <meta> declaration, as browsers do.
constexpr qsizetype kPrescanBytes = 1024;

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), without decoding.
bool isValidUtf8(QByteArrayView bytes)
{
    // Every continuation byte is range-checked here without computing the code point, which is
    // enough to accept or reject the sequence.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        // Pages are mostly ASCII: skip it sixteen bytes at a time.
        if (end - p >= 16) {
            quint64 words[2];
            std::memcpy(words, p, sizeof words);
            // The mask keeps the high bit of each of the sixteen bytes, so zero means all of them
            // are ASCII. The memcpy reads the words without relying on alignment.
            if (((words[0] | words[1]) & 0x8080808080808080ULL) == 0) {
                p += 16;
                continue;
            }
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        unsigned char min2 = 0x80;
        unsigned char max2 = 0xBF;
        // The lead bytes C0, C1 (overlong two-byte forms), F5 to FF, and lone continuation bytes
        // 80 to BF all fall to the final else.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // The second-byte ranges exclude the remaining bad forms. E0 needs A0 to BF (no
            // overlong forms), ED needs 80 to 9F (no surrogates), F0 needs 90 to BF, and F4 needs
            // 80 to 8F (nothing above U+10FFFF). For example, ED A0 80, the encoding of U+D800, is
            // rejected.
            min2 = c == 0xE0 ? 0xA0 : 0x80;
            max2 = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            min2 = c == 0xF0 ? 0x90 : 0x80;
            max2 = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The length check comes first, so a sequence cut off at the end is rejected before p[1]
        // is read.
        if (end - p < length || p[1] < min2 || p[1] > max2) {
            return false;
        }
        for (int i = 2; i < length; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) {
                return false;
            }
        }
        p += length;
    }
    return true;
}

std::optional<myencoding_t> encodingForLabel(const QByteArray& label)
{
    const QByteArray trimmed = label.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    myencoding_t encoding = MyENCODING_DEFAULT;
    // An unknown label gives absent, so decodeHtml moves on to the next source instead of failing.
    if (!myencoding_by_name(trimmed.constData(), size_t(trimmed.size()), &encoding)) {
        return std::nullopt;
    }
    return encoding;
}

QString encodingName(myencoding_t encoding)
{
    size_t length = 0;
    const char* name = myencoding_name_by_id(encoding, &length);
    return name ? QString::fromLatin1(name, qsizetype(length)) : QStringLiteral("unknown");
}

QByteArray convertToUtf8(QByteArrayView bytes, myencoding_t encoding)
{
    mycore_string_raw_t raw;
    // The raw buffer starts cleared. The result is copied into the QByteArray before the buffer is
    // released.
    mycore_string_raw_clean_all(&raw);
    myencoding_convert_to_ascii_utf_8(&raw, bytes.data(), size_t(bytes.size()), encoding);
    QByteArray result(raw.data, qsizetype(raw.length));
    mycore_string_raw_destroy(&raw, false);
    return result;
}

} // namespace

QByteArray charsetOfContentType(const QByteArray& contentType)
{
    // Only the parameters after the first ';' are examined. The first charset parameter wins, so
    // `text/html; Charset="UTF-8"` gives "utf-8".
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset") {
            continue;
        }
        QByteArray value = part.mid(eq + 1).trimmed();
        // Quotes are removed only when both ends carry the same quote, so `'x"` is kept as it
        // stands.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.mid(1, value.size() - 2);
        }
        return value.trimmed().toLower();
    }
    return {};
}

std::optional<DecodedHtml> decodeHtml(const QByteArray& body, const QByteArray& contentType)
{
    QByteArrayView bytes(body);
    std::optional<myencoding_t> encoding;
    bool declared = false;

    myencoding_t bom = MyENCODING_DEFAULT;
    const char* withoutBom = nullptr;
    size_t withoutBomSize = 0;
    // The mark is cut off, so `bytes` then points into body's data just past it. A byte-order mark
    // leaves `declared` false.
    if (!body.isEmpty()
        && myencoding_detect_and_cut_bom(body.constData(), size_t(body.size()), &bom, &withoutBom, &withoutBomSize)) {
        encoding = bom;
        bytes = QByteArrayView(withoutBom, qsizetype(withoutBomSize));
    }
    if (!encoding) {
        encoding = encodingForLabel(charsetOfContentType(contentType));
        declared = encoding.has_value();
    }
    if (!encoding) {
        const myencoding_t found = myencoding_prescan_stream_to_determine_encoding(
            bytes.data(), size_t(std::min(bytes.size(), kPrescanBytes)));
        if (found != MyENCODING_NOT_DETERMINED) {
            // A page cannot declare itself UTF-16 from inside: that declaration means UTF-8.
            encoding = (found == MyENCODING_UTF_16LE || found == MyENCODING_UTF_16BE) ? MyENCODING_UTF_8 : found;
            declared = true;
        }
    }
    if (!encoding) {
        // With no mark and no declaration, the body is read as UTF-8 when it is valid UTF-8 (an
        // empty body is) and as windows-1252 otherwise.
        encoding = isValidUtf8(bytes) ? MyENCODING_UTF_8 : MyENCODING_WINDOWS_1252;
    }

    DecodedHtml decoded;
    decoded.encoding = encodingName(*encoding);
    if (*encoding == MyENCODING_UTF_8) {
        if (declared && !isValidUtf8(bytes)) {
            return std::nullopt;
        }
        // When no mark was cut, the sizes are equal and the body is returned as it is; otherwise
        // the bytes after the mark are copied.
        decoded.utf8 = bytes.size() == body.size() ? body : bytes.toByteArray();
    } else {
        decoded.utf8 = convertToUtf8(bytes, *encoding);
    }
    return decoded;
}

} // namespace quiverly
