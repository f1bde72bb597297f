// The clipboard's reading of copied text: whether it is one web link, and the item readers (a text
// item, an image given as Base64 text, an image from raw bytes).
#include "clipboard/clipboard_item.h"
#include "clipboard/clipboard_view_model.h"
#include "extraction/url_product_extractor.h"
#include "fuzz_support.h"

using namespace quiverly;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString text = QString::fromUtf8(bytes);
    (void)UrlProductExtractor::isUrl(text);

    const std::shared_ptr<ClipboardItem> item = ClipboardItem::makeText(text);
    (void)ClipboardViewModel::isUrlItem(*item);
    (void)item->imageHash();
    if (const std::shared_ptr<ClipboardItem> image = ClipboardItem::makeImageFromBase64(text)) {
        (void)image->base64Image();
        (void)image->hasImageBytes(bytes, ClipboardItem::imageBytesHash(bytes));
    }
    const std::shared_ptr<ClipboardItem> raw = ClipboardItem::makeImage(bytes);
    (void)raw->base64Image();
    return 0;
}
