// A downloaded page through the whole rule-based reading: character set decoding, parsing, the
// structured-data readers, the heuristics, the merge and the address resolution.
// Input: the page address on the first line, the Content-Type header on the second, then the body.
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
    QByteArray rest = fuzz::bytesOf(data, size);
    const QString url = QString::fromUtf8(fuzz::takeLine(rest));
    const QByteArray contentType = fuzz::takeLine(rest);
    if (const std::optional<ExtractedProduct> product = UrlProductExtractor::extractFromBody(rest, contentType, url)) {
        (void)product->toString();
        (void)product->hasData();
    }
    return 0;
}
