// The offer around the price: the regular price of a sale and the availability, read from the
// structured data and from the page's own price and stock markup (fixture pages in
// tests/data/offer_pages).
#include "common/price_reader.h"
#include "extraction/offer_reading.h"
#include "extraction/url_product_extractor.h"
#include "test_support.h"

#include <QFile>
#include <QJsonObject>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

// Reads a fixture page from the offer_pages folder under the test data directory. A missing file
// stops the whole run through qFatal instead of failing a single row, so a misnamed fixture never
// reaches the extractor as empty input.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(QUIVERLY_TEST_DATA_DIR "/offer_pages/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", qPrintable(name));
    }
    return file.readAll();
}

// The amount of a price text, or -1 for none.
double amountOf(const QJsonValue& value)
{
    // A missing "regular_price" key gives an undefined value, which is not a string, so it maps to
    // -1. A text with no readable amount also falls back to -1. This is the same sentinel the
    // regularPrice column uses, so "no regular price" compares equal in both cases.
    return value.isString() ? PriceReader::amount(value.toString()).value_or(-1) : -1;
}

} // namespace

// Checks the offer fields around the price through two paths. Whole fixture pages are read via
// extractedProductToJson, and small inline snippets are read via the ExtractedProduct fields
// directly. The two name tables of offer are also checked on their own.
class TestOfferExtraction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls init before every test function and every data row, so the macro from
    // test_support is set up again for each one.
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    // Each page read whole, as the command-line tool prints it: the price the product sells for,
    // the regular price beside it, the availability, and where the two came from.
    void offerOfPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("regularPrice"); // -1: none
        QTest::addColumn<QString>("availability"); // empty: none
        // Which fieldSources key this value is checked against depends on the row. It is
        // regular_price when a regular price is expected, otherwise availability. The value is
        // either "structuredData" or "pageText".
        QTest::addColumn<QString>("source"); // of the regular price, else of the availability

        QTest::newRow("sale in structured data")
            << u"sale_jsonld.html"_s << 79.9 << 99.9 << u"InStock"_s << u"structuredData"_s;
        QTest::newRow("sale in plain markup")
            << u"sale_markup.html"_s << 90.0 << 120.0 << u"InStock"_s << u"pageText"_s;
        // The struck-through amount, 329, is read as the regular price, and the other amount, 259,
        // is read as the price the product sells for.
        QTest::newRow("WooCommerce sale: the struck price is the regular one")
            << u"woocommerce_sale.html"_s << 259.0 << 329.0 << u"InStock"_s << u"pageText"_s;
        QTest::newRow("out of stock in structured data")
            << u"out_of_stock_jsonld.html"_s << 45.0 << -1.0 << u"OutOfStock"_s << u"structuredData"_s;
        QTest::newRow("out of stock in plain markup, the hidden alert left out")
            << u"out_of_stock_markup.html"_s << 49.95 << -1.0 << u"OutOfStock"_s << u"pageText"_s;
        // The page's own stock words must not replace the PreOrder taken from the structured data,
        // so the recorded source stays "structuredData".
        QTest::newRow("pre-order in structured data outweighs the page's words")
            << u"preorder_jsonld.html"_s << 399.0 << -1.0 << u"PreOrder"_s << u"structuredData"_s;
        QTest::newRow("pre-order in plain markup")
            << u"preorder_markup.html"_s << 149.0 << -1.0 << u"PreOrder"_s << u"pageText"_s;
        QTest::newRow("back order in microdata outweighs the page's words")
            << u"backorder_microdata.html"_s << 40.0 << -1.0 << u"BackOrder"_s << u"structuredData"_s;
        // Both availability and source are empty here, so offerOfPage requires fieldSources to
        // hold neither key. Stock words inside prose must not count as an availability.
        QTest::newRow("stock named in running text only")
            << u"stock_in_running_text.html"_s << 1299.0 << -1.0 << QString() << QString();
    }
    void offerOfPage()
    {
        QFETCH(QString, page);
        QFETCH(double, price);
        QFETCH(double, regularPrice);
        QFETCH(QString, availability);
        QFETCH(QString, source);
        // The URL is the same placeholder shop address for every row. Only the page bytes change.
        const auto product = UrlProductExtractor::extractFromHtml(fixture(page), u"https://shop.example/p/1"_s);
        QVERIFY(product);
        const QJsonObject json = extractedProductToJson(*product);
        QCOMPARE(json.value(u"numericPrice"_s).toDouble(), price);
        QCOMPARE(amountOf(json.value(u"regular_price"_s)), regularPrice);
        QCOMPARE(json.value(u"availability"_s).toString(), availability);
        const QJsonObject sources = json.value(u"fieldSources"_s).toObject();
        // Traces: sale_jsonld.html expects regularPrice 99.9, which is at least 0, so
        // fieldSources.regular_price must be "structuredData". out_of_stock_jsonld.html expects
        // -1, so fieldSources.availability is checked instead and must also be "structuredData".
        const QString key = regularPrice >= 0 ? u"regular_price"_s : u"availability"_s;
        QCOMPARE(sources.value(key).toString(), source);
        // Presence must match both ways. A source recorded for a value that was not extracted
        // fails, and so does a value extracted without a source.
        QCOMPARE(sources.contains(u"regular_price"_s), regularPrice >= 0);
        QCOMPARE(sources.contains(u"availability"_s), !availability.isEmpty());
    }

    // Small pages for the edges: a struck price that cannot be the one reduced from, a lone price
    // marked as the old one, stock words that state nothing, product tags, a list price type, the
    // best of several offers.
    void offerOfSnippet_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<double>("regularPrice"); // -1: none
        QTest::addColumn<QString>("availability"); // empty: none

        // The only struck price, 10,00, sits in a related-products list and is lower than the page
        // price of 50,00. It cannot be the price this product was reduced from, so no regular
        // price is expected.
        QTest::newRow("struck price below the price is another product's")
            << uR"(<h1 class="product-title">Lamp</h1><span class="price">50,00 €</span>
                   <ul class="related"><li><del>10,00 €</del> 8,00 €</li></ul>)"_s
            << -1.0 << QString();
        // The compare-at class marks 55.00 as the regular price, even though the text starts with
        // the word "Was".
        QTest::newRow("compare-at class") << uR"(<h1 class="product-title">Lamp</h1><span class="price">$40.00</span>
                   <span class="product__price--compare-at">Was $55.00</span>)"_s
                                          << 55.0 << QString();
        // Both amounts are in spans classed "price". The enclosing old-price container makes 60
        // the regular price, while 45 in special-price is left as the price.
        QTest::newRow("old-price container around the amount")
            << uR"(<h1 class="product-title">Lamp</h1><div class="price-box"><span class="old-price">
                   <span class="price">€60.00</span></span><span class="special-price"><span class="price">€45.00
                   </span></span></div>)"_s
            << 60.0 << QString();
        // A notify-me block with a back-in-stock class states no availability at all, so both
        // expected columns are empty.
        QTest::newRow("notify-me offer states no stock")
            << uR"(<h1 class="product-title">Lamp</h1><span class="price">$40.00</span>
                   <div class="back-in-stock">Email me when available</div>)"_s
            << -1.0 << QString();
        // The stock-info block is long running text that happens to contain "in stock". It must
        // yield no availability, unlike the short stock texts checked in stockTexts.
        QTest::newRow("long block with a stock class is no indicator")
            << uR"(<h1 class="product-title">Lamp</h1><span class="price">$40.00</span>
                   <div class="stock-info">Our warehouse keeps most items in stock; delivery takes two to five working
                   days anywhere in the country, and returns are free for thirty days after delivery.</div>)"_s
            << -1.0 << QString();
        // The product:availability meta tag holds the short form "oos". It is mapped to
        // OutOfStock, as in the "product tag oos" row of availabilityNames.
        QTest::newRow("product tags availability")
            << uR"(<head><meta property="og:title" content="Lamp"><meta property="product:price:amount" content="40">
                   <meta property="product:availability" content="oos"></head><body><h1>Lamp</h1></body>)"_s
            << -1.0 << u"OutOfStock"_s;
        // The only amount on the page is inside a class containing "price-old". With nothing else
        // to compare it to, it is taken as the price, and no regular price is set.
        QTest::newRow("lone price marked as the old one is the price")
            << uR"(<h1 class="product-title">Lamp</h1><ul class="prices"><li class="price">
                   <span class="price-old-live">40.00€</span></li></ul>)"_s
            << -1.0 << QString();
        QTest::newRow("prices of recommended products are passed over")
            << uR"(<h1 class="product-title">Table</h1><div class="rec-carousel"><div data-price="399">
                   <span class="price">£399</span><del>£499</del></div></div>
                   <div class="pip-price"><span class="price">£450</span></div>)"_s
            << -1.0 << QString();
        // Both offers share the same price, and the one that is InStock wins over the OutOfStock
        // one that comes first.
        QTest::newRow("best of several offers")
            << uR"(<script type="application/ld+json">{"@type":"Product","name":"Dress","offers":[
                   {"price":"89.5","availability":"OutOfStock"},{"price":"89.5","availability":"InStock"}]}</script>)"_s
            << -1.0 << u"InStock"_s;
        // A priceSpecification of type ListPrice provides the regular price, 49. The "schema:"
        // prefix is stripped from the availability, as in the "prefixed" row of availabilityNames.
        QTest::newRow("list price type in structured data")
            << uR"(<script type="application/ld+json">{"@type":"Product","name":"Lamp","offers":{"price":"40",
                   "priceSpecification":{"priceType":"ListPrice","price":"49"},
                   "availability":"schema:LimitedAvailability"}}</script>)"_s
            << 49.0 << u"LimitedAvailability"_s;
    }
    void offerOfSnippet()
    {
        QFETCH(QString, html);
        QFETCH(double, regularPrice);
        QFETCH(QString, availability);
        // The snippet is turned into UTF-8 bytes because extractFromHtml takes raw page bytes,
        // just as fixture() returns them.
        const auto product = UrlProductExtractor::extractFromHtml(html.toUtf8(), u"https://shop.example/p/2"_s);
        QVERIFY(product);
        // Every snippet has a price, so a missing one fails here before the regular price and
        // availability are compared.
        QVERIFY(product->price);
        QVERIFY2(!product->price->contains(u"399"_s), qPrintable(*product->price));
        // An absent regularPrice becomes an empty text, so it and an unreadable amount both come
        // out as -1, matching the column's sentinel.
        QCOMPARE(PriceReader::amount(product->regularPrice.value_or(QString())).value_or(-1), regularPrice);
        QCOMPARE(product->availability.value_or(QString()), availability);
    }

    void availabilityNames_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("https address") << u"https://schema.org/InStock"_s << u"InStock"_s;
        QTest::newRow("http address") << u"http://schema.org/OutOfStock"_s << u"OutOfStock"_s;
        QTest::newRow("trailing slash") << u"https://schema.org/SoldOut/"_s << u"SoldOut"_s;
        QTest::newRow("prefixed") << u"schema:PreOrder"_s << u"PreOrder"_s;
        QTest::newRow("short") << u"BackOrder"_s << u"BackOrder"_s;
        QTest::newRow("any case") << u"limitedavailability"_s << u"LimitedAvailability"_s;
        QTest::newRow("discontinued") << u"https://schema.org/Discontinued"_s << u"Discontinued"_s;
        QTest::newRow("product tag in stock") << u"in stock"_s << u"InStock"_s;
        QTest::newRow("product tag oos") << u"oos"_s << u"OutOfStock"_s;
        QTest::newRow("unknown") << u"https://schema.org/Maybe"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void availabilityNames()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // An unmapped value gives nullopt, which value_or turns into an empty text. That is how
        // the "unknown" and "empty" rows expect nothing.
        QCOMPARE(offer::availabilityName(value).value_or(QString()), expected);
    }

    void stockTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: none
        const QList<std::pair<const char*, const char*>> rows{
            {"In stock", "InStock"},
            {"En stock", "InStock"},
            {"Auf Lager", "InStock"},
            {"W magazynie", "InStock"},
            {"12 in stock", "InStock"},
            {"Disponible", "InStock"},
            {"Out of stock", "OutOfStock"},
            {"Not in stock", "OutOfStock"},
            {"Rupture de stock", "OutOfStock"},
            {"Ausverkauft", "OutOfStock"},
            {"Nicht auf Lager", "OutOfStock"},
            {"Agotado", "OutOfStock"},
            {"No disponible", "OutOfStock"},
            {"Brak w magazynie", "OutOfStock"},
            {"Niedostępny", "OutOfStock"},
            {"Sold out", "SoldOut"},
            {"Pre-order", "PreOrder"},
            {"Précommande", "PreOrder"},
            {"Vorbestellung", "PreOrder"},
            {"Reserva", "PreOrder"},
            {"Przedsprzedaż", "PreOrder"},
            {"Available on backorder", "BackOrder"},
            {"Only 2 left in stock", "LimitedAvailability"},
            {"Plus que 3 en stock", "LimitedAvailability"},
            {"Discontinued", "Discontinued"},
            {"Notify me when back in stock", ""},
            {"Reservar en tienda", ""},
            {"Stock", ""},
        };
        for (const auto& [text, expected] : rows) {
            QTest::newRow(text) << QString::fromUtf8(text) << QString::fromUtf8(expected);
        }
    }
    void stockTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Each text is read on its own by availabilityFromStockText. No page context is used.
        QCOMPARE(offer::availabilityFromStockText(text).value_or(QString()), expected);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestOfferExtraction)
#include "tst_offer_extraction.moc"
