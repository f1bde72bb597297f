// The ordered JSON reader, the JSON-LD mending and the JSON-LD product reader: the same text as a
// JSON document, mended as an ld+json block, and inside a page's ld+json script (which reads every
// product node of it, mending the block when it does not parse).
#include "common/ordered_json.h"
#include "extraction/json_ld_repair.h"
#include "extraction/url_product_extractor.h"
#include "fuzz_support.h"

#include <QCborArray>
#include <QCborMap>

#include <cstdlib>

using namespace quiverly;

namespace
{

void visit(const QCborValue& value)
{
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            visit(it.key());
            visit(it.value());
        }
    } else if (value.isArray()) {
        for (const QCborValue& item : value.toArray()) {
            visit(item);
        }
    } else {
        (void)scalarText(value);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString text = QString::fromUtf8(bytes);
    if (const std::optional<QCborValue> ordered = parseOrderedJson(text)) {
        visit(*ordered);
    }
    // The mended text stays within twice the block's length.
    if (const std::optional<QString> mended = repairJsonLd(text); mended && mended->size() > 2 * text.size() + 16) {
        std::abort();
    }
    (void)UrlProductExtractor::_extractJsonLd(QStringLiteral("<html><head><script type=\"application/ld+json\">") + text
        + QStringLiteral("</script></head><body></body></html>"));
    return 0;
}
