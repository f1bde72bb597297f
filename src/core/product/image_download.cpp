/*
 * Turns an image address into the Base64 text an image field holds, and recognizes pictures by
 * reading their headers directly. A data address gives its payload after a strict Base64 check. An
 * http(s) address is fetched through PageFetcher with a size cap and the copied address; the
 * answer must then pass the status, minimum-size and isPicture() checks, in that order.
 * isPicture() tries the PNG, JPEG, GIF and WebP readers in turn. Each reader reads bytes only
 * through byteAt(), so a short buffer reads as zeros instead of running past the end.
 */
#include "product/image_download.h"

#include "base/log.h"
#include "net/page_fetcher.h"

#include <QNetworkRequest>
#include <QUrl>

namespace quiverly
{

namespace
{

// A side longer than this is no product picture.
constexpr quint32 kMaxPictureSide = 32'768;

// Bytes past the end read as 0, so the readers below can look at fixed offsets without checking
// the length first. A side read as 0 then fails sensibleSize().
quint32 byteAt(const QByteArray& bytes, qsizetype i)
{
    return i < bytes.size() ? quint32(quint8(bytes.at(i))) : 0;
}

quint32 bigEndian16(const QByteArray& bytes, qsizetype i)
{
    // Example: bytes 0x01 0x02 give 0x0102 = 258.
    return byteAt(bytes, i) << 8 | byteAt(bytes, i + 1);
}

quint32 littleEndian16(const QByteArray& bytes, qsizetype i)
{
    return byteAt(bytes, i) | byteAt(bytes, i + 1) << 8;
}

quint32 littleEndian24(const QByteArray& bytes, qsizetype i)
{
    // Three bytes, lowest first: 0x10 0x00 0x01 give 0x010010.
    return littleEndian16(bytes, i) | byteAt(bytes, i + 2) << 16;
}

bool sensibleSize(quint32 width, quint32 height)
{
    // Rejects zero as well as any side beyond kMaxPictureSide, so a header of zeros or garbage
    // does not pass.
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide;
}

// The PNG signature, then the IHDR chunk with the image's size, bit depth and colour type.
bool isPng(const QByteArray& bytes)
{
    // 33 bytes are the 8-byte signature, the chunk's 4-byte length and 4-byte type, its 13 data
    // bytes and a 4-byte checksum.
    if (!bytes.startsWith("\x89PNG\r\n\x1a\n") || bytes.size() < 33
        || bytes.mid(8, 8) != QByteArray("\0\0\0\x0dIHDR", 8)) {
        return false;
    }
    // Each side is a 32-bit big-endian value, read as two 16-bit halves.
    const quint32 width = bigEndian16(bytes, 16) << 16 | bigEndian16(bytes, 18);
    const quint32 height = bigEndian16(bytes, 20) << 16 | bigEndian16(bytes, 22);
    const quint32 depth = byteAt(bytes, 24);
    const quint32 colourType = byteAt(bytes, 25);
    return sensibleSize(width, height) && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)
        && (colourType == 0 || colourType == 2 || colourType == 3 || colourType == 4 || colourType == 6);
}

// The start of image, then marker segments up to a start of frame with the image's size.
bool isJpeg(const QByteArray& bytes)
{
    if (!bytes.startsWith("\xff\xd8")) {
        return false;
    }
    // `at` always points at the 0xff that starts the next marker, and the loop needs four bytes
    // there: the marker and its length.
    qsizetype at = 2;
    while (at + 4 <= bytes.size()) {
        if (byteAt(bytes, at) != 0xff) {
            return false;
        }
        const quint32 marker = byteAt(bytes, at + 1);
        if (marker == 0xff) {
            ++at; // fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += 2; // no length
            continue;
        }
        // The length counts its own two bytes but not the marker. Hence the minimum of 2 and the
        // step of 2 + length below. A length that runs past the data rejects the file.
        const quint32 length = bigEndian16(bytes, at + 2);
        if (length < 2 || at + 2 + qsizetype(length) > bytes.size()) {
            return false;
        }
        const bool startOfFrame
            = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (startOfFrame) {
            // In this segment the height is at offset 5 from the marker and the width at 7. A
            // length of at least 8 makes the segment reach both.
            return length >= 8 && sensibleSize(bigEndian16(bytes, at + 7), bigEndian16(bytes, at + 5));
        }
        if (marker == 0xda || marker == 0xd9) {
            return false; // scan data or the end without a frame
        }
        at += 2 + qsizetype(length);
    }
    // Data that ends before any frame is not a picture.
    return false;
}

// The GIF signature, the screen's size, then (after the colour table) an image or an extension.
bool isGif(const QByteArray& bytes)
{
    if ((!bytes.startsWith("GIF87a") && !bytes.startsWith("GIF89a")) || bytes.size() < 14) {
        return false;
    }
    const quint32 flags = byteAt(bytes, 10);
    // With the flags' high bit set, a colour table follows whose size is 3 bytes times 2 << n,
    // where n is the low three bits. Example: n = 2 gives 3 * 8 = 24 bytes, so next = 37.
    const qsizetype next = 13 + ((flags & 0x80) != 0 ? 3 * (qsizetype(2) << (flags & 0x07)) : 0);
    const quint32 block = byteAt(bytes, next);
    // The screen's width and height are little-endian at offsets 6 and 8.
    return next < bytes.size() && sensibleSize(littleEndian16(bytes, 6), littleEndian16(bytes, 8))
        && (block == ',' || block == '!');
}

// A RIFF file of kind WEBP whose size fits the bytes and whose first chunk is an image: lossy (with
// the key frame's start code), lossless (with its signature) or extended (with the canvas size).
bool isWebP(const QByteArray& bytes)
{
    if (!bytes.startsWith("RIFF") || bytes.size() < 30 || bytes.mid(8, 4) != "WEBP") {
        return false;
    }
    // The RIFF size is 32-bit little-endian, built from two halves. It counts the bytes after the
    // first 8, hence the + 8 in the comparison.
    const quint32 riffSize = littleEndian16(bytes, 4) | littleEndian16(bytes, 6) << 16;
    if (riffSize < 22 || qsizetype(riffSize) + 8 > bytes.size()) {
        return false;
    }
    const QByteArray chunk = bytes.mid(12, 4);
    if (chunk == "VP8 ") {
        // The 0x3fff mask keeps the low 14 bits of each 16-bit value; the two high bits are not
        // part of the size.
        return bytes.mid(23, 3) == "\x9d\x01\x2a"
            && sensibleSize(littleEndian16(bytes, 26) & 0x3fff, littleEndian16(bytes, 28) & 0x3fff);
    }
    if (chunk == "VP8L") {
        return byteAt(bytes, 20) == 0x2f;
    }
    if (chunk == "VP8X") {
        // The canvas sides are stored as 24-bit values one less than the size, hence the + 1. A
        // stored 0 is a side of one pixel.
        return sensibleSize(littleEndian24(bytes, 24) + 1, littleEndian24(bytes, 27) + 1);
    }
    return false;
}

} // namespace

bool ImageDownload::isPicture(const QByteArray& bytes)
{
    return isPng(bytes) || isJpeg(bytes) || isGif(bytes) || isWebP(bytes);
}

QCoro::Task<std::optional<QString>> ImageDownload::_convertImageToBase64(
    QNetworkAccessManager* network, QString url, QString copiedAddress, std::chrono::milliseconds timeout)
{
    if (url.startsWith(QLatin1String("data:image/"))) {
        const qsizetype comma = url.indexOf(u',');
        // A comma at the very end leaves no payload. Example: "data:image/png;base64,AAAA" passes
        // with the payload "AAAA".
        if (comma <= 0 || comma >= url.size() - 1) {
            qCDebug(lcProduct).noquote() << QStringLiteral("Malformed data URI: ") + url.left(30)
                    + QStringLiteral("...");
            co_return std::nullopt;
        }
        const QString payload = url.mid(comma + 1);
        const auto decoded
            = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // AbortOnBase64DecodingErrors rejects characters outside Base64. The Latin-1 against UTF-8
        // comparison also rejects any non-ASCII character, since only ASCII text encodes the same
        // in both.
        if (!decoded || payload.toLatin1() != payload.toUtf8()) {
            qCDebug(lcProduct).noquote() << QStringLiteral("Invalid base64 in data URI: ")
                    + QStringLiteral("not valid Base64 text");
            co_return std::nullopt;
        }
        // The payload text is returned as it stands, not decoded and encoded again.
        co_return payload;
    }
    // Any other scheme gives nothing and logs nothing.
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://"))) {
        co_return std::nullopt;
    }
    const QUrl address(url);
    if (!address.isValid() || address.host().isEmpty()) {
        qCDebug(lcProduct).noquote() << QStringLiteral("Exception downloading ") + url
                + QStringLiteral(": malformed address");
        co_return std::nullopt;
    }
    QNetworkRequest request(address);
    request.setRawHeader("User-Agent", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36");
    // The picture obeys the network rule from its first request on: it was named by the page.
    const FetchedBody fetched
        = co_await PageFetcher::fetch(network, request, timeout, kMaxImageBytes, QUrl(copiedAddress));
    // The checks go from transport failure to status to size to content, so each log line names
    // the first check that failed.
    if (!fetched.ok()) {
        qCDebug(lcProduct).noquote() << QStringLiteral("Exception downloading ") + url + QStringLiteral(": ")
                + fetched.errorText;
        co_return std::nullopt;
    }
    if (fetched.status != 200) {
        qCDebug(lcProduct).noquote() << QStringLiteral("HTTP %1 for: ").arg(fetched.status) + url;
        co_return std::nullopt;
    }
    // An answer of exactly kMinImageBytes also counts as too small.
    if (fetched.body.size() <= kMinImageBytes) {
        qCDebug(lcProduct).noquote() << QStringLiteral("Response too small (%1 bytes): ").arg(fetched.body.size())
                + url;
        co_return std::nullopt;
    }
    // The content type the server claimed is only logged; the bytes alone decide.
    if (!isPicture(fetched.body)) {
        qCDebug(lcProduct).noquote() << QStringLiteral("Not a picture (") + QString::fromLatin1(fetched.contentType)
                + QStringLiteral("): ") + url;
        co_return std::nullopt;
    }
    // Latin-1 reads this exactly, because Base64 output is plain ASCII.
    co_return QString::fromLatin1(fetched.body.toBase64());
}

} // namespace quiverly
