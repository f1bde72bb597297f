#pragma once

#include <QString>

#include <initializer_list>
#include <optional>

namespace quiverly
{

struct ExtractedProduct;

// Where the value of one extracted field came from, so that people know what to check.
enum class FieldSource {
    structuredData, // the page's machine-readable data: JSON-LD, microdata, OpenGraph product tags
    ai, // an AI provider's answer
    renderedPage, // the page as its scripts left it, read in the web view
    pageText, // the page's visible text and markup, read by the heuristics
};

// "structuredData", "ai", "renderedPage", "pageText": for JSON and the localization keys.
QString fieldSourceName(FieldSource source);

// Tags every present field of `product` (generic names: "name", "description", "sku", "price",
// "currency", "regular_price", "availability", "brand", "category", "imageUrls") as structured data
// when one of the `structured` readings states the same value, else as `otherwise`. Pictures count
// as structured when the first one is among those the structured readings name (resolved against
// `pageUrl`).
void tagFieldSources(ExtractedProduct& product,
    std::initializer_list<const std::optional<ExtractedProduct>*> structured, const QString& pageUrl,
    FieldSource otherwise = FieldSource::pageText);

} // namespace quiverly
