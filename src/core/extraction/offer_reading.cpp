// The offer around the price: the regular price a reduction starts from and whether the product
// can be bought, from the structured data's names and from the page's own price and stock markup.

#include "extraction/offer_reading.h"

#include "common/price_reader.h"
#include "extraction/url_product_extractor.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace quiverly::offer
{

namespace
{

// Stock indicators are short ("In stock", "Only 3 left"); a longer text is a block of the page
// that happens to carry a stock class.
constexpr qsizetype kMaxStockTextLength = 120;
// A regular price is shown alone or with a word ("Was £50.00", "Statt 59,90 €").
constexpr qsizetype kMaxRegularPriceTextLength = 60;
// Markup read per page: the first indicators are the product's, the rest belong to other products.
constexpr int kMaxStockElements = 40;
// The same cap for regular-price matches, counted across every selector list together in
// readOfferMarkup and reset before the stock lists are read.
constexpr int kMaxRegularPriceElements = 40;
// Ancestors looked at for a struck-through or compare-at container (del > span.amount > bdi).
constexpr int kMaxStruckDepth = 5;
// A reduction from more than ten times the price is another product's price.
constexpr double kMaxRegularPriceRatio = 10.0;
// Amounts read from two texts ("79.9", "79,90") count as equal below this difference.
constexpr double kSameAmountTolerance = 0.005;

// The canonical spellings availabilityName returns; a value is compared with them after it is
// lower-cased and its spaces, underscores and hyphens are removed.
constexpr std::array<QStringView, 7> kAvailabilityNames{
    u"InStock", u"OutOfStock", u"PreOrder", u"BackOrder", u"LimitedAvailability", u"Discontinued", u"SoldOut"};

// Class names of an old price beside the current one, lower case.
constexpr std::array<QLatin1StringView, 22> kStruckClassMarks{QLatin1StringView("compare-at"),
    QLatin1StringView("compare_at"), QLatin1StringView("compareat"), QLatin1StringView("price--compare"),
    QLatin1StringView("price-compare"), QLatin1StringView("price__compare"), QLatin1StringView("was-price"),
    QLatin1StringView("was_price"), QLatin1StringView("wasprice"), QLatin1StringView("price-was"),
    QLatin1StringView("price--was"), QLatin1StringView("old-price"), QLatin1StringView("old_price"),
    QLatin1StringView("oldprice"), QLatin1StringView("price-old"), QLatin1StringView("price--old"),
    QLatin1StringView("original-price"), QLatin1StringView("price-original"), QLatin1StringView("strike"),
    QLatin1StringView("crossed"), QLatin1StringView("price-before"), QLatin1StringView("before-price")};

// Ancestors looked at for a list of other products, and price matches looked at per selector.
constexpr int kMaxListDepth = 16;
// Caps currentPriceElement's loop at the first 50 matches, including matches it skips as other
// products' prices.
constexpr int kMaxPriceCandidates = 50;

// Class and id words of a list of other products, lower case.
constexpr std::array<QLatin1StringView, 8> kOtherProductsMarks{QLatin1StringView("carousel"),
    QLatin1StringView("recommend"), QLatin1StringView("related"), QLatin1StringView("upsell"),
    QLatin1StringView("up-sell"), QLatin1StringView("cross-sell"), QLatin1StringView("crosssell"),
    QLatin1StringView("similar")};

// One case-insensitive pattern whose \b, \d and \w follow Unicode properties, so word boundaries
// also hold around letters such as "é", "ä" or "ż".
QRegularExpression phrases(const char* pattern)
{
    return QRegularExpression(QString::fromUtf8(pattern),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
}

struct StockPhrase {
    QRegularExpression pattern;
    QStringView name; // empty: the text is no statement of the stock (a "notify me" offer)
};

// In order: the first that matches decides, so that "Not in stock" is no "in stock" and "Only 2
// left in stock" is a limited stock.
const std::array<StockPhrase, 8>& stockPhrases()
{
    // Built once, on the first call, and shared by every later call. "Not available" stops at the
    // out-of-stock rule before the last rule's "available" is tried, and "Sold out" stops at its
    // own rule before the out-of-stock one.
    static const std::array<StockPhrase, 8> list{{
        // An offer to be told when the product comes back says nothing of the stock (it may be
        // hidden on a page where the product is in stock).
        {phrases(R"(\b(notify|email me|e-mail me|let me know|tell me when|alert me|benachrichtig|pr[ée]venez|)"
                 R"(m'alerter|m'avertir|avisarme|av[íi]same|av[íi]senme|powiadom)|\b(when|once) (it'?s )?available\b)"),
            {}},
        {phrases(
             R"(\b(discontinued|no longer (available|sold|made)|n'est plus (disponible|fabriqu[ée]|commercialis[ée])|)"
             R"(plus commercialis[ée]|nicht mehr (erh[äa]ltlich|lieferbar|verf[üu]gbar)|auslaufartikel|)"
             R"(descatalogado|ya no (est[áa] )?disponible|wycofan[yae]))"),
            u"Discontinued"},
        {phrases(R"((\bpre[-\s]?order|\bpr[ée][-\s]?commande|\bvorbestell|\bvorverkauf|\breserva\b|\bpre[-\s]?venta\b|)"
                 R"(\bprzedsprzeda[żz]))"),
            u"PreOrder"},
        {phrases(R"(\b(back[-\s]?order(ed)?|on back[-\s]?order|en r[ée]approvisionnement|sur commande|)"
                 R"(nachbestell|bajo pedido|na zam[óo]wienie))"),
            u"BackOrder"},
        {phrases(R"(\bsold[-\s]?out\b)"), u"SoldOut"},
        {phrases(R"(\b(out[-\s]of[-\s]stock|not in stock|no stock|currently unavailable|unavailable|not available|)"
                 R"(rupture de stock|en rupture|[ée]puis[ée]|indisponible|hors stock|non disponible|)"
                 R"(ausverkauft|nicht (auf lager|vorr[äa]tig|verf[üu]gbar|lieferbar|erh[äa]ltlich)|vergriffen|)"
                 R"(agotado|sin stock|sin existencias|no disponible|fuera de stock|)"
                 R"(brak w magazynie|brak towaru|brak na stanie|niedost[ęe]pn|wyprzedan))"),
            u"OutOfStock"},
        {phrases(R"(\b(only \d+ left|\d+ left in stock|low (in )?stock|limited (stock|availability|quantit)|few left|)"
                 R"(plus que \d+|stock limit[ée]|quantit[ée] limit[ée]e|derniers articles|nur noch \d+|)"
                 R"(wenige (artikel|st[üu]ck)|begrenzte|[úu]ltimas unidades|pocas unidades|stock limitado|)"
                 R"(ostatnie sztuki|ostatnia sztuka|niski stan|ograniczon))"),
            u"LimitedAvailability"},
        {phrases(R"(\b(in stock|instock|available|en stock|disponible|auf lager|lieferbar|vorr[äa]tig|verf[üu]gbar|)"
                 R"(sofort|en existencia|hay existencias|w magazynie|dost[ęe]pn|na stanie)\b)"),
            u"InStock"},
    }};
    return list;
}

// An empty string when the attribute is absent, so callers test isEmpty instead of presence.
QString classText(myhtml_tree_node_t* node)
{
    return HtmlElement(node).attribute(u"class").value_or(QString());
}

// These tags show their content struck through, whatever their class.
bool struckTag(myhtml_tag_id_t tag)
{
    return tag == MyHTML_TAG_DEL || tag == MyHTML_TAG_S || tag == MyHTML_TAG_STRIKE;
}

// A substring test on the whole lower-cased attribute, so "product__old-price-label" counts
// through "old-price", and "strikeout" through "strike".
bool struckClass(const QString& classes)
{
    if (classes.isEmpty()) {
        return false;
    }
    const QString lower = classes.toLower();
    for (const QLatin1StringView mark : kStruckClassMarks) {
        if (lower.contains(mark)) {
            return true;
        }
    }
    return false;
}

// Text nodes carry no class, so only an element's class is read; the tag test alone is false for a
// text node.
bool struckNode(myhtml_tree_node_t* node)
{
    return struckTag(node->tag_id) || (node->tag_id != MyHTML_TAG__TEXT && struckClass(classText(node)));
}

// Hidden by its own markup: a message kept for another state of the page.
bool hiddenElement(HtmlElement element)
{
    if (element.hasAttribute(u"hidden")) {
        return true;
    }
    // Lower-cased and stripped of spaces, so "Display: None" and "display:none" are caught alike.
    const QString style = element.attribute(u"style").value_or(QString()).toLower().remove(u' ');
    if (style.contains(QLatin1String("display:none")) || style.contains(QLatin1String("visibility:hidden"))) {
        return true;
    }
    // Whole class words only: "hidden-xs" or "hide-on-mobile" do not count, unlike the substring
    // tests on struck and list classes.
    const QStringList classes = element.attribute(u"class").value_or(QString()).split(u' ', Qt::SkipEmptyParts);
    return classes.contains(QLatin1String("hidden")) || classes.contains(QLatin1String("d-none"))
        || classes.contains(QLatin1String("is-hidden")) || classes.contains(QLatin1String("hide"));
}

// The stock state a stock element's class states (WooCommerce's "stock out-of-stock").
std::optional<QString> availabilityFromClass(HtmlElement element)
{
    // Tokens are compared whole, in the attribute's own order, and the first one naming a state
    // decides: "stock in-stock" gives InStock.
    const QStringList classes
        = element.attribute(u"class").value_or(QString()).toLower().split(u' ', Qt::SkipEmptyParts);
    for (const QString& token : classes) {
        if (token == u"out-of-stock" || token == u"outofstock") {
            return QStringLiteral("OutOfStock");
        }
        if (token == u"sold-out" || token == u"soldout") {
            return QStringLiteral("SoldOut");
        }
        if (token == u"available-on-backorder" || token == u"onbackorder") {
            return QStringLiteral("BackOrder");
        }
        if (token == u"in-stock" || token == u"instock") {
            return QStringLiteral("InStock");
        }
    }
    return std::nullopt;
}

// The element's text when it is at most `maxLength` characters once simplified; absent for a longer
// one, found without reading the rest of it (a stock class on a whole product block or the body).
std::optional<QString> shortText(HtmlElement element, qsizetype maxLength)
{
    myhtml_tree_node_t* const root = element.node();
    if (!root) {
        return std::nullopt;
    }
    // Blanks are folded later: the raw text may be longer than what is kept.
    const qsizetype rawLimit = maxLength * 4 + 256;
    // Collected as UTF-8 bytes, so rawLimit counts bytes: for maxLength 120 the walk gives up once
    // more than 736 bytes have been read.
    QByteArray bytes;
    // Depth-first walk over the descendants in document order without recursion: down to the first
    // child, else to the next sibling, climbing parents until one has a sibling; climbing back to
    // root ends the walk.
    for (myhtml_tree_node_t* node = root->child; node;) {
        if (node->tag_id == MyHTML_TAG__TEXT) {
            size_t length = 0;
            if (const char* text = myhtml_node_text(node, &length)) {
                bytes.append(text, qsizetype(length));
                if (bytes.size() > rawLimit) {
                    return std::nullopt;
                }
            }
        }
        if (node->child) {
            node = node->child;
            continue;
        }
        while (node && node != root && !node->next) {
            node = node->parent;
        }
        node = (node && node != root) ? node->next : nullptr;
    }
    // simplified() trims the ends and folds each run of whitespace to one space before the length
    // is checked.
    QString text = QString::fromUtf8(bytes).simplified();
    if (text.size() > maxLength) {
        return std::nullopt;
    }
    return text;
}

// An absent price becomes an empty string, so the amount reader always receives a text.
QString priceText(const std::optional<QString>& value)
{
    return value.value_or(QString());
}

} // namespace

std::optional<QString> availabilityName(const QString& value)
{
    QString name = value.trimmed();
    // Blank values and values over 100 characters name no state.
    if (name.isEmpty() || name.size() > 100) {
        return std::nullopt;
    }
    // "https://schema.org/InStock", "schema:InStock", "http://schema.org/InStock/".
    while (name.endsWith(u'/')) {
        name.chop(1);
    }
    name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u':')) + 1);
    // "out of stock", "Out_Of_Stock" and "out-of-stock" all become "outofstock" and so match
    // OutOfStock.
    QString key = name.toLower();
    key.remove(u' ');
    key.remove(u'_');
    key.remove(u'-');
    for (const QStringView known : kAvailabilityNames) {
        if (key == known.toString().toLower()) {
            return known.toString();
        }
    }
    // Short forms outside schema.org that some product tags use.
    if (key == u"oos") {
        return QStringLiteral("OutOfStock");
    }
    if (key == u"pending" || key == u"availablefororder") {
        return QStringLiteral("PreOrder");
    }
    return std::nullopt;
}

// A linear search; a name outside the list gets 7, ranking after Discontinued.
int availabilityRank(const QString& name)
{
    static constexpr std::array<QStringView, 7> kOrder{
        u"InStock", u"LimitedAvailability", u"PreOrder", u"BackOrder", u"SoldOut", u"OutOfStock", u"Discontinued"};
    const auto found = std::find(kOrder.cbegin(), kOrder.cend(), QStringView(name));
    return int(found - kOrder.cbegin());
}

std::optional<QString> availabilityFromStockText(const QString& text)
{
    const QString simplified = text.simplified();
    // Longer than 120 characters after simplifying, the text is a block of the page rather than an
    // indicator and states nothing.
    if (simplified.isEmpty() || simplified.size() > kMaxStockTextLength) {
        return std::nullopt;
    }
    // The first matching rule ends the search: "Email me when available" stops at the notify rule
    // and returns absent, so the in-stock rule never sees its "available".
    for (const StockPhrase& phrase : stockPhrases()) {
        if (phrase.pattern.match(simplified).hasMatch()) {
            return phrase.name.isEmpty() ? std::nullopt : std::optional<QString>(phrase.name.toString());
        }
    }
    return std::nullopt;
}

bool isRegularPriceType(const QString& priceType)
{
    QString name = priceType.trimmed();
    while (name.endsWith(u'/')) {
        name.chop(1);
    }
    name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u':')) + 1);
    return name.compare(u"StrikethroughPrice", Qt::CaseInsensitive) == 0
        || name.compare(u"ListPrice", Qt::CaseInsensitive) == 0;
}

std::optional<QString> regularPriceOfOffer(const QJsonObject& offer)
{
    const QJsonValue priceTerms = offer.value(QStringLiteral("priceSpecification"));
    // A single object is wrapped in a one-element array so both forms are walked alike; a missing
    // key gives an undefined value whose toObject() is empty and so yields nothing.
    const QJsonArray list = priceTerms.isArray() ? priceTerms.toArray() : QJsonArray{priceTerms};
    for (const auto& entry : list) {
        const QJsonObject terms = entry.toObject();
        const QJsonValue type = terms.value(QStringLiteral("priceType"));
        if (type.isString() && isRegularPriceType(type.toString())) {
            const QJsonValue price = terms.value(QStringLiteral("price"));
            // Only a scalar price is read; a nested object or list is passed over.
            if (price.isObject() || price.isArray()) {
                continue;
            }
            // The first regular-type entry with a readable price wins; when _getString gives
            // nothing the search goes on with the next entry.
            if (auto text = UrlProductExtractor::_getString(price)) {
                return text;
            }
        }
    }
    return std::nullopt;
}

bool isStruckPrice(HtmlElement element)
{
    int depth = 0;
    // Looks at the element itself and up to four ancestors: for a <bdi> inside <span
    // class="amount"> inside <del>, the <del> two levels up decides.
    for (myhtml_tree_node_t* node = element.node(); node && depth < kMaxStruckDepth; node = node->parent, ++depth) {
        if (struckNode(node)) {
            return true;
        }
    }
    return false;
}

namespace
{

// Looks at descendants only, never the element itself, with the same iterative walk as shortText;
// the first struck tag or class answers.
bool holdsStruckPrice(HtmlElement element)
{
    myhtml_tree_node_t* const root = element.node();
    for (myhtml_tree_node_t* node = root ? root->child : nullptr; node;) {
        if (struckNode(node)) {
            return true;
        }
        if (node->child) {
            node = node->child;
            continue;
        }
        while (node && node != root && !node->next) {
            node = node->parent;
        }
        node = (node && node != root) ? node->next : nullptr;
    }
    return false;
}

QString textWithoutStruckPrices(HtmlElement element)
{
    myhtml_tree_node_t* const root = element.node();
    if (!root) {
        return {};
    }
    QByteArray bytes;
    for (myhtml_tree_node_t* node = root->child; node;) {
        // A struck element's whole subtree is passed over, as are script and style contents: the
        // walk goes to the next sibling instead of descending. Text nodes are joined with no
        // separator added.
        const bool struck = struckNode(node);
        if (node->tag_id == MyHTML_TAG__TEXT) {
            size_t length = 0;
            if (const char* text = myhtml_node_text(node, &length)) {
                bytes.append(text, qsizetype(length));
            }
        } else if (node->tag_id == MyHTML_TAG_SCRIPT || node->tag_id == MyHTML_TAG_STYLE) {
            // Not shown.
        } else if (node->child && !struck) {
            node = node->child;
            continue;
        }
        while (node && node != root && !node->next) {
            node = node->parent;
        }
        node = (node && node != root) ? node->next : nullptr;
    }
    return QString::fromUtf8(bytes);
}

} // namespace

bool amongOtherProducts(HtmlElement element)
{
    int depth = 0;
    // Climbs from the element through up to 15 ancestors; a class or id containing a mark as a
    // lower-cased substring, such as "product-recommendations" through "recommend", marks a list
    // of other products.
    for (myhtml_tree_node_t* node = element.node(); node && depth < kMaxListDepth; node = node->parent, ++depth) {
        const HtmlElement ancestor(node);
        for (const QStringView attribute : {u"class", u"id"}) {
            const QString value = ancestor.attribute(attribute).value_or(QString()).toLower();
            for (const QLatin1StringView mark : kOtherProductsMarks) {
                if (value.contains(mark)) {
                    return true;
                }
            }
        }
    }
    return false;
}

HtmlElement currentPriceElement(const QList<HtmlElement>& matches)
{
    // Stays a default HtmlElement, which tests false, until the first struck candidate outside
    // other products' lists is met; it is returned when no unstruck price was found.
    HtmlElement lone;
    int looked = 0;
    for (const HtmlElement& candidate : matches) {
        // Counted before the other-products test, so skipped matches use up the 50 as well.
        if (++looked > kMaxPriceCandidates) {
            break;
        }
        if (amongOtherProducts(candidate)) {
            continue;
        }
        // The first unstruck price returns at once; later struck ones never replace the first
        // struck one kept in lone.
        if (!isStruckPrice(candidate)) {
            return candidate;
        }
        if (!lone) {
            lone = candidate;
        }
    }
    return lone;
}

QString currentPriceText(HtmlElement element)
{
    // Only when some descendant is struck: "<del>£50</del> £40" gives " £40" when PriceReader
    // finds an amount in the first kMaxTextLength characters of what is left, else the full text
    // is returned.
    if (holdsStruckPrice(element)) {
        QString rest = textWithoutStruckPrices(element);
        if (PriceReader::read(rest.left(PriceReader::kMaxTextLength)).amount) {
            return rest;
        }
    }
    return element.text();
}

const QStringList& regularPriceSelectors()
{
    // Few alternatives: each is tried on every element of the page ("compare" covers "compare-at",
    // "compare_at", "compareAt" and "price--compare").
    static const QStringList list{
        QStringLiteral("del, s, strike, [class*=\"compare\"], [class*=\"was-price\"], [class*=\"price-was\"], "
                       "[class*=\"old-price\"], [class*=\"old_price\"], [class*=\"oldPrice\"], [class*=\"price-old\"], "
                       "[class*=\"original-price\"], [class*=\"strike\"], [class*=\"crossed\"]")};
    return list;
}

const QStringList& stockSelectors()
{
    // Both "stock" and "Stock" are listed, and "vailability" leaves off the first letter, so
    // lower- and upper-case forms of each word are matched.
    static const QStringList list{
        QStringLiteral("[itemprop=\"availability\"], [class*=\"stock\"], [class*=\"Stock\"], [id*=\"stock\"], "
                       "[id*=\"Stock\"], [class*=\"vailability\"], [id*=\"vailability\"]")};
    return list;
}

void readOfferMarkup(
    const QList<QList<HtmlElement>>& regular, const QList<QList<HtmlElement>>& stock, ExtractedProduct& product)
{
    // Counts each element looked at while no regular price is set, including those later skipped
    // for a long, empty or list-placed text.
    int seen = 0;
    for (const QList<HtmlElement>& matches : regular) {
        for (const HtmlElement& element : matches) {
            // Ends the inner list once a price is set or 40 elements were looked at; each later
            // list then breaks at its first element.
            if (product.regularPrice || ++seen > kMaxRegularPriceElements) {
                break;
            }
            const std::optional<QString> shown = shortText(element, kMaxRegularPriceTextLength);
            if (!shown || shown->isEmpty()) {
                continue;
            }
            const QString& text = *shown;
            const PriceReading reading = PriceReader::read(text);
            // Needs a positive amount at a known place in the text and an element outside other
            // products' lists; what is stored is reading.amountTextIn for that text.
            if (reading.amount && *reading.amount > 0 && reading.amountStart >= 0 && !amongOtherProducts(element)) {
                product.regularPrice = reading.amountTextIn(text);
            }
        }
    }
    seen = 0;
    for (const QList<HtmlElement>& matches : stock) {
        for (const HtmlElement& element : matches) {
            if (product.availability || ++seen > kMaxStockElements) {
                break;
            }
            if (element.attribute(u"itemprop") == u"availability") {
                for (const QStringView attribute : {u"href", u"content"}) {
                    if (!product.availability) {
                        product.availability = availabilityName(element.attribute(attribute).value_or(QString()));
                    }
                }
            }
            // A hidden element's text and class are both left unread.
            if (product.availability || hiddenElement(element)) {
                continue;
            }
            const std::optional<QString> text = shortText(element, kMaxStockTextLength);
            if (!text) {
                continue;
            }
            // The text decides first; the class is read only when the text states nothing, which
            // includes a "notify me" text.
            std::optional<QString> stated = availabilityFromStockText(*text);
            if (!stated) {
                stated = availabilityFromClass(element);
            }
            // A stock indicator inside other products' lists is passed over without ending the
            // loop.
            if (stated && !amongOtherProducts(element)) {
                product.availability = stated;
            }
        }
    }
}

bool sameAmount(const std::optional<QString>& a, const std::optional<QString>& b)
{
    const std::optional<double> x = PriceReader::amount(priceText(a));
    const std::optional<double> y = PriceReader::amount(priceText(b));
    // Absent or unreadable on either side gives false, so two absent prices are not the same
    // amount.
    return x && y && std::fabs(*x - *y) < kSameAmountTolerance;
}

void keepRegularPriceAbovePrice(ExtractedProduct& product)
{
    if (!product.regularPrice) {
        return;
    }
    const std::optional<double> regular = PriceReader::amount(priceText(product.regularPrice));
    const std::optional<double> price = PriceReader::amount(priceText(product.price));
    // Dropped when either amount is unreadable, the price is zero or below, or the regular price
    // is not above it or is more than ten times it: with price 40, a regular 45 stays, 40 or 500
    // does not.
    if (!regular || !price || *price <= 0 || *regular <= *price || *regular > *price * kMaxRegularPriceRatio) {
        product.regularPrice.reset();
    }
}

} // namespace quiverly::offer
