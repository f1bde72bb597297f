/*
 * Gathers what an AI prompt needs from a page's HTML into one PageContent: the first JSON-LD
 * product, microdata, Open Graph and product meta tags, image addresses, the meta description and
 * the visible body text. Tags, JSON-LD blocks, description and images are found with the fixed
 * patterns that re() returns. Microdata and visible text go through HtmlDocument instead. The
 * image list reuses the extracted tags, so fromHtml extracts tags before images.
 */
#include "ai/page_content.h"

#include "common/ordered_json.h"
#include "extraction/url_product_extractor.h"
#include "html/html_document.h"

#include <QCborArray>
#include <QRegularExpression>
#include <QUrl>

namespace quiverly
{

namespace
{

constexpr auto kCaseless = QRegularExpression::CaseInsensitiveOption;
// JSON-LD nests; deeper documents are hostile or broken and are not searched further.
constexpr int kMaxJsonLdDepth = 32;

// The patterns are compiled once, on the first call, and shared after that; which must be 0 to 7.
const QRegularExpression& re(int which)
{
    // Paired patterns cover both attribute orders, and their capture groups differ. Pattern 0
    // gives prefix, name and value in groups 1 to 3, while pattern 1 gives value, prefix and name.
    static const QRegularExpression patterns[] = {
        // 0: tag name first
        QRegularExpression(QStringLiteral(R"(<meta\s+[^>]*(?:property|name)=["'](og:|product:)([^"']+)["'][^>]*)"
                                          R"(content=["'](.*?)["'][^>]*/?>)"),
            kCaseless),
        // 1: tag content first
        QRegularExpression(QStringLiteral(R"(<meta\s+[^>]*content=["'](.*?)["'][^>]*(?:property|name)=["'])"
                                          R"((og:|product:)([^"']+)["'][^>]*/?>)"),
            kCaseless),
        // 2: JSON-LD block
        QRegularExpression(
            QStringLiteral(R"(<script[^>]*type=["']application\/ld\+json["'][^>]*>([\s\S]*?)<\/script>)"), kCaseless),
        // 3: description, name first
        QRegularExpression(
            QStringLiteral(R"(<meta\s+[^>]*name=["']description["'][^>]*content=["'](.*?)["'][^>]*/?>)"), kCaseless),
        // 4: description, content first
        QRegularExpression(
            QStringLiteral(R"(<meta\s+[^>]*content=["'](.*?)["'][^>]*name=["']description["'][^>]*/?>)"), kCaseless),
        // 5: image, property first
        QRegularExpression(QStringLiteral(R"(<(?:img|link|meta)[^>]*itemprop=["']image["'][^>]*)"
                                          R"((?:src|href|content)=["'](https?://[^"']+)["'])"),
            kCaseless),
        // 6: image, address first
        QRegularExpression(QStringLiteral(R"(<(?:img|link|meta)[^>]*(?:src|href|content)=["'](https?://[^"']+)["'])"
                                          R"([^>]*itemprop=["']image["'])"),
            kCaseless),
        // 7: image source
        QRegularExpression(QStringLiteral(R"(<img[^>]*src=["']([^"']+)["'])"), kCaseless),
    };
    return patterns[which];
}

// Keeps keys unique, in first-seen order. An existing key is overwritten only when replace is set;
// otherwise its first value stays. A new key is appended at the end.
void addOgTag(QList<QPair<QString, QString>>& tags, const QString& key, const QString& value, bool replace)
{
    for (auto& [existing, text] : tags) {
        if (existing == key) {
            if (replace) {
                text = value;
            }
            return;
        }
    }
    tags.append({key, value});
}

} // namespace

PageContent PageContent::fromHtml(const QString& html, const QString& url)
{
    PageContent content;
    content.jsonLd = extractJsonLdForAI(html);
    content.microdata = extractMicrodataForAI(html, url);
    content.ogTags = extractOgTagsForAI(html);
    // og:image values are read from the tags just extracted, so these two calls must stay in this
    // order.
    content.imageUrls = extractImageUrlsForAI(html, url, content.ogTags);
    content.metaDescription = extractMetaDescription(html);
    content.pageText = visibleText(html);
    return content;
}

std::optional<QList<QPair<QString, QString>>> PageContent::extractOgTagsForAI(const QString& html)
{
    QList<QPair<QString, QString>> tags;
    // Tags written name first win over the same tag written content first; among name-first tags
    // the later one wins.
    auto it = re(0).globalMatch(html);
    while (it.hasNext()) {
        const auto match = it.next();
        const QString value = match.captured(3);
        // The key is the prefix plus the name, so property="og:title" gives "og:title". Matches
        // with an empty name or empty content are dropped.
        if (!match.captured(2).isEmpty() && !value.isEmpty()) {
            addOgTag(tags, match.captured(1) + match.captured(2), value, true);
        }
    }
    // These matches go in with replace off, so they never override a name-first tag. For a key
    // seen only here, the first occurrence is kept.
    it = re(1).globalMatch(html);
    while (it.hasNext()) {
        const auto match = it.next();
        const QString value = match.captured(1);
        if (!match.captured(3).isEmpty() && !value.isEmpty()) {
            addOgTag(tags, match.captured(2) + match.captured(3), value, false);
        }
    }
    // No tags at all gives nullopt rather than an empty list.
    if (tags.isEmpty()) {
        return std::nullopt;
    }
    return tags;
}

std::optional<QCborMap> PageContent::extractJsonLdForAI(const QString& html)
{
    auto it = re(2).globalMatch(html);
    while (it.hasNext()) {
        // Blocks are tried in page order and the first one holding a product wins. Empty blocks
        // and blocks that fail to parse are skipped.
        const QString block = it.next().captured(1).trimmed();
        if (block.isEmpty()) {
            continue;
        }
        const std::optional<QCborValue> value = parseOrderedJson(block);
        if (!value) {
            continue;
        }
        if (auto product = findProductInJsonLd(*value)) {
            return product;
        }
    }
    return std::nullopt;
}

std::optional<QCborMap> PageContent::findProductInJsonLd(const QCborValue& value, int depth)
{
    // Each step into @graph or an array adds one level. Past kMaxJsonLdDepth a branch counts as
    // holding no product.
    if (depth > kMaxJsonLdDepth) {
        return std::nullopt;
    }
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        const QCborValue type = map.value(QStringLiteral("@type"));
        QString typeText;
        if (type.isArray()) {
            QStringList names;
            for (const QCborValue& item : type.toArray()) {
                names.append(scalarText(item));
            }
            // An array @type becomes one text such as "[BreadcrumbList, Product]", so any entry
            // naming a product matches.
            typeText = u'[' + names.join(QStringLiteral(", ")) + u']';
        } else if (!type.isUndefined() && !type.isNull()) {
            typeText = scalarText(type);
        }
        // This is a caseless substring test, so "Product", "ProductGroup" and "IndividualProduct"
        // all match and the whole map is returned.
        if (typeText.toLower().contains(u"product")) {
            return map;
        }
        // A non-product map is searched further only through @graph; its other nested values are
        // not looked at.
        const QCborValue graph = map.value(QStringLiteral("@graph"));
        if (graph.isArray()) {
            for (const QCborValue& item : graph.toArray()) {
                if (auto product = findProductInJsonLd(item, depth + 1)) {
                    return product;
                }
            }
        }
        return std::nullopt;
    }
    if (value.isArray()) {
        for (const QCborValue& item : value.toArray()) {
            if (auto product = findProductInJsonLd(item, depth + 1)) {
                return product;
            }
        }
    }
    return std::nullopt;
}

std::optional<QCborMap> PageContent::extractMicrodataForAI(const QString& html, const QString& url)
{
    // HtmlDocument takes bytes, so the text is handed over as UTF-8.
    const HtmlDocument document(html.toUtf8());
    const std::optional<ExtractedProduct> product = UrlProductExtractor::_extractMicrodata(document);
    if (!product) {
        return std::nullopt;
    }
    QCborMap map;
    // Each entry points at an optional field of the product, so the loop inserts only the present,
    // non-empty ones; the currency is stored under "priceCurrency".
    const std::pair<const char*, const std::optional<QString>*> texts[] = {
        {"name", &product->name},
        {"description", &product->description},
        {"sku", &product->sku},
        {"brand", &product->brand},
        {"price", &product->price},
        {"priceCurrency", &product->currency},
        {"category", &product->category},
    };
    for (const auto& [key, value] : texts) {
        if (*value && !(*value)->isEmpty()) {
            map.insert(QLatin1String(key), **value);
        }
    }
    QCborArray images;
    for (const QString& image : product->imageUrls) {
        // Each image is resolved against the page address; empty image addresses are not filtered
        // out here.
        images.append(UrlProductExtractor::_resolveImageUrl(image, url));
    }
    if (!images.isEmpty()) {
        map.insert(QStringLiteral("image"), images);
    }
    // A product with no text fields and no images still gives nullopt.
    if (map.isEmpty()) {
        return std::nullopt;
    }
    return map;
}

std::optional<QString> PageContent::extractMetaDescription(const QString& html)
{
    // Only the first match of each pattern is tried. Content that is only whitespace falls through
    // from the name-first pattern to the content-first one.
    for (int which : {3, 4}) {
        const auto match = re(which).match(html);
        if (match.hasMatch()) {
            const QString text = match.captured(1).trimmed();
            if (!text.isEmpty()) {
                return text;
            }
        }
    }
    return std::nullopt;
}

QStringList PageContent::extractImageUrlsForAI(
    const QString& html, const QString& url, const std::optional<QList<QPair<QString, QString>>>& ogTags)
{
    QStringList urls;
    // Exact duplicates are ignored and the list stops at kMaxImageUrls.
    const auto add = [&urls](const QString& address) {
        if (urls.size() < kMaxImageUrls && !urls.contains(address)) {
            urls.append(address);
        }
    };
    // The sources are taken in priority order: og:image values first, then absolute http(s)
    // itemprop image addresses, then plain img sources.
    if (ogTags) {
        for (const auto& [key, value] : *ogTags) {
            if (key == u"og:image" && !value.isEmpty()) {
                add(value);
            }
        }
    }
    for (int which : {5, 6}) {
        auto it = re(which).globalMatch(html);
        while (it.hasNext() && urls.size() < kMaxImageUrls) {
            add(it.next().captured(1));
        }
    }
    if (urls.size() < kMaxImageUrls) {
        const QUrl page(url);
        auto it = re(7).globalMatch(html);
        while (it.hasNext() && urls.size() < kMaxImageUrls) {
            const QString source = it.next().captured(1);
            // Only img sources are filtered for tracking pixels and data: addresses.
            if (isTrackingPixel(source) || source.startsWith(u"data:")) {
                continue;
            }
            // A source not starting with "http" is resolved against the page, so "a.jpg" on a page
            // at /p/1 becomes /p/a.jpg on the same host.
            add(source.startsWith(u"http") ? source : page.resolved(QUrl(source)).toString());
        }
    }
    return urls;
}

bool PageContent::isTrackingPixel(const QString& url)
{
    const QString lower = url.toLower();
    // A lowercased address containing any of these words, such as ".../spacer.gif" or
    // ".../beacon?id=1", counts as a pixel.
    return lower.contains(u"pixel") || lower.contains(u"tracking") || lower.contains(u"beacon")
        || lower.contains(u"1x1") || lower.contains(u"spacer");
}

QString PageContent::visibleText(const QString& html)
{
    HtmlDocument document(html.toUtf8());
    // Innermost first, so that removing an element never frees one still to be removed.
    const QList<HtmlElement> hidden = document.querySelectorAll(QStringLiteral("script, style, noscript"));
    for (auto it = hidden.crbegin(); it != hidden.crend(); ++it) {
        document.remove(*it);
    }
    const HtmlElement body = document.body();
    // A document without a body element gives an empty string.
    if (!body) {
        return {};
    }
    static const QRegularExpression kSpaces(QStringLiteral(R"(\s+)"));
    // Runs of whitespace, newlines included, collapse to single spaces, and the ends are trimmed.
    return body.text().replace(kSpaces, QStringLiteral(" ")).trimmed();
}

} // namespace quiverly
