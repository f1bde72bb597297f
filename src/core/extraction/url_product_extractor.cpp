#include "extraction/url_product_extractor.h"

#include "base/log.h"
#include "common/price_reader.h"
#include "extraction/offer_reading.h"
#include "extraction/url_pattern.h"
#include "html/compiled_selector_set.h"
#include "html/html_decoding.h"
#include "net/page_fetcher.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

#include <myhtml/tree.h>

#include <utility>

namespace quiverly
{

namespace
{

// Longer element texts are not references.
constexpr qsizetype kMaxSiteSkuLength = 49;

// The currency of the page as an ISO 4217 code: the structured data's priceCurrency first, else the
// sign or code written next to the price the selectors found. "$", "kr" and "¥" are decided by
// the page's language or country domain.
std::optional<QString> pageCurrency(const HtmlDocument& document, const QString& url,
    std::initializer_list<const std::optional<ExtractedProduct>*> sources)
{
    HtmlElement html = document.root();
    if (html && html.tagName() != QLatin1String("html")) {
        html = document.querySelector(QStringLiteral("html"));
    }
    const QString region = PriceReader::regionFor(url, html.attribute(u"lang").value_or(QString()));
    for (const std::optional<ExtractedProduct>* source : sources) {
        if (*source && (*source)->currency) {
            if (auto code = PriceReader::currencyCode(*(*source)->currency, region)) {
                return code;
            }
        }
    }
    return std::nullopt;
}

// The item a microdata property belongs to: the nearest enclosing element that opens an item scope.
myhtml_tree_node_t* ownerScope(HtmlElement element)
{
    for (myhtml_tree_node_t* node = element.node() ? element.node()->parent : nullptr; node; node = node->parent) {
        if (HtmlElement(node).hasAttribute(u"itemscope")) {
            return node;
        }
    }
    return nullptr;
}

} // namespace

UrlProductExtractor::UrlProductExtractor(QNetworkAccessManager* network)
    : m_network(network)
{
}

bool UrlProductExtractor::isUrl(const QString& text)
{
    return quiverly::isUrl(text);
}

QCoro::Task<std::optional<ExtractedProduct>> UrlProductExtractor::extractFromUrl(QString url) const
{
    try {
        const QUrl address(url);
        if (!address.isValid() || address.host().isEmpty()) {
            qCDebug(lcExtraction).noquote() << QStringLiteral("Not a page address: ") + url;
            co_return std::nullopt;
        }
        QNetworkRequest request(address);
        request.setRawHeader("User-Agent", kUserAgent);
        request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/*,*/*;q=0.8");
        request.setRawHeader("Accept-Language", "en-US,en;q=0.9");
        const FetchedBody fetched = co_await PageFetcher::fetch(m_network, request, m_pageTimeout, kMaxPageBytes);
        if (!fetched.ok()) {
            qCDebug(lcExtraction).noquote()
                << QStringLiteral("Page download failed: ") + fetched.errorText + QStringLiteral(" (") + url + u')';
            co_return std::nullopt;
        }
        if (fetched.status != 200) {
            qCDebug(lcExtraction).noquote() << QStringLiteral("HTTP %1 for ").arg(fetched.status) + url;
        }
        co_return extractFromBody(fetched.body, fetched.contentType, url, fetched.status);
    } catch (const std::exception& error) {
        qCDebug(lcExtraction).noquote() << QStringLiteral("Extraction failed: ") + QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

ExtractedProduct UrlProductExtractor::blockedProduct(BlockKind kind, const QString& url)
{
    qCDebug(lcExtraction).noquote() << QStringLiteral("Block page (") + blockKindName(kind) + QStringLiteral("): ")
            + url;
    ExtractedProduct product;
    product.url = url;
    product.blocked = blockedPage(kind);
    return product;
}

std::optional<ExtractedProduct> UrlProductExtractor::extractFromBody(
    const QByteArray& body, const QByteArray& contentType, const QString& url, int status)
{
    try {
        if (status == 404 || status == 410) {
            return blockedProduct(BlockKind::notFound, url);
        }
        const QByteArray type = contentType.toLower();
        if (type.startsWith("image/")) {
            if (status != 200) {
                return std::nullopt;
            }
            if (body.size() <= kMinImageBytes) {
                return std::nullopt;
            }
            ExtractedProduct product;
            product.imageUrls.append(QStringLiteral("data:") + QString::fromLatin1(type) + QStringLiteral(";base64,")
                + QString::fromLatin1(body.toBase64()));
            product.url = url;
            return product;
        }
        const std::optional<DecodedHtml> decoded = decodeHtml(body, contentType);
        if (!decoded) {
            qCDebug(lcExtraction).noquote()
                << QStringLiteral("Page is not valid in its declared character set: ") + url;
            return std::nullopt;
        }
        return extractFromHtml(decoded->utf8, url, status);
    } catch (const std::exception& error) {
        qCDebug(lcExtraction).noquote() << QStringLiteral("Extraction failed: ") + QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

std::optional<ExtractedProduct> UrlProductExtractor::extractFromHtml(
    const QByteArray& utf8, const QString& url, int status)
{
    const HtmlDocument document(utf8);
    if (status != 200) {
        // An error page is not read; it only tells what stands in for the product.
        const auto kind = BlockPageDetector::classify(status, utf8, document, BlockPageDetector::ProductEvidence::none);
        if (kind) {
            return blockedProduct(*kind, url);
        }
        return std::nullopt;
    }
    std::optional<ExtractedProduct> site;
    if (const auto entry = SiteSelectorRegistry::getSelectorsForUrl(url)) {
        site = _extractWithSiteSelectors(document, *entry);
    }
    const auto microdata = _extractMicrodata(document);
    bool priceIsPageGuess = false;
    QStringList pageWideImages;
    auto css = _extractFromCssSelectors(document, &priceIsPageGuess, &pageWideImages);
    // A price guessed from the whole page (the first amount with a currency anywhere: often a
    // delivery threshold, an instalment or a related product) only counts when no source marks the
    // product's price.
    std::optional<ExtractedProduct> guess;
    if (css && priceIsPageGuess) {
        guess = ExtractedProduct{};
        guess->price = std::exchange(css->price, std::nullopt);
        guess->currency = std::exchange(css->currency, std::nullopt);
        if (!css->name && !css->sku && css->imageUrls.isEmpty()) {
            css.reset();
        }
    }
    // Likewise the pictures found anywhere on the page (any picture with sizes, any link to a
    // picture file) come after those the structured data names as the product's.
    if (!pageWideImages.isEmpty()) {
        if (!guess) {
            guess = ExtractedProduct{};
        }
        guess->imageUrls = deduplicateImages(pageWideImages);
    }
    std::optional<ExtractedProduct> jsonLd;
    // The pattern runs on the page text. Most pages have no block at all, and no block's opening
    // tag can start before the last '>' ahead of the first marker, so only the rest is converted.
    const qsizetype marker = QLatin1StringView(utf8.constData(), utf8.size())
                                 .indexOf(QLatin1StringView("ld+json"), 0, Qt::CaseInsensitive);
    if (marker >= 0) {
        const qsizetype from = utf8.lastIndexOf('>', marker) + 1;
        jsonLd = _extractJsonLd(QString::fromUtf8(utf8.constData() + from, utf8.size() - from));
    }
    const auto openGraph = _extractOpenGraph(document);

    // A page that stands in for the product (a challenge, a refusal, a consent wall, a missing
    // product) fills nothing, unless the readers found the product's own data on it.
    BlockPageDetector::ProductEvidence evidence = BlockPageDetector::ProductEvidence::none;
    if ((jsonLd && (jsonLd->name || jsonLd->price)) || (microdata && microdata->price)
        || (openGraph && openGraph->price) || (site && site->price)) {
        evidence = BlockPageDetector::ProductEvidence::structured;
    } else if ((css && css->price) || (microdata && microdata->name)) {
        evidence = BlockPageDetector::ProductEvidence::marked;
    }
    if (const auto kind = BlockPageDetector::classify(status, utf8, document, evidence)) {
        return blockedProduct(*kind, url);
    }

    auto merged
        = _mergeProducts(_mergeProducts(_mergeProducts(_mergeProducts(site, microdata), css), jsonLd), openGraph);
    // The picture that the page describes with the product's name comes first among those found
    // anywhere on the page; resolved now, so that it joins the other sizes of the same picture.
    if (merged && merged->name) {
        if (const auto named = _pictureNamedAs(document, *merged->name)) {
            if (!guess) {
                guess = ExtractedProduct{};
            }
            guess->imageUrls.prepend(_resolveImageUrl(*named, url));
        }
    }
    if (guess) {
        if (merged && merged->price) {
            guess->price.reset();
            guess->currency.reset();
        }
        merged = _mergeProducts(merged, guess);
        css = _mergeProducts(css, guess);
    }
    if (!merged) {
        return std::nullopt;
    }
    // A site's logo, icon or placeholder only comes after every other picture.
    QStringList resolved;
    QStringList sitePictures;
    resolved.reserve(merged->imageUrls.size());
    for (const QString& image : std::as_const(merged->imageUrls)) {
        (_namesSitePicture(image) ? sitePictures : resolved).append(_resolveImageUrl(image, url));
    }
    resolved += sitePictures;
    // An address written both relative and whole appears once.
    resolved.removeDuplicates();
    merged->imageUrls = resolved;
    merged->url = url;
    if (merged->attributes.isEmpty()) {
        merged->attributes = _extractVariantSelects(document);
    }
    merged->currency = pageCurrency(document, url, {&microdata, &jsonLd, &openGraph, &site, &css});
    // What the machine-readable data states of the offer comes before what the page shows; the
    // regular price only beside the price it was reduced to.
    using Reading = const std::optional<ExtractedProduct>*;
    for (const Reading reading : std::initializer_list<Reading>{&microdata, &jsonLd, &openGraph}) {
        if (*reading && (*reading)->availability) {
            merged->availability = (*reading)->availability;
            break;
        }
    }
    for (const Reading reading : std::initializer_list<Reading>{&jsonLd, &microdata}) {
        if (*reading && (*reading)->regularPrice && offer::sameAmount((*reading)->price, merged->price)) {
            merged->regularPrice = (*reading)->regularPrice;
            break;
        }
    }
    offer::keepRegularPriceAbovePrice(*merged);
    tagFieldSources(*merged, {&microdata, &jsonLd, &openGraph}, url);
    return merged;
}

// ---- OpenGraph

std::optional<ExtractedProduct> UrlProductExtractor::_extractOpenGraph(const HtmlDocument& document)
{
    // One pass over the meta elements; the first element per property (then per name) counts.
    // Attribute values match case-insensitively, as the selector form meta[property="N"] does.
    QHash<QString, HtmlElement> byProperty;
    QHash<QString, HtmlElement> byName;
    for (const HtmlElement& meta : sharedMatches(document).at(structuredDataSlots()[2])) {
        if (const auto property = meta.attribute(u"property")) {
            const QString key = property->toLower();
            if (!byProperty.contains(key)) {
                byProperty.insert(key, meta);
            }
        }
        if (const auto name = meta.attribute(u"name")) {
            const QString key = name->toLower();
            if (!byName.contains(key)) {
                byName.insert(key, meta);
            }
        }
    }
    const auto metaValue = [&byProperty, &byName](const QString& key) -> std::optional<QString> {
        HtmlElement element = byProperty.value(key);
        if (element.isNull()) {
            element = byName.value(key);
        }
        return element.attribute(u"content");
    };
    const auto first = [&metaValue](std::initializer_list<const char*> keys) -> std::optional<QString> {
        for (const char* key : keys) {
            if (auto value = metaValue(QString::fromLatin1(key))) {
                return value;
            }
        }
        return std::nullopt;
    };
    ExtractedProduct product;
    product.name = first({"og:title", "title"});
    product.description = first({"og:description", "description"});
    const auto image = first({"og:image"});
    product.price = first({"og:price:amount", "product:price:amount"});
    product.currency = first({"og:price:currency", "product:price:currency"});
    product.brand = first({"product:brand", "og:brand"});
    product.sku = first({"product:retailer_item_id", "product:sku"});
    if (const auto availability = first({"product:availability", "og:availability"})) {
        product.availability = offer::availabilityName(*availability);
    }
    if (image) {
        product.imageUrls.append(*image);
    }
    if (!product.name && !product.description && !image && !product.price) {
        return std::nullopt;
    }
    return product;
}

// ---- Microdata

std::optional<ExtractedProduct> UrlProductExtractor::_extractMicrodata(const HtmlDocument& document)
{
    try {
        const QList<QList<HtmlElement>>& found = sharedMatches(document);
        const auto slots = structuredDataSlots();
        HtmlElement scope = found.at(slots[0]).isEmpty() ? HtmlElement() : found.at(slots[0]).first();
        if (!scope && !found.at(slots[1]).isEmpty()) {
            scope = found.at(slots[1]).first();
        }
        if (!scope) {
            // Book shops describe what they sell as a Book, with the same properties.
            const QList<HtmlElement>& books = found.at(slots[3]);
            scope = books.isEmpty() ? HtmlElement() : books.first();
        }
        if (!scope) {
            return std::nullopt;
        }
        const auto inside = [&document, scope](const char* selector) {
            return document.querySelector(QString::fromLatin1(selector), scope);
        };
        ExtractedProduct product;
        // The product's own name, not that of an item inside it (a breadcrumb, the brand, a review).
        HtmlElement nameElement;
        for (const HtmlElement& candidate : document.querySelectorAll(QStringLiteral("[itemprop=\"name\"]"), scope)) {
            if (ownerScope(candidate) == scope.node()) {
                nameElement = candidate;
                break;
            }
        }
        product.name = _getElementText(nameElement ? nameElement : inside("[itemprop=\"name\"]"));
        product.description = _getElementText(inside("[itemprop=\"description\"]"));

        HtmlElement skuElement = inside("[itemprop=\"sku\"]");
        if (!skuElement) {
            skuElement = inside("[itemprop=\"productID\"]");
        }
        if (!skuElement) {
            skuElement = inside("[itemprop=\"mpn\"]");
        }
        // A "content" attribute is the machine-readable value; the element's text is what people
        // see ("1 299,00 € TTC").
        const auto valueOf = [](HtmlElement element) {
            auto value = _getElementAttr(element, u"content");
            return value ? value : _getElementText(element);
        };
        // A reference is read as people see it ("466/7999" rather than the attribute's 4667999), the
        // attribute when the element shows none or shows it among other words ("Réf. : L-42 (blanc)").
        const auto shownSku = _skuFromText(_getElementText(skuElement));
        const auto machineSku = _getElementAttr(skuElement, u"content");
        product.sku = machineSku && (!shownSku || shownSku->contains(*machineSku)) ? machineSku : shownSku;
        product.price = valueOf(inside("[itemprop=\"price\"]"));
        product.currency = valueOf(inside("[itemprop=\"priceCurrency\"]"));
        if (const HtmlElement availability = inside("[itemprop=\"availability\"]")) {
            for (const QStringView attribute : {u"href", u"content"}) {
                if (!product.availability) {
                    product.availability
                        = offer::availabilityName(availability.attribute(attribute).value_or(QString()));
                }
            }
        }
        if (const HtmlElement brand = inside("[itemprop=\"brand\"]")) {
            product.brand = _getElementText(document.querySelector(QStringLiteral("[itemprop=\"name\"]"), brand));
            if (!product.brand) {
                product.brand = _getElementText(brand);
            }
        }

        std::optional<QString> image;
        HtmlElement imageElement;
        for (const HtmlElement& candidate : document.querySelectorAll(QStringLiteral("[itemprop=\"image\"]"), scope)) {
            if (!_insideCarouselCopy(candidate)) {
                imageElement = candidate;
                break;
            }
        }
        if (imageElement) {
            const QString tag = imageElement.tagName();
            if (tag == QLatin1String("link")) {
                image = _getElementAttr(imageElement, u"href");
            } else if (tag == QLatin1String("meta")) {
                image = _getElementAttr(imageElement, u"content");
            } else {
                const auto src = _getElementAttr(imageElement, u"src");
                const auto lazy = _getElementAttr(imageElement, u"data-src");
                auto fullSize = _getElementAttr(imageElement, u"data-old-hires");
                if (!fullSize) {
                    fullSize = _getElementAttr(imageElement, u"data-src-zoom-image");
                }
                // A lazy loader puts its "data-src" address in place of "src" (an inline picture or
                // a placeholder file) once the picture comes into view.
                const bool lazyAddress
                    = lazy && *lazy != src && _isValidImageUrl(*lazy) && !lazy->startsWith(QLatin1String("data:"));
                if (fullSize && _isValidImageUrl(*fullSize) && !fullSize->startsWith(QLatin1String("data:"))) {
                    image = fullSize;
                } else if (lazyAddress) {
                    image = lazy;
                } else if (src && _isValidImageUrl(*src) && !(src->startsWith(QLatin1String("data:")) && lazy)) {
                    image = src;
                } else {
                    for (const auto* name : {u"data-src", u"data-lazy-src", u"content", u"href"}) {
                        if ((image = _getElementAttr(imageElement, QStringView(name)))) {
                            break;
                        }
                    }
                }
            }
        }
        if (!image) {
            image = _getElementAttr(inside("link[itemprop=\"image\"]"), u"href");
        }
        if (image) {
            product.imageUrls.append(*image);
        }
        if (!product.name && !product.price && !product.sku && !image) {
            return std::nullopt;
        }
        return product;
    } catch (const std::exception& error) {
        qCDebug(lcExtraction).noquote() << QStringLiteral("Microdata reader failed: ")
                + QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

// ---- Site selectors

std::optional<ExtractedProduct> UrlProductExtractor::_extractWithSiteSelectors(
    const HtmlDocument& document, const SiteSelectors& entry)
{
    try {
        ExtractedProduct product;
        for (const QString& part : SiteSelectors::split(entry.nameSelectors)) {
            // A title block holds the heading beside the brand link and the ratings: the heading is
            // the name.
            const HtmlElement element = document.querySelector(part);
            static const QRegularExpression headingTag(QStringLiteral("^h[1-6]$"));
            const HtmlElement heading = element && !headingTag.match(element.tagName()).hasMatch()
                ? document.querySelector(QStringLiteral("h1"), element)
                : HtmlElement();
            if ((product.name = _getElementText(heading ? heading : element))) {
                break;
            }
        }
        for (const QString& part : SiteSelectors::split(entry.priceSelectors)) {
            const HtmlElement element = document.querySelector(part);
            const auto text = _getElementText(element);
            const PriceReading reading = text ? PriceReader::read(*text) : PriceReading{};
            if (text && (_looksLikePrice(*text) || reading.currencyNextToAmount)) {
                // The first amount as written: "109€109€109" is 109, not 109109109.
                product.price = reading.amountStart >= 0 ? reading.amountTextIn(*text) : _cleanPrice(*text);
                if (!reading.currencyText.isEmpty()) {
                    product.currency = reading.currencyText;
                }
                break;
            }
            if ((product.price = _getElementAttr(element, u"content"))) {
                break;
            }
        }
        QStringList images;
        for (const QString& part : SiteSelectors::split(entry.imageSelectors)) {
            for (const HtmlElement& element : document.querySelectorAll(part)) {
                const QString tag = element.tagName();
                std::optional<QString> candidate;
                if (tag == QLatin1String("link")) {
                    candidate = _getElementAttr(element, u"href");
                } else if (tag == QLatin1String("meta")) {
                    candidate = _getElementAttr(element, u"content");
                } else {
                    // An inline picture in "src" is the lazy loader's placeholder when another
                    // attribute gives the picture's address.
                    // "data-old-hires" and "data-src-zoom-image" are full-size addresses of the very
                    // picture "src" shows.
                    std::optional<QString> inlinePicture;
                    for (const auto* name : {u"data-old-hires", u"data-src-zoom-image", u"src", u"data-src",
                             u"data-lazy-src", u"data-image", u"data-zoom-image", u"data-large"}) {
                        const auto value = _getElementAttr(element, QStringView(name));
                        if (value && _isValidImageUrl(*value)) {
                            if (value->startsWith(QLatin1String("data:"))) {
                                inlinePicture = inlinePicture ? inlinePicture : value;
                                continue;
                            }
                            candidate = value;
                            break;
                        }
                    }
                    if (!candidate) {
                        candidate = inlinePicture;
                    }
                }
                if (candidate && _isValidImageUrl(*candidate) && !images.contains(*candidate)) {
                    images.append(*candidate);
                }
            }
        }
        if (entry.skuSelectors) {
            for (const QString& part : SiteSelectors::split(*entry.skuSelectors)) {
                const HtmlElement element = document.querySelector(part);
                // A reference is a short text; an element whose text is a block of markup (a
                // template carrying the attribute) is read by its attributes. A hidden form field
                // carries the reference in its value.
                product.sku = _skuFromText(_getElementText(element));
                if (product.sku && (product.sku->size() > kMaxSiteSkuLength || product.sku->contains(u'<'))) {
                    product.sku.reset();
                }
                if (!product.sku) {
                    product.sku = _getElementAttr(element, u"content");
                }
                if (!product.sku) {
                    product.sku = _getElementAttr(element, u"data-asin");
                }
                if (!product.sku && element.tagName() == QLatin1String("input")) {
                    product.sku = _getElementAttr(element, u"value");
                }
                if (product.sku) {
                    break;
                }
            }
        }
        const auto firstText = [&document](const std::optional<QString>& selectors) -> std::optional<QString> {
            if (!selectors) {
                return std::nullopt;
            }
            for (const QString& part : SiteSelectors::split(*selectors)) {
                if (auto text = _getElementText(document.querySelector(part))) {
                    return text;
                }
            }
            return std::nullopt;
        };
        product.brand = firstText(entry.brandSelectors);
        product.description = firstText(entry.descriptionSelectors);
        product.imageUrls = deduplicateImages(images);
        if (!product.name && !product.price && !product.sku && product.imageUrls.isEmpty()) {
            return std::nullopt;
        }
        return product;
    } catch (const std::exception& error) {
        qCDebug(lcExtraction).noquote() << QStringLiteral("Site selector reader failed: ")
                + QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

// ---- Merge

std::optional<ExtractedProduct> UrlProductExtractor::_mergeProducts(
    const std::optional<ExtractedProduct>& primary, const std::optional<ExtractedProduct>& secondary)
{
    if (!primary) {
        return secondary;
    }
    if (!secondary) {
        return primary;
    }
    if (primary->blocked || secondary->blocked) {
        const bool primaryBlocked = primary->blocked.has_value();
        const ExtractedProduct& other = primaryBlocked ? *secondary : *primary;
        if (other.blocked || !other.price) {
            return primaryBlocked ? primary : secondary;
        }
        // The other reading prices the product: the block page was passed.
        return other;
    }
    ExtractedProduct merged;
    QStringList images = primary->imageUrls;
    for (const QString& image : secondary->imageUrls) {
        if (!images.contains(image)) {
            images.append(image);
        }
    }
    merged.imageUrls = deduplicateImages(images);
    if (primary->specifications || secondary->specifications) {
        Specifications specs = secondary->specifications.value_or(Specifications{});
        for (const auto& [name, value] : primary->specifications.value_or(Specifications{})) {
            setSpecification(specs, name, value);
        }
        merged.specifications = specs;
    }
    merged.name = primary->name ? primary->name : secondary->name;
    merged.description = primary->description ? primary->description : secondary->description;
    merged.sku = primary->sku ? primary->sku : secondary->sku;
    merged.price = primary->price ? primary->price : secondary->price;
    merged.currency = primary->currency ? primary->currency : secondary->currency;
    merged.regularPrice = primary->regularPrice ? primary->regularPrice : secondary->regularPrice;
    merged.availability = primary->availability ? primary->availability : secondary->availability;
    merged.brand = primary->brand ? primary->brand : secondary->brand;
    merged.category = primary->category ? primary->category : secondary->category;
    // Options come whole from one source: two readers name the same option differently.
    merged.attributes = primary->attributes.isEmpty() ? secondary->attributes : primary->attributes;
    merged.rawData = secondary->rawData;
    for (auto it = primary->rawData.cbegin(); it != primary->rawData.cend(); ++it) {
        merged.rawData.insert(it.key(), it.value());
    }
    return merged;
}

} // namespace quiverly
