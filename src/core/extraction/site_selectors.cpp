/*
 * Builds the table of built-in retailer selectors once and answers lookups by page address against
 * it. `entry` turns C strings into a `SiteSelectors`, `buildEntries` lists every retailer in match
 * order, and `entries` keeps that list in a function-local static, so the table is built on its
 * first use. `getSelectorsForUrl` reads that shared list in two passes, and `requiresJavaScript`
 * and `allSelectors` both go through it, so the table's order decides which entry wins for any
 * host that several keys could match.
 */
#include "extraction/site_selectors.h"

#include <QUrl>

namespace quiverly
{

// Splits on the exact two-character separator, so "#a,#b" stays one part; "#a, , #b" gives "#a",
// "" and "#b", and the empty part is dropped after trimming, leaving two selectors.
QStringList SiteSelectors::split(const QString& selectors)
{
    QStringList parts;
    for (const QString& part : selectors.split(QStringLiteral(", "))) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty()) {
            parts.append(trimmed);
        }
    }
    return parts;
}

namespace
{

// The JavaScript flag comes second here but is stored last in `SiteSelectors`. A null pointer for
// the sku, brand or description leaves that field absent, while an empty string would make it
// present and empty, so entries pass nullptr to skip a middle field and still give a later one.
SiteSelectorRegistry::Entry entry(const char* key, bool js, const char* name, const char* price, const char* images,
    const char* sku = nullptr, const char* brand = nullptr, const char* description = nullptr)
{
    // Keeps the optional fields apart from the three required ones, which are converted directly
    // and so are never absent.
    const auto optional = [](const char* text) -> std::optional<QString> {
        return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
    };
    return {QString::fromUtf8(key),
        SiteSelectors{QString::fromUtf8(name), QString::fromUtf8(price), QString::fromUtf8(images), optional(sku),
            optional(brand), optional(description), js}};
}

QList<SiteSelectorRegistry::Entry> buildEntries()
{
    return {
        entry("amazon.com", true, "#productTitle, #title span",
            ".a-price .a-offscreen, #priceblock_ourprice, #priceblock_dealprice, .a-price-whole",
            "#landingImage, #imgBlkFront, .a-dynamic-image", "#ASIN, [data-asin]", "#bylineInfo, .po-brand .a-span9"),
        entry("amazon.fr", true, "#productTitle, #title span", ".a-price .a-offscreen, #priceblock_ourprice",
            "#landingImage, #imgBlkFront", "#ASIN", "#bylineInfo"),
        entry("amazon.de", true, "#productTitle", ".a-price .a-offscreen", "#landingImage"),
        entry("zara.com", true, ".product-detail-info__header-name, h1.product-detail-info__name",
            ".money-amount__main, .price__amount-current", ".media-image__image, .product-detail-image img",
            ".product-detail-info__reference"),
        entry("ikea.com", false, ".pip-header-section h1, [data-testid=\"product-title\"]",
            ".pip-price__integer, [data-testid=\"product-price\"]",
            ".pip-image img, [data-testid=\"product-image\"] img", ".pip-product-identifier__value"),
        entry("nordstrom.com", false, "h1.dls-t8nrr7, [data-testid=\"product-title\"]",
            "span.qHz0a.EhCiu.dls-1n7v84y, [data-testid=\"product-price\"]",
            ".td7Hr .LUNts img, [data-testid=\"product-image\"]", nullptr, "[data-testid=\"product-brand\"]"),
        entry("anthropologie.com", false, ".c-pwa-product-meta-heading, h1.c-pwa-product-meta__name",
            ".c-pwa-product-price__current, .c-pwa-product-price", ".c-pwa-image-viewer img"),
        entry("westelm.com", false, ".pip-summary h1, .product-name",
            "li[data-test-id=\"product-pricing-list-sale-range\"], .product-price",
            ".pip-image-carousel img, .product-image img"),
        entry("cb2.com", false, ".header-container .product-name, h1.product-name", ".salePrice, .price-amount",
            ".showcase-item img[data-testid=\"image\"], .product-image img"),
        entry("crateandbarrel.com", false, ".product-name h1, [data-testid=\"product-name\"]",
            ".price-amount, [data-testid=\"product-price\"]", ".product-image img"),
        entry("wayfair.com", true, "[data-hb-id=\"Heading\"] h1, .ProductDetailInfoBlock-header",
            "[data-test-id=\"PriceDisplay\"], .BasePriceBlock",
            ".ProductDetailImageCarousel img, [data-hb-id=\"Image\"] img", nullptr, "[data-hb-id=\"Heading\"] a"),
        entry("fnac.com", false, ".f-productHeader-Title, h1.productTitle",
            ".f-productHeader-Price, .userPrice .finalPrice", ".f-productVisuals-mainMedia img, .productVisuals img",
            nullptr, ".f-productHeader-Brand a"),
        entry("cdiscount.com", true, ".fpDesCol h1, [itemprop=\"name\"]", ".fpPrice .fpPriceMain, [itemprop=\"price\"]",
            ".fpVisuImg img, [itemprop=\"image\"]"),
        entry("silvera.fr", false, "h1.product-title, [itemprop=\"name\"]", ".product-price, [itemprop=\"price\"]",
            "link[itemprop=\"image\"], [data-image]", nullptr, "[itemprop=\"brand\"] [itemprop=\"name\"]"),
        entry("sklum.com", true, "h1.product-name, .product-title", ".product-price, [itemprop=\"price\"]",
            ".product-image img, [itemprop=\"image\"]", nullptr, ".product-brand",
            ".product-description, .description-content"),
        entry("flos.com", false, ".product-name h1, .pdp-product-name", ".price-sales, .product-price",
            ".primary-image img, .product-image img", ".product-id, .product-sku"),
        entry("made.com", false, "[data-testid=\"product-title\"], h1.product-title",
            "[data-testid=\"product-price\"], .product-price", "[data-testid=\"product-image\"] img"),
        entry("habitat.fr", false, ".product-name h1, [itemprop=\"name\"]", ".product-price, [itemprop=\"price\"]",
            ".product-image img"),
        entry("laredoute.fr", false, ".productName h1, [data-testid=\"product-title\"]",
            ".productPrice, [data-testid=\"product-price\"]", ".productImage img"),
        entry("maisonsdumonde.com", false, ".product-name h1, [itemprop=\"name\"]",
            ".product-price, [itemprop=\"price\"]", ".product-image img, [itemprop=\"image\"]"),
        entry("ebay.com", false, ".x-item-title__mainTitle, h1.it-ttl", ".x-price-primary .ux-textspans, #prcIsum",
            ".ux-image-carousel-item img, #icImg"),
        entry("ebay.fr", false, ".x-item-title__mainTitle, h1.it-ttl", ".x-price-primary .ux-textspans",
            ".ux-image-carousel-item img"),
        entry("aliexpress.com", true, ".product-title-text, h1.product-title",
            ".product-price-value, .uniform-banner-box-price", ".magnifier-image img, .product-image img"),
        entry("etsy.com", true, "[data-buy-box-listing-title] h1, .listing-page-title",
            "[data-buy-box-region=\"price\"] .wt-text-title-03, .listing-price",
            "[data-carousel-pane] img, .listing-page-image img", nullptr, "[data-shop-name]"),
        entry("target.com", true, "[data-test=\"product-title\"], h1.Heading",
            "[data-test=\"product-price\"], .style__PriceFontSize", "[data-test=\"product-image\"] img"),
        entry("bestbuy.com", false, ".sku-title h1, [data-testid=\"product-title\"]",
            ".priceView-customer-price span, [data-testid=\"customer-price\"]",
            ".primary-image img, [data-testid=\"product-image\"]", ".sku-value, [data-testid=\"sku-value\"]"),
        entry("homedepot.com", false, ".product-details__title h1, [data-testid=\"product-title\"]",
            ".price-format__main-price, [data-testid=\"product-price\"]", ".mediagallery__mainimage img",
            ".product-info-bar__detail--sku-value", ".product-details__brand"),
        entry("lowes.com", false, ".main-header h1, [data-selector=\"product-title\"]",
            ".main-price, [data-selector=\"product-price\"]", ".product-image img"),
        entry("walmart.com", true, "[data-testid=\"item-title\"] h1, #main-title",
            "[data-testid=\"price-wrap\"] .f2, .price-main .price-characteristic", "[data-testid=\"hero-image\"] img"),
        entry("apple.com", false, ".rf-bfe-header h1, .as-producttile-title",
            ".rf-bfe-currentprice, .as-price-currentprice", ".rf-bfe-image img, .as-producttile-image img"),
        entry("samsung.com", false, ".pd-g-title h1, [data-testid=\"product-title\"]",
            ".pd-price-info__current, [data-testid=\"product-price\"]", ".pd-gallery-carousel img"),
        entry("decathlon.fr", false, ".product-name h1, [data-testid=\"product-title\"]",
            ".prc-sales, [data-testid=\"product-price\"]", ".product-gallery img, [data-testid=\"product-image\"]",
            nullptr, ".brand-name"),
        entry("decathlon.com", false, ".product-name h1", ".prc-sales", ".product-gallery img"),
        entry("leroymerlin.fr", false, ".product-title h1, [itemprop=\"name\"]", ".product-price, [itemprop=\"price\"]",
            ".product-image img, [itemprop=\"image\"]"),
        entry("conforama.fr", false, ".product-name h1", ".product-price", ".product-image img"),
        entry("boulanger.com", false, ".product-info h1, [itemprop=\"name\"]", ".product-price, [itemprop=\"price\"]",
            ".product-image img"),
        entry("darty.com", false, ".product-title h1", ".product-price", ".product-image img"),
    };
}

} // namespace

const QList<SiteSelectorRegistry::Entry>& SiteSelectorRegistry::entries()
{
    // A function-local static, so the list is built on the first call, C++ initialises it only
    // once even with concurrent callers, and every later call returns the same list by reference.
    static const QList<Entry> all = buildEntries();
    return all;
}

std::optional<SiteSelectors> SiteSelectorRegistry::getSelectorsForUrl(const QString& url)
{
    const QUrl parsed(url);
    // An address that does not parse matches no retailer, rather than falling through to the
    // substring pass with an empty host.
    if (!parsed.isValid()) {
        return std::nullopt;
    }
    const QString host = parsed.host().toLower();
    // An address without a scheme, such as "amazon.com/x", parses as a path with no host and so
    // matches nothing.
    if (host.isEmpty()) {
        return std::nullopt;
    }
    for (const Entry& e : entries()) {
        if (host == e.key || host == QStringLiteral("www.") + e.key) {
            return e.selectors;
        }
    }
    // Substring pass: the key is cut at its first dot, so "ebay.fr" is tried as "ebay", and the
    // first entry whose label occurs anywhere in the host wins. For "m.ebay.co.uk" that is
    // ebay.com, which comes before ebay.fr in the table.
    for (const Entry& e : entries()) {
        if (host.contains(e.key.section(u'.', 0, 0))) {
            return e.selectors;
        }
    }
    // No key and no key label occurs in the host, so callers treat the page as an unlisted shop.
    return std::nullopt;
}

bool SiteSelectorRegistry::requiresJavaScript(const QString& url)
{
    // An address with no entry counts as not needing scripts, so only listed retailers marked true
    // return true.
    const auto selectors = getSelectorsForUrl(url);
    return selectors && selectors->requiresJavaScript;
}

QStringList SiteSelectorRegistry::allSelectors()
{
    // Collects from every entry, so selectors shared by several retailers appear many times before
    // the duplicates are removed.
    QStringList all;
    for (const Entry& e : entries()) {
        const SiteSelectors& s = e.selectors;
        // The three required fields are wrapped in optionals so that all six fields go through one
        // loop; the absent sku, brand or description fields are skipped by the check below.
        for (const auto& field : {std::optional<QString>(s.nameSelectors), std::optional<QString>(s.priceSelectors),
                 std::optional<QString>(s.imageSelectors), s.skuSelectors, s.brandSelectors, s.descriptionSelectors}) {
            if (field) {
                all += SiteSelectors::split(*field);
            }
        }
    }
    // Keeps the first occurrence of each selector, so the result follows table order and, within
    // an entry, the field order name, price, images, sku, brand, description.
    all.removeDuplicates();
    return all;
}

} // namespace quiverly
