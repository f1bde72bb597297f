// The ordered JSON reader and the JSON-LD product reader: the same text as a JSON document and inside
// a page's ld+json script (which reads every product node of it).
#include "common/ordered_json.h"
#include "extraction/url_product_extractor.h"
#include "fuzz_support.h"

#include <QCborArray>
#include <QCborMap>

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
    (void)UrlProductExtractor::_extractJsonLd(QStringLiteral("<html><head><script type=\"application/ld+json\">") + text
        + QStringLiteral("</script></head><body></body></html>"));
    return 0;
}
