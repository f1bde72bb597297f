#include "extraction/url_product_extractor.h"

#include "app/log.h"
#include "extraction/ordered_json.h"
#include "extraction/price_reader.h"
#include "extraction/url_pattern.h"
#include "html/compiled_selector_set.h"
#include "html/html_decoding.h"
#include "net/page_fetcher.h"

#include <QCborArray>
#include <QCborMap>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

const QString kTag = QStringLiteral("Extraction");

// JSON-LD nesting beyond this is not a product description but a hostile page.
constexpr int kMaxJsonLdDepth = 32;
// Longer element texts are not references.
constexpr qsizetype kMaxSiteSkuLength = 49;

// A JSON-LD block whose shape breaks a field reader is skipped as a whole.
struct MalformedBlock {
};

// Shops that write their JSON-LD through an HTML template escape it: "H&amp;M", "&quot;".
QString decodeEntities(const QString& text)
{
    if (!text.contains(u'&')) {
        return text;
    }
    static const QHash<QString, QString> named = {
        {QStringLiteral("amp"), QStringLiteral("&")},
        {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},
        {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},
        {QStringLiteral("nbsp"), QStringLiteral("\u00a0")},
        {QStringLiteral("reg"), QStringLiteral("®")},
        {QStringLiteral("trade"), QStringLiteral("™")},
        {QStringLiteral("copy"), QStringLiteral("©")},
        {QStringLiteral("euro"), QStringLiteral("€")},
        {QStringLiteral("pound"), QStringLiteral("£")},
        {QStringLiteral("eacute"), QStringLiteral("é")},
        {QStringLiteral("egrave"), QStringLiteral("è")},
        {QStringLiteral("agrave"), QStringLiteral("à")},
        {QStringLiteral("ccedil"), QStringLiteral("ç")},
        {QStringLiteral("uuml"), QStringLiteral("ü")},
        {QStringLiteral("ouml"), QStringLiteral("ö")},
        {QStringLiteral("auml"), QStringLiteral("ä")},
        {QStringLiteral("szlig"), QStringLiteral("ß")},
        {QStringLiteral("ndash"), QStringLiteral("–")},
        {QStringLiteral("mdash"), QStringLiteral("—")},
        {QStringLiteral("hellip"), QStringLiteral("…")},
    };
    static const QRegularExpression reference(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,8});"));
    QString result;
    qsizetype last = 0;
    auto it = reference.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1);
        QString replacement;
        if (name.startsWith(u'#')) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
            const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t character = code;
                replacement = QString::fromUcs4(&character, 1);
            }
        } else {
            replacement = named.value(name);
        }
        if (replacement.isEmpty()) {
            continue;
        }
        result += QStringView(text).mid(last, match.capturedStart() - last);
        result += replacement;
        last = match.capturedEnd();
    }
    result += QStringView(text).mid(last);
    return result;
}

// The plain text form of a JSON value: numbers in their shortest form, objects as
// "{key: value, ...}" and lists as "[a, b]".
QString plainText(const QJsonValue& value, int depth = 0)
{
    if (depth > kMaxJsonLdDepth) {
        return {};
    }
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::String:
        return decodeEntities(value.toString());
    case QJsonValue::Array: {
        QStringList parts;
        for (const QJsonValue& element : value.toArray()) {
            parts.append(plainText(element, depth + 1));
        }
        return u'[' + parts.join(QStringLiteral(", ")) + u']';
    }
    case QJsonValue::Object: {
        QStringList parts;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            parts.append(it.key() + QStringLiteral(": ") + plainText(it.value(), depth + 1));
        }
        return u'{' + parts.join(QStringLiteral(", ")) + u'}';
    }
    }
    return {};
}

// The offer a JSON-LD product is sold at: its "offers" object, the first offer of a list that
// names a price, the offers inside an AggregateOffer, or the product itself without "offers".
QJsonObject chosenOffer(const QJsonObject& product, int depth = 0)
{
    const auto hasPrice = [](const QJsonObject& offer) {
        for (const char* key : {"price", "lowPrice", "priceSpecification"}) {
            const QJsonValue value = offer.value(QLatin1String(key));
            if (!value.isUndefined() && !value.isNull()
                && !(value.isString() && value.toString().trimmed().isEmpty())) {
                return true;
            }
        }
        return false;
    };
    const QJsonValue offers = product.value(QStringLiteral("offers"));
    if (depth > kMaxJsonLdDepth) {
        return {};
    }
    if (offers.isUndefined() || offers.isNull()) {
        return product;
    }
    if (offers.isObject()) {
        const QJsonObject offer = offers.toObject();
        if (!hasPrice(offer) && offer.contains(QStringLiteral("offers"))) {
            const QJsonObject inner = chosenOffer(offer, depth + 1);
            if (hasPrice(inner)) {
                return inner;
            }
        }
        return offer;
    }
    if (offers.isArray() && !offers.toArray().isEmpty()) {
        const QJsonArray list = offers.toArray();
        if (!list.first().isObject()) {
            throw MalformedBlock{};
        }
        for (const QJsonValue& element : list) {
            if (element.isObject() && hasPrice(element.toObject())) {
                return element.toObject();
            }
        }
        return list.first().toObject();
    }
    return {};
}

// A price field of an offer: the key itself, else in its price specification (an object or a
// list of them); for the price, an AggregateOffer's "lowPrice".
std::optional<QString> offerField(const QJsonObject& product, const QString& key)
{
    const QJsonObject offer = chosenOffer(product);
    // A price or currency given as an object or a list ("price": {}) is none.
    const QJsonValue direct = offer.value(key);
    if (auto value = direct.isObject() || direct.isArray() ? std::nullopt : UrlProductExtractor::_getString(direct)) {
        return value;
    }
    if (key == u"price") {
        if (auto low = UrlProductExtractor::_getString(offer.value(QStringLiteral("lowPrice")))) {
            return low;
        }
    }
    QJsonValue specification = offer.value(QStringLiteral("priceSpecification"));
    if (specification.isArray() && !specification.toArray().isEmpty()) {
        specification = specification.toArray().first();
    }
    if (specification.isObject()) {
        return UrlProductExtractor::_getString(specification.toObject().value(key));
    }
    return std::nullopt;
}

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
            logDebug(kTag, QStringLiteral("Not a page address: ") + url);
            co_return std::nullopt;
        }
        QNetworkRequest request(address);
        request.setRawHeader("User-Agent", kUserAgent);
        request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,image/*,*/*;q=0.8");
        request.setRawHeader("Accept-Language", "en-US,en;q=0.9");
        const FetchedBody fetched = co_await PageFetcher::fetch(m_network, request, m_pageTimeout, kMaxPageBytes);
        if (!fetched.ok()) {
            logDebug(
                kTag, QStringLiteral("Page download failed: ") + fetched.errorText + QStringLiteral(" (") + url + u')');
            co_return std::nullopt;
        }
        if (fetched.status != 200) {
            logDebug(kTag, QStringLiteral("HTTP %1 for ").arg(fetched.status) + url);
            co_return std::nullopt;
        }
        co_return extractFromBody(fetched.body, fetched.contentType, url);
    } catch (const std::exception& error) {
        logDebug(kTag, QStringLiteral("Extraction failed: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

std::optional<ExtractedProduct> UrlProductExtractor::extractFromBody(
    const QByteArray& body, const QByteArray& contentType, const QString& url)
{
    try {
        const QByteArray type = contentType.toLower();
        if (type.startsWith("image/")) {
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
            logDebug(kTag, QStringLiteral("Page is not valid in its declared character set: ") + url);
            return std::nullopt;
        }
        return extractFromHtml(decoded->utf8, url);
    } catch (const std::exception& error) {
        logDebug(kTag, QStringLiteral("Extraction failed: ") + QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

std::optional<ExtractedProduct> UrlProductExtractor::extractFromHtml(const QByteArray& utf8, const QString& url)
{
    const HtmlDocument document(utf8);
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
    merged->currency = pageCurrency(document, url, {&microdata, &jsonLd, &openGraph, &site, &css});
    return merged;
}

// ---- JSON-LD

std::optional<QString> UrlProductExtractor::_getString(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    const QString text = plainText(value).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

std::optional<ExtractedProduct> UrlProductExtractor::_extractJsonLd(const QString& html)
{
    static const QRegularExpression blockPattern(
        QStringLiteral(R"(<script[^>]*type=["']application\/ld\+json["'][^>]*>([\s\S]*?)<\/script>)"),
        QRegularExpression::CaseInsensitiveOption);
    try {
        auto it = blockPattern.globalMatch(html);
        while (it.hasNext()) {
            const QString content = it.next().captured(1).trimmed();
            if (content.isEmpty()) {
                continue;
            }
            QJsonParseError error{};
            const QJsonDocument json = QJsonDocument::fromJson(content.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError) {
                continue;
            }
            try {
                const QJsonValue root = json.isArray() ? QJsonValue(json.array()) : QJsonValue(json.object());
                const std::optional<QCborValue> ordered = parseOrderedJson(content);
                const auto product = parseJsonLdProduct(root, ordered ? &*ordered : nullptr, 0);
                if (product && product->hasData()) {
                    return product;
                }
            } catch (const MalformedBlock&) {
                continue;
            }
        }
    } catch (const std::exception& error) {
        logDebug(kTag, QStringLiteral("JSON-LD reader failed: ") + QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

std::optional<ExtractedProduct> UrlProductExtractor::_parseJsonLdProduct(const QJsonValue& node, int depth)
{
    return parseJsonLdProduct(node, nullptr, depth);
}

std::optional<ExtractedProduct> UrlProductExtractor::parseJsonLdProduct(
    const QJsonValue& node, const QCborValue* ordered, int depth)
{
    if (depth > kMaxJsonLdDepth) {
        return std::nullopt;
    }
    // The ordered twin of the element `index` of `list`, when the two still have the same shape.
    const auto orderedElement
        = [](const QCborValue* twin, const QJsonArray& list, qsizetype index, QCborValue& holder) -> const QCborValue* {
        if (!twin || !twin->isArray() || twin->toArray().size() != list.size()) {
            return nullptr;
        }
        holder = twin->toArray().at(index);
        return &holder;
    };
    if (node.isObject() && node.toObject().value(QStringLiteral("@graph")).isArray()) {
        const QJsonArray graph = node.toObject().value(QStringLiteral("@graph")).toArray();
        const QCborValue orderedGraph
            = ordered && ordered->isMap() ? ordered->toMap().value(QStringLiteral("@graph")) : QCborValue();
        for (qsizetype i = 0; i < graph.size(); ++i) {
            QCborValue holder;
            const auto product
                = parseJsonLdProduct(graph.at(i), orderedElement(&orderedGraph, graph, i, holder), depth + 1);
            if (product && product->hasData()) {
                return product;
            }
        }
    }
    if (node.isArray()) {
        const QJsonArray list = node.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            QCborValue holder;
            const auto product = parseJsonLdProduct(list.at(i), orderedElement(ordered, list, i, holder), depth + 1);
            if (product && product->hasData()) {
                return product;
            }
        }
        return std::nullopt;
    }
    if (!node.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = node.toObject();
    const QJsonValue type = object.value(QStringLiteral("@type"));
    const QString productType = QStringLiteral("Product");
    const bool isProduct = (type.isString() && type.toString() == productType)
        || (type.isArray() && type.toArray().contains(QJsonValue(productType)));
    if (!isProduct) {
        return std::nullopt;
    }
    ExtractedProduct product;
    product.name = _getString(object.value(QStringLiteral("name")));
    product.description = _getString(object.value(QStringLiteral("description")));
    product.sku = _getString(object.value(QStringLiteral("sku")));
    if (!product.sku) {
        product.sku = _getString(object.value(QStringLiteral("productID")));
    }
    product.price = _extractJsonLdPrice(object);
    product.currency = _extractJsonLdCurrency(object);
    product.brand = _extractJsonLdBrand(object);
    product.category = _getString(object.value(QStringLiteral("category")));
    product.imageUrls = _extractJsonLdImages(object.value(QStringLiteral("image")));
    product.specifications = _extractJsonLdSpecifications(object);
    product.rawData = ordered && ordered->isMap() ? ordered->toMap() : QCborMap::fromJsonObject(object);
    return product;
}

std::optional<QString> UrlProductExtractor::_extractJsonLdPrice(const QJsonObject& product)
{
    return offerField(product, QStringLiteral("price"));
}

std::optional<QString> UrlProductExtractor::_extractJsonLdCurrency(const QJsonObject& product)
{
    return offerField(product, QStringLiteral("priceCurrency"));
}

std::optional<QString> UrlProductExtractor::_extractJsonLdBrand(const QJsonObject& product)
{
    const QJsonValue brand = product.value(QStringLiteral("brand"));
    if (brand.isString()) {
        return decodeEntities(brand.toString());
    }
    if (brand.isObject()) {
        return _getString(brand.toObject().value(QStringLiteral("name")));
    }
    return std::nullopt;
}

QStringList UrlProductExtractor::_extractJsonLdImages(const QJsonValue& image)
{
    QStringList images;
    const auto fromObject = [&images](const QJsonObject& object) {
        auto address = _getString(object.value(QStringLiteral("url")));
        if (!address) {
            address = _getString(object.value(QStringLiteral("contentUrl")));
        }
        if (address) {
            images.append(*address);
        }
    };
    if (image.isString()) {
        if (!image.toString().isEmpty()) {
            images.append(decodeEntities(image.toString().trimmed()));
        }
    } else if (image.isArray()) {
        for (const QJsonValue& element : image.toArray()) {
            if (element.isString() && !element.toString().isEmpty()) {
                images.append(decodeEntities(element.toString().trimmed()));
            } else if (element.isObject()) {
                fromObject(element.toObject());
            }
        }
    } else if (image.isObject()) {
        fromObject(image.toObject());
    }
    return deduplicateImages(images);
}

std::optional<Specifications> UrlProductExtractor::_extractJsonLdSpecifications(const QJsonObject& product)
{
    const QJsonValue properties = product.value(QStringLiteral("additionalProperty"));
    if (!properties.isArray()) {
        return std::nullopt;
    }
    Specifications specs;
    for (const QJsonValue& element : properties.toArray()) {
        if (!element.isObject()) {
            continue;
        }
        const auto name = _getString(element.toObject().value(QStringLiteral("name")));
        const auto value = _getString(element.toObject().value(QStringLiteral("value")));
        if (name && value) {
            setSpecification(specs, *name, *value);
        }
    }
    if (specs.isEmpty()) {
        return std::nullopt;
    }
    return specs;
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
        logDebug(kTag, QStringLiteral("Microdata reader failed: ") + QString::fromUtf8(error.what()));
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
        logDebug(kTag, QStringLiteral("Site selector reader failed: ") + QString::fromUtf8(error.what()));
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
    merged.brand = primary->brand ? primary->brand : secondary->brand;
    merged.category = primary->category ? primary->category : secondary->category;
    merged.rawData = secondary->rawData;
    for (auto it = primary->rawData.cbegin(); it != primary->rawData.cend(); ++it) {
        merged.rawData.insert(it.key(), it.value());
    }
    return merged;
}

} // namespace quiverly
