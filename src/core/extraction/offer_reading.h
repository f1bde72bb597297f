#pragma once

#include "extraction/extracted_product.h"
#include "html/html_document.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quiverly::offer
{

// The schema.org name of an availability value: the full address ("https://schema.org/InStock",
// "http://schema.org/OutOfStock"), a prefixed or short name ("schema:PreOrder", "BackOrder"), or the
// product tags' forms ("instock", "oos", "out of stock"). Absent for anything else.
std::optional<QString> availabilityName(const QString& value);

// How readily a product in the state `name` (a schema.org name) can be bought: 0 for InStock, then
// LimitedAvailability, PreOrder, BackOrder, SoldOut, OutOfStock, Discontinued.
int availabilityRank(const QString& name);

// The availability a stock indicator's text states ("In stock", "Rupture de stock", "Auf Lager",
// "Agotado", "Brak w magazynie", "Pre-order", …; English, French, German, Spanish and Polish).
// Absent when it states none. Only meant for the text of an element that marks the stock.
std::optional<QString> availabilityFromStockText(const QString& text);

// Whether a schema.org priceType names the price before a reduction (StrikethroughPrice,
// ListPrice: the full address or the short name).
bool isRegularPriceType(const QString& priceType);

// The regular price an offer states in its price specification (an object or a list of them), as
// written; absent when it names none.
std::optional<QString> regularPriceOfOffer(const QJsonObject& offer);

// Whether the element is a struck-through or compare-at price: inside <del>, <s> or <strike>, or
// inside an element whose class names an old price ("compare-at", "price--compare", "was-price",
// "old-price", …).
bool isStruckPrice(HtmlElement element);

// Whether the element lies in a list of other products (a carousel, recommendations, related
// products, up-sells): their prices are not the price of the product the page shows.
bool amongOtherProducts(HtmlElement element);

// Of the elements a price selector matched outside lists of other products, the first that is not a
// struck-through or compare-at price (on a sale the product sells for the other one), else the
// first: a lone price marked as the old one is the price. None for no such match.
HtmlElement currentPriceElement(const QList<HtmlElement>& matches);

// The element's text without its struck-through or compare-at parts, as long as an amount is left;
// else its whole text.
QString currentPriceText(HtmlElement element);

// The selectors of the elements that show a regular price, and of those that mark the stock
// (a class, id or itemprop naming the stock or the availability). Matched with the heuristics.
const QStringList& regularPriceSelectors();
const QStringList& stockSelectors();

// Reads the regular price and the availability the page's markup shows: `regular` and `stock` are
// the matches of the two selector lists, each list's matches in document order. The regular price
// is the first amount shown as the price before a reduction; the availability the first stock
// indicator whose short text states one.
void readOfferMarkup(
    const QList<QList<HtmlElement>>& regular, const QList<QList<HtmlElement>>& stock, ExtractedProduct& product);

// Whether both texts hold the same amount.
bool sameAmount(const std::optional<QString>& a, const std::optional<QString>& b);

// Keeps the regular price only when it is above the price: a struck price below or equal to the
// price is another product's or the same amount written twice.
void keepRegularPriceAbovePrice(ExtractedProduct& product);

} // namespace quiverly::offer
