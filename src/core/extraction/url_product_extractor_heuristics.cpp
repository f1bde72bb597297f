// The generic CSS heuristics: the fields a page shows without structured data, and the page-wide
// price guess.

#include "extraction/url_product_extractor.h"

#include "base/log.h"
#include "common/price_reader.h"
#include "extraction/offer_reading.h"
#include "html/compiled_selector_set.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

namespace quiverly
{

namespace
{

// Field-reader limits (characters).
constexpr qsizetype kMinNameLength = 4;
// Descriptions shorter than this are skipped, so a selector that hits a short heading such as
// "Description" falls through to the next selector and finally to the meta description.
constexpr qsizetype kMinDescriptionLength = 21;
// An SKU text longer than this, measured after _skuFromText strips its label, is not taken; the
// element's "data-sku" attribute is tried instead.
constexpr qsizetype kMaxSkuLength = 49;
// Brand texts must lie within these bounds, inclusive: a one-character text or a fifty-character
// sentence is passed over for the next brand selector.
constexpr qsizetype kMinBrandLength = 2;
constexpr qsizetype kMaxBrandLength = 49;
// Category bounds work the same way, inclusive; a generic breadcrumb word is rejected as well.
constexpr qsizetype kMinCategoryLength = 3;
constexpr qsizetype kMaxCategoryLength = 99;
// Technical-details rows and tables read per page: real tables hold a few dozen rows, and nested
// tables on hostile pages would otherwise make the reading quadratic.
constexpr int kMaxSpecificationRows = 500;
// Only the first this many matched tables and definition lists are walked, while the row limit
// above still stops the rows inside them.
constexpr int kMaxSpecificationContainers = 50;

// Builds a QStringList from literal selector lists, reading each item as UTF-8.
QStringList fromLatin1(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* item : list) {
        result.append(QString::fromUtf8(item));
    }
    return result;
}

// Each list below is built once, as a function-local static, and returned by reference. The order
// within a list is a precedence: the readers take the first selector that yields an acceptable
// value, so the bare "h1" only counts when nothing more specific matched.
const QStringList& nameSelectors()
{
    static const QStringList list
        = fromLatin1({"h1.product-title", "h1.product-name", "h1.product_title", ".product-title h1",
            ".product-name h1", "[data-product-title]", ".pdp-title h1", ".product-info h1", "#product-title", "h1"});
    return list;
}

const QStringList& priceSelectors()
{
    // The "meta" entry and the "[itemprop=\"price\"]" entry are recognised by their exact text in
    // _extractFromCssSelectors and read from their "content" attribute, so respelling them changes
    // how they are read.
    static const QStringList list = fromLatin1({"[itemprop=\"price\"]", "meta[property=\"product:price:amount\"]",
        ".price-current", ".current-price", ".product-price .amount", ".price .amount", "[data-price]",
        ".price-box .price", ".price-sales", ".sale-price", ".final-price", "span.price", ".price"});
    return list;
}

const QStringList& descriptionSelectors()
{
    // Ordered from specific product containers to broad substring matches such as
    // [id*="description"]; the broad ones only count when nothing earlier yields a text of the
    // minimum length.
    static const QStringList list = fromLatin1({".product-description p", ".product-description", ".product-details",
        "[data-product-description]", ".description p", "#product-description", ".pdp-description",
        ".woocommerce-product-details__short-description", ".woocommerce-Tabs-panel--description", "#tab-description",
        ".product-single__description", ".product__description", "[data-product-description]", ".descriptif",
        ".description-produit", ".fiche-technique", "#description-produit", ".produktbeschreibung", ".beschreibung",
        "#beschreibung", ".descripcion-producto", ".descripcion", ".descrizione-prodotto", ".descrizione",
        "[itemprop=\"description\"]", "[class*=\"product-description\"]", "[class*=\"description\"] p:first-of-type",
        "[id*=\"description\"]"});
    return list;
}

const QStringList& skuSelectors()
{
    // Texts found here go through _skuFromText, which strips a leading label before the length
    // check.
    static const QStringList list = fromLatin1({".product-sku", ".sku-value", "#product-sku", ".product-reference",
        ".reference-value", ".reference-produit", ".ref-produit", ".artikelnummer", ".art-nr", "[itemprop=\"sku\"]",
        "[itemprop=\"productID\"]", ".product-code", ".prd-code", "[class*=\"product-code\"]"});
    return list;
}

const QStringList& brandSelectors()
{
    // Candidates include links into brand listing paths; the first whose text length lies within
    // the brand bounds wins.
    static const QStringList list = fromLatin1({".product-brand a", ".product-brand", ".brand a", ".brand-name",
        "[data-brand]", ".manufacturer a", "[itemprop=\"brand\"] [itemprop=\"name\"]", "[itemprop=\"brand\"]",
        "a[href*=\"/brand/\"]", "a[href*=\"/marque/\"]", "a[href*=\"/marken/\"]", "a[href*=\"/marca/\"]",
        "a[href*=\"-brand\"]", ".woocommerce-product-attributes-item--brand a",
        ".woocommerce-product-attributes-item--pa_brand a", ".marque a", ".marque-produit", ".hersteller a", ".marke a",
        "[class*=\"brand\"] a", "[class*=\"manufacturer\"]"});
    return list;
}

const QStringList& categorySelectors()
{
    // Aims at the last or second-to-last breadcrumb; root and catalogue words are filtered out
    // afterwards by the category reader.
    static const QStringList list = fromLatin1({".breadcrumb li:last-child a", ".breadcrumb li:nth-last-child(2) a",
        "nav.breadcrumb a:last-of-type", ".breadcrumbs li:last-child a", ".breadcrumbs a:last-of-type",
        "[itemprop=\"category\"]", ".product-category a", "[data-product-category]", ".posted_in a",
        ".product_meta .posted_in a:last-of-type", ".breadcrumb__link:last-of-type", ".fil-ariane li:last-child a",
        ".ariane a:last-of-type", ".breadcrumb-navigation a:last-of-type", ".brotkrumen a:last-of-type",
        "[class*=\"breadcrumb\"] a:last-of-type", "[class*=\"category\"] a"});
    return list;
}

// Every match of every gallery selector is read, not only the first; the reader skips pictures
// inside carousel copies and inside links to other pages.
const QStringList& gallerySelectors()
{
    // A picture marked as the product's image, or named as the main product picture, comes first.
    static const QStringList list = fromLatin1(
        {"img[itemprop=\"image\"]", "img.main-image", "img#product_image", "img#product-image", ".product-image img",
            ".product-gallery img", "#product-image img", ".main-image img", "[data-product-image]", ".pdp-image img",
            ".product-media img", "img[data-zoom-image]", ".gallery img", ".slider img", ".carousel img"});
    return list;
}

const QStringList& regionSelectors()
{
    // Containers for the page-wide price guess, tried in order; the first that exists is searched,
    // and the body is used when none does.
    static const QStringList list = fromLatin1({"main", ".product", "#content"});
    return list;
}

const QStringList& otherImageSelectors()
{
    // Page-wide picture sources, read by position as otherImages + 0 to + 4, so inserting or
    // reordering entries shifts those reads. The last entry is a single selector with three
    // alternatives, so it occupies one slot.
    static const QStringList list = fromLatin1({"img[srcset]", "link[rel=\"preload\"][as=\"image\"]", "[data-image]",
        "link[itemprop=\"image\"]", "a[href*=\".jpg\"], a[href*=\".png\"], a[href*=\".webp\"]"});
    return list;
}

const QStringList& specificationSelectors()
{
    // Specification sources in slot order: WooCommerce rows read as th/td, tables read as their
    // first two cells, definition lists read as dt/dd paired by index, then four single-item
    // classes read through a label child and a value child. The reader indexes specs + 0, + 1 and
    // + 2, and treats everything after them as single-item slots.
    static const QStringList list = fromLatin1({".woocommerce-product-attributes tr",
        ".product-specifications table, .specifications table, .product-attributes table, #specifications table, "
        ".fiche-technique table, .produktdaten table, .caracteristiques table, [class*=\"spec\"] table",
        ".product-specifications dl, .specifications dl, .product-attributes dl, .product-details dl, "
        "[class*=\"spec\"] dl",
        ".product-attribute", ".spec-item", ".characteristic", ".feature-item"});
    return list;
}

// Selectors queried inside an element found by the lists above.
const QStringList& scopedSelectors()
{
    // In this file, this list only feeds ownSelectors, so the selectors queried inside an already
    // found element are also covered by the selector compile test.
    static const QStringList list = fromLatin1({"th", "td", "tr", "td, th", "dt", "dd",
        ".label, .name, .key, strong, b", ".value, span:last-child, p", "meta[name=\"description\"]", "meta"});
    return list;
}

// Every list above in one set, matched in a single walk of the page.
struct HeuristicSet {
    // The concatenated selectors in the order of build(). Each offset field below is the index in
    // `all` where its list starts, so a list spans from its own field to the next list's field.
    QStringList all;
    // metaDescription is a single slot placed right after the specification list;
    // structuredDataSlots relies on the four structured-data selectors following it directly, with
    // img[alt] after them.
    qsizetype name, price, description, sku, brand, category, gallery, region, otherImages, specs, metaDescription;
    // Both are derived from the end of `all`, because build() appends offer's regular-price and
    // stock lists last, in that order.
    qsizetype regularPrice, stock;
    // The whole set, compiled once; matching it yields one result list per entry of `all`, in the
    // same order.
    CompiledSelectorSet compiled;

    // Writes the start index of each of the ten lists into offsets[0..9] and the meta description
    // slot into offsets[10]; the caller's array must hold eleven elements. For example, name
    // starts at 0 and price at 10, because nameSelectors holds ten entries.
    static QStringList build(qsizetype* offsets)
    {
        QStringList all;
        int i = 0;
        for (const QStringList* list : {&nameSelectors(), &priceSelectors(), &descriptionSelectors(), &skuSelectors(),
                 &brandSelectors(), &categorySelectors(), &gallerySelectors(), &regionSelectors(),
                 &otherImageSelectors(), &specificationSelectors()}) {
            // The offset is recorded before appending, so it is the index of the list's first
            // selector.
            offsets[i++] = all.size();
            all += *list;
        }
        // After the loop i is 10, the index of the meta description slot.
        offsets[i] = all.size();
        all.append(QStringLiteral("meta[name=\"description\"]"));
        // The structured-data readers share the same walk.
        all.append(QStringLiteral("[itemtype*=\"schema.org/Product\"]"));
        all.append(QStringLiteral("[itemtype*=\"Product\"]"));
        all.append(QStringLiteral("meta"));
        all.append(QStringLiteral("[itemtype*=\"schema.org/Book\"]"));
        // Pictures with a text alternative, for the picture named as the product.
        all.append(QStringLiteral("img[alt]"));
        // The regular price and the stock indicators, last.
        all += offer::regularPriceSelectors();
        all += offer::stockSelectors();
        return all;
    }

    // Delegates to the private constructor, so build() runs only once and both the list and its
    // offsets come from that one run.
    HeuristicSet()
        : HeuristicSet(buildWithOffsets())
    {
    }

private:
    // Holds what build() produces: the list and the eleven offsets it writes.
    struct Built {
        QStringList all;
        qsizetype offsets[11];
    };
    static Built buildWithOffsets()
    {
        Built built;
        built.all = build(built.offsets);
        return built;
    }
    // The regularPrice and stock offsets are computed from the total size minus offer's list
    // sizes, which holds as long as build() appends those two lists last.
    explicit HeuristicSet(const Built& built)
        : all(built.all)
        , name(built.offsets[0])
        , price(built.offsets[1])
        , description(built.offsets[2])
        , sku(built.offsets[3])
        , brand(built.offsets[4])
        , category(built.offsets[5])
        , gallery(built.offsets[6])
        , region(built.offsets[7])
        , otherImages(built.offsets[8])
        , specs(built.offsets[9])
        , metaDescription(built.offsets[10])
        , regularPrice(built.all.size() - offer::stockSelectors().size() - offer::regularPriceSelectors().size())
        , stock(built.all.size() - offer::stockSelectors().size())
        , compiled(built.all)
    {
    }
};

// Built on first use and shared by every caller; C++ makes the initialisation of a function-local
// static thread-safe.
const HeuristicSet& heuristicSet()
{
    static const HeuristicSet set;
    return set;
}

} // namespace

const QList<QList<HtmlElement>>& UrlProductExtractor::sharedMatches(const HtmlDocument& document)
{
    // The returned list belongs to the document and is indexed by heuristicSet()'s offsets; the
    // structured-data readers reach their part of the same list through structuredDataSlots().
    return document.matchEachCached(heuristicSet().compiled);
}

std::array<qsizetype, 4> UrlProductExtractor::structuredDataSlots()
{
    // These are the four slots after the meta description: the schema.org Product scopes, any
    // "Product" itemtype, every "meta" element, and the Book scopes. If metaDescription were 80,
    // the result would be {81, 82, 83, 84}.
    const qsizetype first = heuristicSet().metaDescription + 1;
    return {first, first + 1, first + 2, first + 3};
}

namespace
{

const QRegularExpression& pricePattern()
{
    // Three alternatives: a currency sign before an amount, a currency sign after it, or an amount
    // with at least one separator followed by a currency code; digit groups may be split by a
    // space, dot or comma. So "€ 1.299,00", "49,90 €" and "12.50 EUR" match, while a bare "19.99"
    // and "12 EUR" do not.
    static const QRegularExpression pattern(
        QStringLiteral(R"([€$£¥]\s*\d+(?:[\s.,]\d+)*|\d+(?:[\s.,]\d+)*\s*[€$£¥]|\d+(?:[.,]\d+)+\s*(EUR|USD|GBP|CHF))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// Block-level tags before whose content visibleText inserts a newline, which keeps one visual line
// per line of text for the price context search.
bool startsLine(myhtml_tag_id_t tag)
{
    switch (tag) {
    case MyHTML_TAG_P:
    case MyHTML_TAG_DIV:
    case MyHTML_TAG_LI:
    case MyHTML_TAG_TR:
    case MyHTML_TAG_TD:
    case MyHTML_TAG_TH:
    case MyHTML_TAG_DT:
    case MyHTML_TAG_DD:
    case MyHTML_TAG_BR:
    case MyHTML_TAG_H1:
    case MyHTML_TAG_H2:
    case MyHTML_TAG_H3:
    case MyHTML_TAG_H4:
    case MyHTML_TAG_H5:
    case MyHTML_TAG_H6:
    case MyHTML_TAG_SECTION:
    case MyHTML_TAG_ARTICLE:
    case MyHTML_TAG_OPTION:
        return true;
    default:
        return false;
    }
}

// The text a visitor sees: scripts, styles and templates left out. Shops keep their delivery and
// instalment texts ("Free delivery over €24.90") in script data that the page never shows as such.
QString visibleText(HtmlElement element)
{
    // A depth-first walk in document order that uses no recursion and stays within the subtree of
    // root.
    myhtml_tree_node_t* const root = element.node();
    if (!root) {
        return {};
    }
    QByteArray bytes;
    myhtml_tree_node_t* node = root;
    while (node) {
        const myhtml_tag_id_t tag = node->tag_id;
        // Links, menus, headers and footers name other pages ("Gifts $25 & Under", "Free delivery
        // over $35"): not the price of the product the page shows; nor is a struck-through price.
        const bool hidden = tag == MyHTML_TAG_SCRIPT || tag == MyHTML_TAG_STYLE || tag == MyHTML_TAG_NOSCRIPT
            || tag == MyHTML_TAG_TEMPLATE || tag == MyHTML_TAG_NAV || tag == MyHTML_TAG_HEADER
            || tag == MyHTML_TAG_FOOTER || tag == MyHTML_TAG_DEL || tag == MyHTML_TAG_S || tag == MyHTML_TAG_STRIKE;
        // Text is appended as UTF-8 bytes and decoded once at the end.
        if (tag == MyHTML_TAG__TEXT) {
            size_t length = 0;
            if (const char* text = myhtml_node_text(node, &length)) {
                bytes.append(text, qsizetype(length));
            }
        } else if (startsLine(tag)) {
            // Block elements start a line, so that a line holds what a visitor reads as one.
            bytes.append('\n');
        }
        // A hidden tag's own node is still visited (a block tag still adds its line break), but
        // its children are skipped, so none of their text reaches the result.
        if (node->child && !hidden) {
            node = node->child;
            continue;
        }
        // Climbs to the nearest ancestor that has a next sibling, stopping at root so the walk
        // never leaves the subtree; reaching root ends the walk.
        while (node && node != root && !node->next) {
            node = node->parent;
        }
        node = (node && node != root) ? node->next : nullptr;
    }
    return QString::fromUtf8(bytes);
}

// A link whose query carries another address ("?url=https%3A%2F%2F…&media=…jpg") shares the page;
// image servers that name the picture in their query ("?set=…/photo.jpg") still link to it.
// Price-like lines that are not what the product costs.
const QRegularExpression& notTheProductPrice()
{
    // Used on a price element's whole text and on the context around each page-wide candidate; any
    // hit rejects that amount. The last alternatives catch per-month suffixes such as "/mo" and
    // ranges such as "& under" or "and up".
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(\b(save|you save|saving|économisez|sparen|sie sparen|ahorra|ahorras|risparmi|shipping|delivery|)"
            R"(livraison|versand|envío|envio|spedizione|per month|a month|par mois|pro monat|al mes|al mese|)"
            R"(mensualités?|monthly|due at|due today|down payment|deposit|acompte|anzahlung)\b|/\s?(mo|month|mois|monat|mes)\b|(&|\band)\s*(under|below|up)\b)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool linksToImageFile(const QString& href)
{
    // An address whose query holds an encoded address ("%3a%2f%2f") or the text "http" counts as a
    // share link; any other address counts as a link to the picture.
    const QUrl url(href);
    const QString query = url.query(QUrl::FullyEncoded).toLower();
    return !query.contains(QLatin1String("%3a%2f%2f")) && !query.contains(QLatin1String("http"));
}

// A picture inside a link to another page (a related product's tile in a carousel) stands for that
// page. A link to the picture itself (a picture file, or the picture's own address in another size),
// to a place on the page or to a script does not count.
bool linksToAnotherPage(HtmlElement element)
{
    // Matches a picture file extension at the end of the address or right before its query or
    // fragment.
    static const QRegularExpression pictureFile(
        QStringLiteral(R"(\.(jpe?g|png|webp|gif|avif)($|[?#]))"), QRegularExpression::CaseInsensitiveOption);
    // Walks up from the element itself; only the nearest enclosing link is judged, because every
    // branch after the tag check returns.
    for (myhtml_tree_node_t* node = element.node(); node; node = node->parent) {
        if (node->tag_id != MyHTML_TAG_A) {
            continue;
        }
        const QString href = HtmlElement(node).attribute(u"href").value_or(QString()).trimmed();
        if (href.isEmpty() || href.startsWith(u'#')
            || href.startsWith(QLatin1String("javascript:"), Qt::CaseInsensitive)
            || pictureFile.match(href).hasMatch()) {
            return false;
        }
        // Compares the addresses without their queries, so a link to "/img/123?w=2000" around a
        // picture whose src is "/img/123?w=300" counts as a link to the picture itself.
        const QString target = href.section(u'?', 0, 0);
        for (QStringView name : {u"src", u"data-src"}) {
            if (element.attribute(name).value_or(QString()).trimmed().section(u'?', 0, 0) == target) {
                return false;
            }
        }
        return true;
    }
    return false;
}

bool insideDialog(HtmlElement element)
{
    // True when the element or any ancestor is a dialog element, has role "dialog" or
    // "alertdialog", or has aria-modal="true".
    for (myhtml_tree_node_t* node = element.node(); node; node = node->parent) {
        const HtmlElement ancestor(node);
        const auto role = ancestor.attribute(u"role");
        if ((role && (*role == u"dialog" || *role == u"alertdialog")) || ancestor.attribute(u"aria-modal") == u"true"
            || node->tag_id == MyHTML_TAG_DIALOG) {
            return true;
        }
    }
    return false;
}

// The first match of the selector at `index`, or a null element when that selector matched
// nothing; _getElementText turns a null element into absent.
HtmlElement firstOf(const QList<QList<HtmlElement>>& matches, qsizetype index)
{
    const QList<HtmlElement>& list = matches.at(index);
    return list.isEmpty() ? HtmlElement() : list.first();
}

} // namespace

// simplified() collapses whitespace, so an element that holds only spaces or line breaks gives
// absent.
std::optional<QString> UrlProductExtractor::_getElementText(HtmlElement element)
{
    if (!element) {
        return std::nullopt;
    }
    const QString text = element.text().simplified();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// Absent both when the attribute is missing and when it holds only whitespace; a present value
// comes back trimmed.
std::optional<QString> UrlProductExtractor::_getElementAttr(HtmlElement element, QStringView name)
{
    const auto value = element.attribute(name);
    if (!value) {
        return std::nullopt;
    }
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// Reads the fields in a fixed order (name, price, description, SKU, brand, category, images,
// specifications, then offer markup), all from the one shared match list. For each field,
// selectors are tried in list order and the first acceptable value wins. The result is absent when
// no name, price, SKU or image was found, or when a std::exception is thrown.
std::optional<ExtractedProduct> UrlProductExtractor::_extractFromCssSelectors(
    const HtmlDocument& document, bool* priceIsPageGuess, QStringList* pageWideImages)
{
    try {
        const HeuristicSet& set = heuristicSet();
        const QList<QList<HtmlElement>>& matches = sharedMatches(document);
        ExtractedProduct product;

        // Each name selector contributes only its first match outside a dialog: if that text is
        // shorter than kMinNameLength, the next selector is tried. For example, an
        // "h1.product-title" reading "Go" gives way to a later one.
        for (qsizetype i = set.name; i < set.price && !product.name; ++i) {
            // The first match outside a dialog: a consent or sign-in box over the page has its own
            // heading.
            for (const HtmlElement& element : matches.at(i)) {
                if (insideDialog(element)) {
                    continue;
                }
                const auto text = _getElementText(element);
                if (text && text->size() >= kMinNameLength) {
                    product.name = text;
                }
                break;
            }
        }

        const QRegularExpression& pattern = pricePattern();
        // The first amount as written, and the currency written next to it.
        const auto takePrice = [&product](const QString& text) {
            const PriceReading reading = PriceReader::read(text);
            product.price = reading.amountStart >= 0 ? reading.amountTextIn(text) : _cleanPrice(text);
            if (!reading.currencyText.isEmpty()) {
                product.currency = reading.currencyText;
            }
        };
        // Stops at the first selector that yields a price; offer::currentPriceElement decides
        // which of a selector's matches stands for the current price.
        for (qsizetype i = set.price; i < set.description && !product.price; ++i) {
            const HtmlElement element = offer::currentPriceElement(matches.at(i));
            if (!element) {
                continue;
            }
            const QString& selector = set.all.at(i);
            // A meta price counts only when its content matches pricePattern, that is, when it
            // carries a currency sign or code; a bare "19.99" is skipped.
            if (selector.startsWith(QLatin1String("meta"))) {
                const auto content = _getElementAttr(element, u"content");
                if (content && pattern.match(*content).hasMatch()) {
                    takePrice(*content);
                }
                continue;
            }
            // A microdata price's content attribute is taken as it stands, without any pattern or
            // currency check; without content, the element's text is read like any other selector.
            if (selector == QLatin1String("[itemprop=\"price\"]")) {
                if (const auto content = _getElementAttr(element, u"content")) {
                    product.price = content;
                    continue;
                }
            }
            // The element's first amount written next to a currency ("2 999,00 €", "160,00 zł"),
            // unless the element says it is a saving, a delivery cost or an instalment.
            const QString text = offer::currentPriceText(element).left(PriceReader::kMaxTextLength).simplified();
            // From an ordinary price element, only an amount that PriceReader finds next to a
            // currency is accepted, and a match of notTheProductPrice anywhere in the element's
            // text rejects it.
            if (PriceReader::read(text).currencyNextToAmount && !notTheProductPrice().match(text).hasMatch()) {
                takePrice(text);
            }
        }
        // The page-wide guess only runs when no price selector gave a price.
        if (!product.price) {
            HtmlElement region;
            for (qsizetype i = set.region; i < set.otherImages && !region; ++i) {
                region = firstOf(matches, i);
            }
            if (!region) {
                region = document.body();
            }
            // The first amount that its own line does not call a saving, a delivery cost or an
            // instalment ("$1,959 /mo.", "Free delivery over £35").
            constexpr qsizetype kContextBefore = 40;
            constexpr qsizetype kContextAfter = 12;
            const QString text = visibleText(region);
            QRegularExpressionMatch match;
            // Candidates are tried in page order, and the first whose context passes wins; if
            // every candidate is rejected, no price is set.
            for (auto it = pattern.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch candidate = it.next();
                qsizetype from = std::max<qsizetype>(0, candidate.capturedStart() - kContextBefore);
                // lastIndexOf gives -1 when there is no earlier newline, so lineStart + 1 is 0 and
                // the context may start at the beginning of the text.
                const qsizetype lineStart = text.lastIndexOf(u'\n', candidate.capturedStart());
                from = std::max(from, lineStart + 1);
                const QString context = text.mid(from, candidate.capturedEnd() + kContextAfter - from).simplified();
                if (!notTheProductPrice().match(context).hasMatch()) {
                    match = candidate;
                    break;
                }
            }
            if (match.hasMatch()) {
                takePrice(match.captured(0));
                if (priceIsPageGuess) {
                    *priceIsPageGuess = true;
                }
            }
        }

        // Unlike the name reader, only the first match of each description selector is considered.
        for (qsizetype i = set.description; i < set.sku; ++i) {
            const auto text = _getElementText(firstOf(matches, i));
            if (text && text->size() >= kMinDescriptionLength) {
                product.description = text;
                break;
            }
        }
        if (!product.description) {
            // The meta description fallback applies the same minimum length.
            const auto content = _getElementAttr(firstOf(matches, set.metaDescription), u"content");
            if (content && content->size() >= kMinDescriptionLength) {
                product.description = content;
            }
        }

        // For each selector, the labelled text comes first and data-sku second; an element with
        // neither moves on to the next selector.
        for (qsizetype i = set.sku; i < set.brand; ++i) {
            const HtmlElement element = firstOf(matches, i);
            if (!element) {
                continue;
            }
            const auto text = _skuFromText(_getElementText(element));
            if (text && text->size() <= kMaxSkuLength) {
                product.sku = text;
                break;
            }
            if (const auto dataSku = _getElementAttr(element, u"data-sku")) {
                product.sku = dataSku;
                break;
            }
        }

        for (qsizetype i = set.brand; i < set.category; ++i) {
            const auto text = _getElementText(firstOf(matches, i));
            if (text && text->size() >= kMinBrandLength && text->size() <= kMaxBrandLength) {
                product.brand = text;
                break;
            }
        }

        // Breadcrumb texts that name the shop's root or its catalogue are never a category. The
        // anchors require the whole text to match, so "Home decor" still passes.
        static const QRegularExpression genericWord(
            QStringLiteral("^(home|accueil|products?|produits?|shop|boutique|catalog|catalogue|all|tous|start|"
                           "startseite|inicio|accueil)$"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        for (qsizetype i = set.category; i < set.gallery; ++i) {
            const auto text = _getElementText(firstOf(matches, i));
            if (text && text->size() >= kMinCategoryLength && text->size() <= kMaxCategoryLength
                && !genericWord.match(*text).hasMatch()) {
                product.category = text;
                break;
            }
        }

        // Images: every accepted address, in insertion order, once.
        QStringList images;
        // Rejects exact repeats while keeping insertion order; near-duplicates are left to
        // deduplicateImages.
        QSet<QString> seen;
        const auto add = [&images, &seen](const std::optional<QString>& address) {
            if (address && _isValidImageUrl(*address) && !seen.contains(*address)) {
                seen.insert(*address);
                images.append(*address);
            }
        };
        // Read in this order for each picture, so high-resolution and lazy-load addresses come
        // before the plain src; every valid one is added, not only the first.
        static const QList<QStringView> galleryAttributes = {u"data-old-hires", u"data-src-zoom-image", u"data-src",
            u"data-lazy-src", u"data-lazy", u"data-zoom-image", u"data-large", u"data-full", u"data-original",
            u"data-image", u"data-splide-lazy", u"src"};
        for (qsizetype i = set.gallery; i < set.region; ++i) {
            for (const HtmlElement& element : matches.at(i)) {
                if (_insideCarouselCopy(element) || linksToAnotherPage(element)) {
                    continue;
                }
                for (QStringView attribute : galleryAttributes) {
                    add(_getElementAttr(element, attribute));
                }
                // Lazy loaders keep the sizes of the picture in "data-srcset" until it is shown.
                if (const auto lazySet = _getElementAttr(element, u"data-srcset")) {
                    for (const QString& address : _parseSrcset(*lazySet)) {
                        add(address);
                    }
                }
            }
        }
        // Everything added after this index comes from page-wide sources rather than a product
        // gallery.
        const qsizetype galleryCount = images.size();
        for (const HtmlElement& element : matches.at(set.otherImages)) {
            if (_insideCarouselCopy(element)) {
                continue;
            }
            if (const auto srcset = _getElementAttr(element, u"srcset")) {
                for (const QString& address : _parseSrcset(*srcset)) {
                    add(address);
                }
            }
        }
        // The slots after the srcset pictures are, in order: preloaded pictures, data-image
        // attributes, itemprop image links, and links to picture files.
        for (const HtmlElement& element : matches.at(set.otherImages + 1)) {
            add(_getElementAttr(element, u"href"));
        }
        for (const HtmlElement& element : matches.at(set.otherImages + 2)) {
            add(_getElementAttr(element, u"data-image"));
        }
        for (const HtmlElement& element : matches.at(set.otherImages + 3)) {
            add(_getElementAttr(element, u"href"));
        }
        // Only links whose address contains "product" are kept from the picture-file slot.
        for (const HtmlElement& element : matches.at(set.otherImages + 4)) {
            const auto href = _getElementAttr(element, u"href");
            // A link to the picture itself: a share link that carries ".jpg" in its query is none.
            if (href && href->contains(QLatin1String("product")) && linksToImageFile(*href)) {
                add(href);
            }
        }
        // When the caller asks for them, page-wide pictures are handed back separately and dropped
        // from imageUrls; without the pointer, both kinds stay in the result.
        if (pageWideImages) {
            *pageWideImages = images.mid(galleryCount);
            images.resize(galleryCount);
        }
        product.imageUrls = deduplicateImages(images);

        // Specifications, in the order of the rules; a later equal name replaces the value.
        Specifications specs;
        int rowsRead = 0;
        // Every row passed to put counts toward kMaxSpecificationRows, even when its name or value
        // is absent; only complete pairs reach setSpecification.
        const auto put = [&specs, &rowsRead](const std::optional<QString>& name, const std::optional<QString>& value) {
            ++rowsRead;
            if (name && value) {
                setSpecification(specs, *name, *value);
            }
        };
        for (const HtmlElement& row : matches.at(set.specs)) {
            if (rowsRead >= kMaxSpecificationRows) {
                break;
            }
            // Only the row's first th and first td are paired.
            const HtmlElement th = document.querySelector(QStringLiteral("th"), row);
            const HtmlElement td = document.querySelector(QStringLiteral("td"), row);
            if (th && td) {
                put(_getElementText(th), _getElementText(td));
            }
        }
        // mid caps the tables at kMaxSpecificationContainers; the inner break only ends the
        // current table, so once the limit is reached each later table stops at its first row.
        for (const HtmlElement& table : matches.at(set.specs + 1).mid(0, kMaxSpecificationContainers)) {
            for (const HtmlElement& row : document.querySelectorAll(QStringLiteral("tr"), table)) {
                if (rowsRead >= kMaxSpecificationRows) {
                    break;
                }
                const QList<HtmlElement> cells = document.querySelectorAll(QStringLiteral("td, th"), row);
                if (cells.size() >= 2) {
                    put(_getElementText(cells.at(0)), _getElementText(cells.at(1)));
                }
            }
        }
        for (const HtmlElement& list : matches.at(set.specs + 2).mid(0, kMaxSpecificationContainers)) {
            const QList<HtmlElement> terms = document.querySelectorAll(QStringLiteral("dt"), list);
            const QList<HtmlElement> details = document.querySelectorAll(QStringLiteral("dd"), list);
            // Terms and details are paired by position; entries beyond the shorter list are
            // ignored.
            for (qsizetype i = 0; i < std::min(terms.size(), details.size()) && rowsRead < kMaxSpecificationRows; ++i) {
                put(_getElementText(terms.at(i)), _getElementText(details.at(i)));
            }
        }
        // The single-item slots run from specs + 3 up to the meta description slot.
        for (qsizetype i = set.specs + 3; i < set.metaDescription; ++i) {
            for (const HtmlElement& item : matches.at(i)) {
                if (rowsRead >= kMaxSpecificationRows) {
                    break;
                }
                const auto name
                    = _getElementText(document.querySelector(QStringLiteral(".label, .name, .key, strong, b"), item));
                const auto value
                    = _getElementText(document.querySelector(QStringLiteral(".value, span:last-child, p"), item));
                // A pair whose name equals its value is skipped, as happens when both selectors
                // hit the same element.
                if (name && value && *name != *value) {
                    put(name, value);
                }
            }
        }
        if (!specs.isEmpty()) {
            product.specifications = specs;
        }
        // Hands the regular-price slots and the stock slots, which run to the end of the matches,
        // to offer::readOfferMarkup together with the product.
        offer::readOfferMarkup(
            matches.mid(set.regularPrice, set.stock - set.regularPrice), matches.mid(set.stock), product);

        // A description, brand, category or specifications alone do not make a result.
        if (!product.name && !product.price && !product.sku && product.imageUrls.isEmpty()) {
            return std::nullopt;
        }
        return product;
    } catch (const std::exception& error) {
        // Only std::exception is caught here; it is logged at debug level and gives absent.
        qCDebug(lcExtraction).noquote() << QStringLiteral("CSS heuristics failed: ") + QString::fromUtf8(error.what());
    }
    return std::nullopt;
}

std::optional<Specifications> UrlProductExtractor::_extractSpecificationsFromHtml(const HtmlDocument& document)
{
    // Runs the whole heuristic reader and keeps only its specifications, so the result is also
    // absent when the page gave no name, price, SKU or image, even if it has a specification
    // table.
    const auto product = _extractFromCssSelectors(document);
    return product ? product->specifications : std::nullopt;
}

std::optional<QString> UrlProductExtractor::_skuFromText(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    // The label must start the text and may end in a colon, hash, dot or dash: "SKU: AB-12" gives
    // "AB-12", and "Réf. 4512" gives "4512".
    static const QRegularExpression label(
        QStringLiteral(R"(^(product\s+code|item\s+(number|no\.?)|item\s*#|sku|part\s+(number|no\.?)|)"
                       R"(r[ée]f([ée]rence)?\.?|ref\.?|art(ikel)?[.\s-]*nr\.?|artikelnummer|bestellnummer|)"
                       R"(cod(e|ice)?\s+(produs|prodotto|produit|article)|c[óo]digo(\s+de\s+producto)?|)"
                       R"(kod(\s+produktu)?|numer\s+katalogowy)\s*[:#.\-–]?\s*)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // Without the multiline option, ^ only matches at the start, so remove() deletes at most the
    // leading label.
    const QString stripped = QString(*text).remove(label).trimmed();
    if (stripped.isEmpty()) {
        return std::nullopt;
    }
    return stripped;
}

QString UrlProductExtractor::_cleanPrice(const QString& text)
{
    // Strips tags, currency signs and codes, collapses whitespace, then removes price words and
    // tax notes. For example, "Prix: 19,90 € TTC" becomes "19,90".
    static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
    static const QRegularExpression signs(QStringLiteral("[€$£¥₹]"));
    static const QRegularExpression codes(QStringLiteral(R"(\s*(EUR|USD|GBP|CHF|JPY)\s*)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression words(QStringLiteral(R"((Prix|Price|From|À partir de|Ab|Desde|Preis):?\s*)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression taxes(QStringLiteral(R"(\s*(TTC|HT|incl\.?\s*TVA|excl\.?\s*TVA|inkl\.?\s*MwSt))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString result = text;
    result.remove(markup);
    result.remove(signs);
    result.remove(codes);
    result = result.simplified();
    result.remove(words);
    result.remove(taxes);
    return result.trimmed();
}

bool UrlProductExtractor::_looksLikePrice(const QString& text)
{
    // True for any currency sign, or for digits followed by a dot or comma and two more digits, as
    // in "12,50".
    static const QRegularExpression pattern(QStringLiteral(R"([\$\€\£\¥]|[\d]+[,.][\d]{2})"));
    return pattern.match(text).hasMatch();
}

QStringList UrlProductExtractor::ownSelectors()
{
    // Collects every selector the extractor compiles or queries: the shared set, the scoped ones,
    // the microdata ones, the site entries and the variant ones. Duplicates are removed after
    // their first occurrence.
    QStringList all = heuristicSet().all;
    all += scopedSelectors();
    all += fromLatin1({"[itemtype*=\"schema.org/Product\"]", "[itemtype*=\"Product\"]", "[itemprop=\"name\"]",
        "[itemprop=\"description\"]", "[itemprop=\"sku\"]", "[itemprop=\"productID\"]", "[itemprop=\"mpn\"]",
        "[itemprop=\"price\"]", "[itemprop=\"priceCurrency\"]", "[itemprop=\"brand\"]", "[itemprop=\"image\"]",
        "link[itemprop=\"image\"]"});
    all += SiteSelectorRegistry::allSelectors();
    all += variantSelectors();
    all.removeDuplicates();
    return all;
}

} // namespace quiverly
