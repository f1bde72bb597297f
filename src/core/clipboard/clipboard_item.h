#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

namespace quiverly
{

enum class ClipboardItemType { text, image };

// One captured clipboard entry. Items are shared by reference (std::shared_ptr) between the
// clipboard service, the view model and the product form, so marking one used is seen everywhere.
//
// An image item holds its encoded bytes once. The Base64 form is what goes into a product field;
// it is built on first request and kept, so capturing an image costs no encoding and an image
// that is never used never carries its Base64 text.
class ClipboardItem final
{
public:
    static std::shared_ptr<ClipboardItem> makeText(QString text);
    // `bytesHash` is imageBytesHash(bytes) when the caller already has it.
    static std::shared_ptr<ClipboardItem> makeImage(QByteArray bytes, std::optional<std::size_t> bytesHash = {});
    // An image given as Base64 text (standard alphabet, no "data:" prefix); nullptr when the text
    // is not valid Base64 or holds no bytes.
    static std::shared_ptr<ClipboardItem> makeImageFromBase64(const QString& base64);

    ClipboardItemType type() const { return m_type; }
    // Set for text items only (an empty text is a text).
    const std::optional<QString>& text() const { return m_text; }
    // Set for image items only.
    const std::optional<QByteArray>& imageBytes() const { return m_imageBytes; }
    // Base64 of imageBytes for image items, absent for text items.
    std::optional<QString> base64Image() const;

    bool isUsed() const { return m_isUsed; }
    void setIsUsed(bool used) { m_isUsed = used; }

    // Hash of the image bytes (0 for text items), computed once; equal bytes give equal hashes.
    std::size_t imageHash() const;

    // Whether this is an image item holding exactly `bytes`.
    bool hasImageBytes(const QByteArray& bytes, std::size_t bytesHash) const;

    static std::size_t imageBytesHash(const QByteArray& bytes);

    ClipboardItem(const ClipboardItem&) = delete;
    ClipboardItem& operator=(const ClipboardItem&) = delete;

private:
    explicit ClipboardItem(ClipboardItemType type)
        : m_type(type)
    {
    }

    ClipboardItemType m_type;
    std::optional<QString> m_text;
    std::optional<QByteArray> m_imageBytes;
    mutable std::optional<QString> m_base64Image;
    mutable std::optional<std::size_t> m_imageHash;
    bool m_isUsed = false;
};

using ClipboardItemPtr = std::shared_ptr<ClipboardItem>;

} // namespace quiverly
