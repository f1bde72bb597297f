#include "clipboard/clipboard_item.h"

#include <QHashFunctions>

namespace quiverly
{

namespace
{

// A fixed seed keeps hashes comparable for the life of the process (the global seed would do too).
constexpr std::size_t kImageHashSeed = 0x51c1'9b0a;

} // namespace

std::shared_ptr<ClipboardItem> ClipboardItem::makeText(QString text)
{
    std::shared_ptr<ClipboardItem> item(new ClipboardItem(ClipboardItemType::text));
    item->m_text = std::move(text);
    return item;
}

std::shared_ptr<ClipboardItem> ClipboardItem::makeImage(QByteArray bytes, std::optional<std::size_t> bytesHash)
{
    std::shared_ptr<ClipboardItem> item(new ClipboardItem(ClipboardItemType::image));
    item->m_imageBytes = std::move(bytes);
    item->m_imageHash = bytesHash;
    return item;
}

std::shared_ptr<ClipboardItem> ClipboardItem::makeImageFromBase64(const QString& base64)
{
    auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        return nullptr;
    }
    const qsizetype canonicalLength = (decoded.decoded.size() + 2) / 3 * 4;
    auto item = makeImage(std::move(decoded.decoded));
    // Keep the caller's text (it usually also sits in a product field, sharing its buffer) when it
    // is the canonical encoding; otherwise base64Image() re-encodes the bytes on request.
    if (base64.size() == canonicalLength) {
        item->m_base64Image = base64;
    }
    return item;
}

std::optional<QString> ClipboardItem::base64Image() const
{
    if (!m_imageBytes) {
        return std::nullopt;
    }
    if (!m_base64Image) {
        m_base64Image = QString::fromLatin1(m_imageBytes->toBase64());
    }
    return m_base64Image;
}

std::size_t ClipboardItem::imageHash() const
{
    if (!m_imageBytes) {
        return 0;
    }
    if (!m_imageHash) {
        m_imageHash = imageBytesHash(*m_imageBytes);
    }
    return *m_imageHash;
}

bool ClipboardItem::hasImageBytes(const QByteArray& bytes, std::size_t bytesHash) const
{
    if (!m_imageBytes || m_imageBytes->size() != bytes.size() || imageHash() != bytesHash) {
        return false;
    }
    // Buffers shared with the read they came from compare without touching the bytes.
    return m_imageBytes->constData() == bytes.constData() || *m_imageBytes == bytes;
}

std::size_t ClipboardItem::imageBytesHash(const QByteArray& bytes)
{
    return qHash(QByteArrayView(bytes), kImageHashSeed);
}

} // namespace quiverly
