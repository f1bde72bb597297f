/*
 * Records, for each filled field of a product, whether one of the given structured readings states
 * the same value. A match tags the field structuredData; anything else takes the caller's fallback
 * source. Texts are compared without case or extra spacing, prices as amounts and currencies as
 * codes, each falling back to text when it cannot be read. Images are judged by the product's
 * first image alone.
 */
#include "extraction/field_source.h"

#include "common/price_reader.h"
#include "extraction/extracted_product.h"
#include "extraction/url_product_extractor.h"

#include <cmath>
#include <tuple>

namespace quiverly
{

namespace
{

// Two amounts closer than this are the same price.
constexpr double kSamePriceTolerance = 0.005;

// Absent on either side is never the same. "Blue  Shirt" and "blue shirt" are the same once spaces
// are simplified and case is ignored.
bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    return a && b && a->simplified().compare(b->simplified(), Qt::CaseInsensitive) == 0;
}

bool samePrice(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!a || !b) {
        return false;
    }
    const std::optional<double> x = PriceReader::amount(*a);
    const std::optional<double> y = PriceReader::amount(*b);
    // With both amounts read, 19.99 and 19.994 are the same (difference 0.004). If either does not
    // parse, the texts are compared.
    return x && y ? std::fabs(*x - *y) < kSamePriceTolerance : sameText(a, b);
}

bool sameCurrency(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!a || !b) {
        return false;
    }
    const std::optional<QString> x = PriceReader::currencyCode(*a);
    const std::optional<QString> y = PriceReader::currencyCode(*b);
    // Equal codes match even when written differently. If either text maps to no code, the texts
    // are compared.
    return x && y ? *x == *y : sameText(a, b);
}

} // namespace

QString fieldSourceName(FieldSource source)
{
    switch (source) {
    case FieldSource::structuredData:
        return QStringLiteral("structuredData");
    case FieldSource::ai:
        return QStringLiteral("ai");
    case FieldSource::renderedPage:
        return QStringLiteral("renderedPage");
    case FieldSource::pageText:
        return QStringLiteral("pageText");
    }
    return {};
}

void tagFieldSources(ExtractedProduct& product,
    std::initializer_list<const std::optional<ExtractedProduct>*> structured, const QString& pageUrl,
    FieldSource otherwise)
{
    using Same = bool (*)(const std::optional<QString>&, const std::optional<QString>&);
    const std::tuple<const char*, std::optional<QString> ExtractedProduct::*, Same> fields[] = {
        {"name", &ExtractedProduct::name, &sameText},
        {"description", &ExtractedProduct::description, &sameText},
        {"sku", &ExtractedProduct::sku, &sameText},
        {"price", &ExtractedProduct::price, &samePrice},
        {"currency", &ExtractedProduct::currency, &sameCurrency},
        {"regular_price", &ExtractedProduct::regularPrice, &samePrice},
        {"availability", &ExtractedProduct::availability, &sameText},
        {"brand", &ExtractedProduct::brand, &sameText},
        {"category", &ExtractedProduct::category, &sameText},
    };
    for (const auto& [key, member, same] : fields) {
        const std::optional<QString>& value = product.*member;
        // Absent or empty fields get no entry, so any entry already held for that key stays. A
        // filled field's entry is replaced.
        if (!value || value->isEmpty()) {
            continue;
        }
        bool stated = false;
        for (const std::optional<ExtractedProduct>* reading : structured) {
            // Each element is dereferenced, so none may be null. An absent reading simply never
            // matches.
            stated = stated || (*reading && same(value, (**reading).*member));
        }
        product.fieldSources.insert(QLatin1String(key), stated ? FieldSource::structuredData : otherwise);
    }
    if (!product.imageUrls.isEmpty()) {
        // Both sides are resolved against the page URL, so a relative and an absolute link to one
        // image match. The first image is compared with every image of each reading.
        const QString first = UrlProductExtractor::_resolveImageUrl(product.imageUrls.first(), pageUrl);
        bool stated = false;
        for (const std::optional<ExtractedProduct>* reading : structured) {
            if (*reading) {
                for (const QString& image : (**reading).imageUrls) {
                    stated = stated || UrlProductExtractor::_resolveImageUrl(image, pageUrl) == first;
                }
            }
        }
        product.fieldSources.insert(QStringLiteral("imageUrls"), stated ? FieldSource::structuredData : otherwise);
    }
}

} // namespace quiverly
