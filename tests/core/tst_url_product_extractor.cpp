/*
 * Exercises the product extractor that turns a shop page into an ExtractedProduct, reading JSON-LD
 * blocks, microdata scopes, OpenGraph meta tags, CSS-class heuristics and per-site selector
 * entries. Each reader is first tested alone on a parsed HtmlDocument; then extractFromHtml and
 * extractFromBody are tested on whole pages, where the readers' results are merged field by field.
 * The lower-level rules they rely on are tested directly too: price cleaning and parsing, image
 * address checks, sizes read from addresses, deduplication of size variants, resolution against
 * the page address and the merge of two products. Every slot runs after init, which turns any
 * warning into a failure.
 */
#include "extraction/url_product_extractor.h"
#include "test_support.h"
#include "url_product_extractor_fixtures.h"

#include <QCborArray>
#include <QCborMap>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

using Product = std::optional<ExtractedProduct>;

// Wraps the given JSON text, unchecked, in a minimal page holding one application/ld+json script
// in its head, so broken or deeply nested JSON can be fed to _extractJsonLd.
QString jsonLdPage(const char* json)
{
    return QStringLiteral("<html><head><script type=\"application/ld+json\">") + QString::fromUtf8(json)
        + QStringLiteral("</script></head><body></body></html>");
}

// Gives a product with only a name and every other field absent, so merge tests decide exactly
// which fields each side brings.
ExtractedProduct productNamed(const char* name)
{
    ExtractedProduct product;
    product.name = QString::fromUtf8(name);
    return product;
}

} // namespace

class TestUrlProductExtractor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    // isUrl is true only when the whole text, after trimming, is one address: words around it or a
    // line break after it make the answer false, and an empty text is false.
    void isUrlDelegatesToTheSharedPattern_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("plain") << QStringLiteral("https://shop.example.com/p/1?x=2") << true;
        QTest::newRow("trimmed") << QStringLiteral("  http://www.example.fr/a  ") << true;
        QTest::newRow("words around") << QStringLiteral("see https://example.com now") << false;
        QTest::newRow("line break after") << QStringLiteral("https://example.com\nmore") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void isUrlDelegatesToTheSharedPattern()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(UrlProductExtractor::isUrl(text), expected);
    }

    void jsonLdGraphYieldsTheProduct()
    {
        const Product product = UrlProductExtractor::_extractJsonLd(jsonLdPage(fixtures::kJsonLdGraph));
        QVERIFY(product);
        QCOMPARE(product->name, QStringLiteral("Chair"));
        QCOMPARE(product->sku, QStringLiteral("P-1"));
        QCOMPARE(product->price, QStringLiteral("19.9"));
        QCOMPARE(product->currency, QStringLiteral("EUR"));
        QCOMPARE(product->brand, QStringLiteral("Acme"));
        QCOMPARE(product->imageUrls, (QStringList{QStringLiteral("/a-800x800.jpg"), QStringLiteral("/b.jpg")}));
        QCOMPARE(product->specifications, (Specifications{{QStringLiteral("Width"), QStringLiteral("42")}}));
        QCOMPARE(product->rawData.value(QStringLiteral("productID")).toString(), QStringLiteral("P-1"));
        // The raw record keeps the page's member order, nested maps included.
        QStringList keys;
        // A QJsonObject would list its keys sorted, which would put "additionalProperty" second;
        // the expected list follows the page's order instead.
        for (const QCborValue& key : product->rawData.keys()) {
            keys.append(key.toString());
        }
        QCOMPARE(keys,
            (QStringList{
                u"@type"_s, u"name"_s, u"productID"_s, u"offers"_s, u"brand"_s, u"image"_s, u"additionalProperty"_s}));
        const QCborMap firstOffer = product->rawData.value(u"offers"_s).toArray().at(0).toMap();
        QCOMPARE(firstOffer.keys().first().toString(), u"price"_s);
        QCOMPARE(firstOffer.value(u"price"_s).toDouble(), 19.9);
    }

    void jsonLdBlocksAreTriedInOrder()
    {
        // The page holds four blocks in order: unparsable text, an Organization, an array whose
        // Product has a text first offer, and a Product whose brand keeps its surrounding blanks
        // and whose price is the number 0. Only the last yields a product, which also shows that a
        // price of 0 is kept as "0" rather than treated as missing.
        const QString page = QStringLiteral("<script type='application/ld+json'>{broken</script>"
                                            "<SCRIPT TYPE=\"application/ld+json\">{\"@type\":\"Organization\","
                                            "\"name\":\"Shop\"}</SCRIPT>"
                                            "<script type=\"application/ld+json\">[{\"@type\":\"Product\","
                                            "\"offers\":[\"text\"],\"name\":\"Skipped\"}]</script>"
                                            "<script type=\"application/ld+json\">{\"@type\":\"Product\",\"brand\":"
                                            "\" Text Brand \",\"name\":\"Kept\",\"offers\":{\"price\":0}}</script>");
        const Product product = UrlProductExtractor::_extractJsonLd(page);
        QVERIFY(product);
        // A first offer that is not an object makes the whole block unreadable.
        QCOMPARE(product->name, QStringLiteral("Kept"));
        QCOMPARE(product->brand, QStringLiteral(" Text Brand "));
        QCOMPARE(product->price, QStringLiteral("0"));
        QVERIFY(!UrlProductExtractor::_extractJsonLd(QStringLiteral("<p>no blocks</p>")));

        // Mentions of the block type ahead of the block do not hide it from the page reader.
        const QByteArray full = "<div>é</div><p title=\"ld+json\">About LD+JSON</p><script id=\"s\" "
                                "type=\"application/ld+json\">{\"@type\":\"Product\",\"name\":\"Chaise é\"}</script>";
        // extractFromHtml takes the raw bytes and the page address; the é written as UTF-8 bytes
        // must come back as the same character in the name.
        const auto read = UrlProductExtractor::extractFromHtml(full, QStringLiteral("https://shop.example/p"));
        QVERIFY(read);
        QCOMPARE(read->name, QStringLiteral("Chaise é"));
    }

    void jsonLdNestingIsBounded()
    {
        // Two hundred pairs of brackets around the product object give a block nested 201 levels
        // deep.
        QString nested = QStringLiteral("{\"@type\":\"Product\",\"name\":\"Deep\"}");
        for (int i = 0; i < 200; ++i) {
            nested = u'[' + nested + u']';
        }
        // Too deep to be a product description: ignored, without exhausting the stack.
        QVERIFY(!UrlProductExtractor::_extractJsonLd(jsonLdPage(nested.toUtf8().constData())));
    }

    // _getString trims text and turns blank text and null into no text; numbers come out in their
    // shortest form, so 20 gives "20" and 19.9 gives "19.9"; a bool gives "true"; an object gives
    // the compact form "{a: 1}".
    void getStringGivesTrimmedTextForms_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QJsonValue(QStringLiteral("  a ")) << QStringLiteral("a");
        QTest::newRow("blank") << QJsonValue(QStringLiteral("   ")) << QString();
        QTest::newRow("number") << QJsonValue(19.9) << QStringLiteral("19.9");
        QTest::newRow("integer") << QJsonValue(20) << QStringLiteral("20");
        QTest::newRow("bool") << QJsonValue(true) << QStringLiteral("true");
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QString();
        QTest::newRow("object") << QJsonValue(QJsonObject{{QStringLiteral("a"), 1}}) << QStringLiteral("{a: 1}");
    }

    void getStringGivesTrimmedTextForms()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);
        QCOMPARE(UrlProductExtractor::_getString(value).value_or(QString()), expected);
    }

    void microdataReadsInsideTheProductScope()
    {
        const HtmlDocument document(fixtures::kMicrodataScope);
        const Product product = UrlProductExtractor::_extractMicrodata(document);
        QVERIFY(product);
        QCOMPARE(product->name, QStringLiteral("Lamp Orbit"));
        QCOMPARE(product->sku, QStringLiteral("M-9"));
        QCOMPARE(product->brand, QStringLiteral("Lumen"));
        // The "content" attribute is the machine-readable value of what the element shows.
        QCOMPARE(product->price, QStringLiteral("89.90"));
        QCOMPARE(product->currency, QStringLiteral("EUR"));
        // The address stays relative, as written in the page, since _extractMicrodata is given no
        // page address to resolve it against.
        QCOMPARE(product->imageUrls, QStringList{QStringLiteral("/lamp.jpg")});
    }

    // Where the image address is read depends on the element: href for link, content for meta, src
    // for img, and the content attribute for any other element such as a div.
    void microdataImageDependsOnTheTag_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("expected");
        QTest::newRow("link") << QStringLiteral("<link itemprop=\"image\" href=\"/l.jpg\">")
                              << QStringLiteral("/l.jpg");
        QTest::newRow("meta") << QStringLiteral("<meta itemprop=\"image\" content=\"/m.jpg\">")
                              << QStringLiteral("/m.jpg");
        QTest::newRow("img src") << QStringLiteral("<img itemprop=\"image\" src=\"/i.jpg\">")
                                 << QStringLiteral("/i.jpg");
        QTest::newRow("div content") << QStringLiteral("<div itemprop=\"image\" content=\"c.jpg\"></div>")
                                     << QStringLiteral("c.jpg");
    }

    void microdataImageDependsOnTheTag()
    {
        QFETCH(QString, element);
        QFETCH(QString, expected);
        // Each element is placed alone inside a schema.org Product scope, so the image is the
        // scope's only property.
        const HtmlDocument document((QStringLiteral("<div itemscope itemtype=\"https://schema.org/Product\">") + element
            + QStringLiteral("</div>"))
                                        .toUtf8());
        const Product product = UrlProductExtractor::_extractMicrodata(document);
        QVERIFY(product);
        QCOMPARE(product->imageUrls, QStringList{expected});
    }

    void openGraphFallsBackToNames()
    {
        const HtmlDocument document(fixtures::kOpenGraphMeta);
        const Product product = UrlProductExtractor::_extractOpenGraph(document);
        QVERIFY(product);
        QCOMPARE(product->name, QStringLiteral("Named title"));
        QCOMPARE(product->description, QString()); // present and empty
        QCOMPARE(product->imageUrls, QStringList{QStringLiteral("https://cdn.example/og.jpg")});
        QCOMPARE(product->price, QStringLiteral("12.50"));
        QCOMPARE(product->sku, QStringLiteral("S-1"));
        QCOMPARE(product->brand, QStringLiteral("Brandy"));
        // A page whose only OpenGraph tag is og:brand yields no product, so a brand alone is not
        // enough.
        QVERIFY(!UrlProductExtractor::_extractOpenGraph(HtmlDocument("<meta property=\"og:brand\" content=\"B\">")));
    }

    void cssHeuristicsReadAShopPage()
    {
        // The first h1, "Big", has only three letters, and the name comes from the h1 inside
        // .product-info. "Short" is passed over for the longer .description text; the SKU comes
        // from the data-sku attribute of an element holding only blanks; the brand from the link
        // under /brand/; the category from the first breadcrumb entry. The dt "Orphan" with no dd
        // and the spec item whose label equals its value add no specification.
        const HtmlDocument document(R"(<body>
            <h1>Big</h1>
            <div class="product-info"><h1>Oak Chair</h1></div>
            <span class="price">Prix : 1 299,00 € TTC</span>
            <div class="price-current">from 49</div>
            <div class="product-description"><p>Short</p></div>
            <div class="description"><p>A long enough description of the chair.</p></div>
            <span class="product-sku" data-sku="DS-1">                                                       </span>
            <a href="/brand/acme">Acme Furniture</a>
            <ol class="breadcrumb"><li><a>Chairs</a></li><li><a>home</a></li></ol>
            <div class="product-image"><img src="/img/c-300x300.jpg" data-large="/img/c-1200x1200.jpg"></div>
            <img srcset="/img/s-400.jpg 400w, /img/s-800.jpg 800w, data:image/png;base64,xx 1x, /t.jpg 2x">
            <a href="/media/product-zoom.png">zoom</a><a href="/media/other.png">other</a>
            <div class="specifications"><dl><dt>Seat</dt><dd>45 cm</dd><dt>Orphan</dt></dl></div>
            <div class="spec-item"><b>Colour</b><span>Natural</span></div>
            <div class="spec-item"><b>Same</b><p>Same</p></div>
            </body>)");
        const Product product = UrlProductExtractor::_extractFromCssSelectors(document);
        QVERIFY(product);
        QCOMPARE(product->name, QStringLiteral("Oak Chair"));
        // ".price-current" comes before "span.price" but holds no price pattern.
        QCOMPARE(product->price, QStringLiteral("1 299,00"));
        QCOMPARE(product->description, QStringLiteral("A long enough description of the chair."));
        QCOMPARE(product->sku, QStringLiteral("DS-1"));
        QCOMPARE(product->brand, QStringLiteral("Acme Furniture"));
        QCOMPARE(product->category, QStringLiteral("Chairs"));
        // Expected order: the data-large address replaces the 300x300 src of the product image;
        // the srcset gives its 400w and 800w entries but neither the inline data entry nor the 2x
        // one; of the two links, only the one whose file name holds "zoom" is kept.
        QCOMPARE(product->imageUrls,
            (QStringList{QStringLiteral("/img/c-1200x1200.jpg"), QStringLiteral("/img/s-400.jpg"),
                QStringLiteral("/img/s-800.jpg"), QStringLiteral("/media/product-zoom.png")}));
        QCOMPARE(product->specifications,
            (Specifications{{QStringLiteral("Seat"), QStringLiteral("45 cm")},
                {QStringLiteral("Colour"), QStringLiteral("Natural")}}));
    }

    // Row by row: an itemprop content attribute is only trimmed; itemprop text loses its currency
    // sign; a meta amount of "25" with no currency is skipped for the $30 in .price, while "25.00
    // EUR" is read; with no price element the text of main is searched, so 12.50 is found and the
    // $1 outside main is not; a .price-sales amount wins over a .final-price inside a
    // recommendation block.
    void cssPriceRules_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        QTest::newRow("itemprop content unchanged")
            << QStringLiteral("<span itemprop=\"price\" content=\" 19.99 \">x</span>") << QStringLiteral("19.99");
        QTest::newRow("itemprop text") << QStringLiteral("<span itemprop=\"price\">19,99 €</span>")
                                       << QStringLiteral("19,99");
        QTest::newRow("bare meta amount skipped")
            << QStringLiteral("<meta property=\"product:price:amount\" content=\"25\"><b class=\"price\">$ 30</b>")
            << QStringLiteral("30");
        QTest::newRow("meta amount with code") << QStringLiteral(
            "<meta property=\"product:price:amount\" content=\"25.00 "
            "EUR\">") << QStringLiteral("25.00");
        QTest::newRow("region fallback") << QStringLiteral("<main><p>Only 12.50 CHF today</p></main><p>$1</p>")
                                         << QStringLiteral("12.50");
        QTest::newRow("shop platform's sale price before a listing's")
            << QStringLiteral("<h1>Gold box</h1><span class=\"price-sales\">$51.95</span>"
                              "<div class=\"recs\"><span class=\"final-price\">$9.99</span></div>")
            << QStringLiteral("51.95");
        QTest::newRow("no price") << QStringLiteral("<h1>Name only here</h1>") << QString();
    }

    void cssPriceRules()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        const Product product = UrlProductExtractor::_extractFromCssSelectors(HtmlDocument(html.toUtf8()));
        // When no product is found at all, the row expects an empty price, the same as a product
        // without one.
        QCOMPARE(product ? product->price.value_or(QString()) : QString(), expected);
    }

    void nameNeedsMoreThanThreeLetters()
    {
        // "Lamp" has four letters and becomes the name; "Cup" has three, and since the later
        // "Teapot" is not consulted, that page yields no product at all.
        QCOMPARE(
            UrlProductExtractor::_extractFromCssSelectors(HtmlDocument("<h1>Lamp</h1>"))->name, QStringLiteral("Lamp"));
        // Only the first h1 of the page is looked at.
        QVERIFY(!UrlProductExtractor::_extractFromCssSelectors(HtmlDocument("<h1>Cup</h1><h1>Teapot</h1>")));
    }

    // _cleanPrice strips a label ending in a colon only when the colon follows the label directly,
    // so "Prix : ..." keeps ": 1 299,00"; it drops the "Ab" prefix, markup, currency codes, signs
    // and trailing words. _looksLikePrice accepts "12.50" but not "1250", and rejects "<b>EUR</b>
    // 40 inkl. MwSt" even though it names a currency.
    void cleanPriceAndLooksLikePrice_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cleaned");
        QTest::addColumn<bool>("looksLikePrice");
        QTest::newRow("colon") << QStringLiteral("Prix: 1 299,00 € TTC") << QStringLiteral("1 299,00") << true;
        QTest::newRow("blank before colon")
            << QStringLiteral("Prix : 1 299,00 € TTC") << QStringLiteral(": 1 299,00") << true;
        QTest::newRow("ab") << QStringLiteral("Ab 12,99 €") << QStringLiteral("12,99") << true;
        QTest::newRow("markup and code") << QStringLiteral("<b>EUR</b> 40 inkl. MwSt") << QStringLiteral("40") << false;
        QTest::newRow("two decimals") << QStringLiteral("12.50") << QStringLiteral("12.50") << true;
        QTest::newRow("plain number") << QStringLiteral("1250") << QStringLiteral("1250") << false;
    }

    void cleanPriceAndLooksLikePrice()
    {
        QFETCH(QString, text);
        QFETCH(QString, cleaned);
        QFETCH(bool, looksLikePrice);
        QCOMPARE(UrlProductExtractor::_cleanPrice(text), cleaned);
        QCOMPARE(UrlProductExtractor::_looksLikePrice(text), looksLikePrice);
    }

    // "1.299,50" reads the point as thousands and the comma as decimal, giving 1299.5, and
    // "1,299.50" gives the same the other way round. cleanPrice writes a point decimal with two
    // places, so "12,5" becomes "12.50", but a whole amount without them, so "€ 1.299,00" becomes
    // "1299". A text with no digits has no number, and cleanPrice returns it unchanged.
    void numericAndCleanPrice_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<double>("number"); // -1: absent
        QTest::addColumn<QString>("clean");
        QTest::newRow("comma decimal") << QStringLiteral("12,5") << 12.5 << QStringLiteral("12.50");
        QTest::newRow("code") << QStringLiteral("EUR 40") << 40.0 << QStringLiteral("40");
        QTest::newRow("point thousands, comma decimal")
            << QStringLiteral("1.299,50") << 1299.5 << QStringLiteral("1299.50");
        QTest::newRow("euro both separators") << QStringLiteral("€ 1.299,00") << 1299.0 << QStringLiteral("1299");
        QTest::newRow("comma thousands") << QStringLiteral("1,299.50") << 1299.5 << QStringLiteral("1299.50");
        QTest::newRow("two points one comma")
            << QStringLiteral("1.299.000,50") << 1299000.5 << QStringLiteral("1299000.50");
        QTest::newRow("blank inside") << QStringLiteral("1 299,50") << 1299.5 << QStringLiteral("1299.50");
        QTest::newRow("no digits") << QStringLiteral("on request") << -1.0 << QStringLiteral("on request");
        QTest::newRow("only sign") << QStringLiteral("€") << -1.0 << QStringLiteral("€");
    }

    void numericAndCleanPrice()
    {
        QFETCH(QString, price);
        QFETCH(double, number);
        QFETCH(QString, clean);
        ExtractedProduct product;
        product.price = price;
        if (number < 0) {
            QVERIFY(!product.numericPrice());
        } else {
            QCOMPARE(product.numericPrice().value_or(-1), number);
        }
        QCOMPARE(product.cleanPrice(), clean);
        // A product with no price has no clean price either.
        QVERIFY(!ExtractedProduct().cleanPrice());
    }

    // Brand and specifications alone do not make hasData true, but one image address does;
    // toString writes null for absent fields and counts images and specifications.
    void hasDataAndTextForm()
    {
        ExtractedProduct product;
        product.brand = QStringLiteral("B");
        product.specifications = Specifications{{QStringLiteral("a"), QStringLiteral("b")}};
        QVERIFY(!product.hasData());
        product.imageUrls = {QStringLiteral("x")};
        QVERIFY(product.hasData());
        QCOMPARE(product.toString(),
            QStringLiteral("ExtractedProduct(name: null, price: null, sku: null, brand: B, imageUrls: 1 images, "
                           "specs: 1)"));
    }

    // A data address must be an image and long enough: the short GIF is refused, a PNG with 2000
    // payload characters is accepted, and a 2000-character text/html one is refused. Other
    // addresses are accepted when absolute http(s), root-relative, or relative with an image
    // extension in any case; "a.j" is too short, and a relative .html address is refused.
    void imageAddressRules_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("tiny gif") << QStringLiteral("data:image/gif;base64,R0lGODlhAQABAAAAACw=") << false;
        QTest::newRow("large inline") << QStringLiteral("data:image/png;base64,") + QString(2000, u'A') << true;
        QTest::newRow("inline text") << QStringLiteral("data:text/html,") + QString(2000, u'A') << false;
        QTest::newRow("short") << QStringLiteral("a.j") << false;
        QTest::newRow("http") << QStringLiteral("https://x/y") << true;
        QTest::newRow("root relative") << QStringLiteral("/img") << true;
        QTest::newRow("relative image") << QStringLiteral("img/a.JPG") << true;
        QTest::newRow("relative other") << QStringLiteral("img/a.html") << false;
    }

    void imageAddressRules()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(UrlProductExtractor::_isValidImageUrl(address), valid);
    }

    // _namesSitePicture flags logos, icon folders and spacer pixels by words in the path. A word
    // only counts on its own, so "pixel" inside a product's file name and "iconic" do not match,
    // and a word in the query, as in defaultImage=NoImageAvailable, is not read.
    void sitePicturesByTheirPath_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("site");
        QTest::newRow("logo file") << u"https://x.example/Themes/Nest/logo_424x210.png"_s << true;
        QTest::newRow("named logo") << u"https://x.example/content/paris-logo.svg"_s << true;
        QTest::newRow("icon folder") << u"https://x.example/assets/favicon/android-icon-192x192?v=2"_s << true;
        QTest::newRow("spacer") << u"/images/all/pixel.png"_s << true;
        QTest::newRow("product called Pixel") << u"https://x.example/p/google-pixel-7.png"_s << false;
        QTest::newRow("word inside a word") << u"https://x.example/p/silicone-case-iconic.jpg"_s << false;
        QTest::newRow("fallback named in the query")
            << u"https://x.example/is/image/ring.jpg?defaultImage=NoImageAvailable"_s << false;
        QTest::newRow("product picture") << u"https://x.example/ProductImage/19-117-726-Z01.jpg"_s << false;
    }

    void sitePicturesByTheirPath()
    {
        QFETCH(QString, address);
        QFETCH(bool, site);
        QCOMPARE(UrlProductExtractor::_namesSitePicture(address), site);
    }

    void srcsetAndSizes()
    {
        // _parseSrcset keeps width-described entries and drops density-described ones such as
        // "1x". Sizes are width times height: -300x200 gives 60000, w=600&h=400 gives 240000, and
        // width=200 alone is squared to 40000; an address with no size gives 0.
        QCOMPARE(UrlProductExtractor::_parseSrcset(QStringLiteral("img-400.jpg 400w, img-800.jpg 800w, i-40.jpg 1x")),
            (QStringList{QStringLiteral("img-400.jpg"), QStringLiteral("img-800.jpg")}));
        QCOMPARE(UrlProductExtractor::_extractSizeFromUrl(QStringLiteral("/a-300x200.jpg?v=2")), 60000);
        QCOMPARE(UrlProductExtractor::_extractSizeFromUrl(QStringLiteral("/x.jpg?w=600&h=400")), 240000);
        QCOMPARE(UrlProductExtractor::_extractSizeFromUrl(QStringLiteral("/x.jpg?width=200")), 40000);
        QCOMPARE(UrlProductExtractor::_extractSizeFromUrl(QStringLiteral("/x.jpg")), 0);
        // Sizes whose product does not fit in 64 bits count as the largest.
        QCOMPARE(UrlProductExtractor::_extractSizeFromUrl(QStringLiteral("/a-9999999999x9999999999.jpg")),
            std::numeric_limits<qint64>::max());
        QCOMPARE(UrlProductExtractor::_extractSizeFromUrl(QStringLiteral("/x.jpg?w=9999999999")),
            std::numeric_limits<qint64>::max());
    }

    // Addresses differing only by a size suffix or a size query form one group, kept in order of
    // first appearance; each group keeps its largest member, and an address with no size at all
    // wins outright, as a.jpg does over a-800x800.jpg. In "group order kept", b's group comes
    // first because b.jpg appears first, and it keeps the unsized b.jpg over b.jpg?w=5.
    void deduplicateImages_data()
    {
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("unsized wins at once")
            << QStringList{QStringLiteral("a-300x300.jpg"), QStringLiteral("a-800x800.jpg"), QStringLiteral("a.jpg")}
            << QStringList{QStringLiteral("a.jpg")};
        QTest::newRow("largest suffix") << QStringList{QStringLiteral("a-300x300.jpg"), QStringLiteral("a-800x800.jpg")}
                                        << QStringList{QStringLiteral("a-800x800.jpg")};
        QTest::newRow("query sizes") << QStringList{QStringLiteral("x.jpg?w=200"), QStringLiteral("x.jpg?w=600&h=400")}
                                     << QStringList{QStringLiteral("x.jpg?w=600&h=400")};
        QTest::newRow("group order kept") << QStringList{QStringLiteral("b.jpg"), QStringLiteral("a-1x1.jpg"),
            QStringLiteral("b.jpg?w=5"), QStringLiteral("a-2x2.jpg")}
                                          << QStringList{QStringLiteral("b.jpg"), QStringLiteral("a-2x2.jpg")};
        QTest::newRow("sizes beyond 64 bits")
            << QStringList{QStringLiteral("a-300x300.jpg"), QStringLiteral("a-9999999999x9999999999.jpg")}
            << QStringList{QStringLiteral("a-9999999999x9999999999.jpg")};
        QTest::newRow("empty") << QStringList{} << QStringList{};
    }

    void deduplicateImages()
    {
        QFETCH(QStringList, input);
        QFETCH(QStringList, expected);
        QCOMPARE(UrlProductExtractor::deduplicateImages(input), expected);
    }

    void relativeAddressesResolve_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        const QString page = QStringLiteral("https://shop.example/p/chair.html");
        QTest::newRow("absolute") << QStringLiteral("http://cdn/x.jpg") << QStringLiteral("http://cdn/x.jpg");
        QTest::newRow("root") << QStringLiteral("/i/x.jpg") << QStringLiteral("https://shop.example/i/x.jpg");
        QTest::newRow("protocol") << QStringLiteral("//cdn.example/x.jpg")
                                  << QStringLiteral("https://cdn.example/x.jpg");
        QTest::newRow("relative") << QStringLiteral("../x.jpg") << QStringLiteral("https://shop.example/x.jpg");
        QTest::newRow("sibling") << QStringLiteral("x.jpg") << QStringLiteral("https://shop.example/p/x.jpg");
    }

    void relativeAddressesResolve()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        QCOMPARE(UrlProductExtractor::_resolveImageUrl(address, QStringLiteral("https://shop.example/p/chair.html")),
            expected);
    }

    // _mergeProducts keeps each primary field that is present, even an empty one, and fills absent
    // ones from the secondary, so the sku comes from the secondary. Image lists are joined primary
    // first and then deduplicated: a-100x100, p, p, a-900x900 becomes a-900x900 and p. In
    // specifications and rawData, a key on both sides keeps the primary value (w=1, k=1), and keys
    // only in the secondary are added. When either side is absent, the other is returned as it is.
    void mergeKeepsThePrimaryFirst()
    {
        ExtractedProduct primary = productNamed("P");
        primary.description = QString(); // empty counts as present
        primary.imageUrls = {QStringLiteral("a-100x100.jpg"), QStringLiteral("p.jpg")};
        primary.specifications = Specifications{{QStringLiteral("w"), QStringLiteral("1")}};
        primary.rawData = QCborMap{{QStringLiteral("k"), 1}};
        primary.url = QStringLiteral("u1");
        ExtractedProduct secondary = productNamed("S");
        secondary.description = QStringLiteral("desc");
        secondary.sku = QStringLiteral("sku");
        secondary.imageUrls = {QStringLiteral("p.jpg"), QStringLiteral("a-900x900.jpg")};
        secondary.specifications
            = Specifications{{QStringLiteral("h"), QStringLiteral("2")}, {QStringLiteral("w"), QStringLiteral("9")}};
        secondary.rawData = QCborMap{{QStringLiteral("s"), 3}, {QStringLiteral("k"), 2}};
        const Product merged = UrlProductExtractor::_mergeProducts(primary, secondary);
        QCOMPARE(merged->name, QStringLiteral("P"));
        QCOMPARE(merged->description, QString());
        QCOMPARE(merged->sku, QStringLiteral("sku"));
        QCOMPARE(merged->imageUrls, (QStringList{QStringLiteral("a-900x900.jpg"), QStringLiteral("p.jpg")}));
        QCOMPARE(merged->specifications,
            (Specifications{{QStringLiteral("h"), QStringLiteral("2")}, {QStringLiteral("w"), QStringLiteral("1")}}));
        QCOMPARE(merged->rawData, (QCborMap{{QStringLiteral("s"), 3}, {QStringLiteral("k"), 1}}));
        QVERIFY(!merged->url);
        QCOMPARE(UrlProductExtractor::_mergeProducts(std::nullopt, secondary), Product(secondary));
        QCOMPARE(UrlProductExtractor::_mergeProducts(primary, std::nullopt), Product(primary));
    }

    // site > microdata > CSS > JSON-LD > OpenGraph, field by field.
    void sourcesMergeInPrecedenceOrder_data()
    {
        // Only the address differs between rows: on the retailer address the name and price are
        // the site-level ones, and on the other shop they are the microdata ones; the SKU is the
        // microdata one in both.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("sku");
        QTest::newRow("retailer page") << QStringLiteral("https://www.ebay.com/itm/1") << QStringLiteral("Site name")
                                       << QStringLiteral("12.00") << QStringLiteral("MD-SKU");
        QTest::newRow("other shop") << QStringLiteral("https://shop.example/p") << QStringLiteral("Microdata name")
                                    << QStringLiteral("7.50") << QStringLiteral("MD-SKU");
    }

    void sourcesMergeInPrecedenceOrder()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        QFETCH(QString, price);
        QFETCH(QString, sku);
        const QByteArray page = fixtures::kAllSourcesPage;
        // The body is passed as bytes with the content type text/html and the page address, which
        // also becomes the product's url.
        const Product product = UrlProductExtractor::extractFromBody(page, "text/html", url);
        QVERIFY(product);
        QCOMPARE(product->name, name);
        QCOMPARE(product->price, price);
        QCOMPARE(product->sku, sku);
        QCOMPARE(product->brand, QStringLiteral("CSS brand"));
        QCOMPARE(product->category, QStringLiteral("LD category"));
        QCOMPARE(product->currency, QStringLiteral("EUR"));
        QCOMPARE(product->description, QStringLiteral("OG description"));
        // The OpenGraph image, the lowest source, comes last in the list, resolved against the
        // page address.
        QVERIFY(product->imageUrls.endsWith(QUrl(url).resolved(QUrl(QStringLiteral("/og.jpg"))).toString()));
        // rawData keeps the JSON-LD record's own SKU, even though the merged sku field is the
        // microdata one.
        QCOMPARE(product->rawData.value(QStringLiteral("sku")).toString(), QStringLiteral("LD-SKU"));
        QCOMPARE(product->url, url);
    }

    // Pages whose price, SKU, currency or picture used to be misread.
    void readingFaultsMended_data()
    {
        // Each row gives the page address, the HTML, the field to read and its expected text; the
        // address matters where a row depends on the host, such as a .ca host turning "$" into
        // CAD.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        const QString shop = QStringLiteral("https://shop.example/p/1");
        // JSON written with single quotes for legibility.
        const auto jsonLd = [](const char* body) -> QString {
            return QStringLiteral("<script type=\"application/ld+json\">")
                + QString::fromUtf8(body).replace(u'\'', u'"') + QStringLiteral("</script>");
        };
        // HTML entities inside JSON-LD strings are decoded, so &amp; and &quot; become & and ".
        QTest::newRow("entities in JSON-LD")
            << shop << jsonLd("{'@type':'Product','name':'H&amp;M &quot;Slim&quot; shirt'}") << u"name"_s
            << u"H&M \"Slim\" shirt"_s;
        // Image addresses are entity-decoded too, so &amp;h=600 becomes &h=600.
        QTest::newRow("entity in a JSON-LD image address")
            << shop << jsonLd("{'@type':'Product','name':'Lamp','image':'https://cdn.example/l.jpg?w=800&amp;h=600'}")
            << u"image"_s << u"https://cdn.example/l.jpg?w=800&h=600"_s;
        // The first offer has no price, so the second offer's 49.90 is read.
        QTest::newRow("first offer without a price")
            << shop
            << jsonLd("{'@type':'Product','name':'Lamp','offers':[{'@type':'Offer','availability':'InStock'},"
                      "{'@type':'Offer','price':'49.90','priceCurrency':'EUR'}]}")
            << u"price"_s << u"49.90"_s;
        // An AggregateOffer gives its lowPrice, 19.99, not its highPrice.
        QTest::newRow("aggregate offer low price")
            << shop
            << jsonLd("{'@type':'Product','name':'Lamp','offers':{'@type':'AggregateOffer','lowPrice':'19.99',"
                      "'highPrice':'29.99','priceCurrency':'GBP'}}")
            << u"price"_s << u"19.99"_s;
        // The currency may sit in the offer's priceSpecification.
        QTest::newRow("price specification")
            << shop
            << jsonLd("{'@type':'Product','name':'Lamp','offers':{'@type':'Offer','priceSpecification':"
                      "{'price':12.5,'priceCurrency':'USD'}}}")
            << u"currency"_s << u"USD"_s;
        // The visible text carries a label and a colour note, and the content attribute's L-42 is
        // taken; compare "microdata reference as shown", where the shown text wins.
        QTest::newRow("microdata content attribute")
            << shop
            << u"<div itemscope itemtype=\"https://schema.org/Product\"><h1 itemprop=\"name\">Lamp</h1>"
               "<span itemprop=\"sku\" content=\"L-42\">Réf. : L-42 (blanc)</span>"
               "<span itemprop=\"price\" content=\"1299.00\">1 299,00 € TTC</span></div>"_s
            << u"sku"_s << u"L-42"_s;
        // A currency sign in priceCurrency becomes its code, € giving EUR.
        QTest::newRow("currency sign in structured data")
            << shop << jsonLd("{'@type':'Product','name':'Lamp','offers':{'price':'10','priceCurrency':'€'}}")
            << u"currency"_s << u"EUR"_s;
        // A priceCurrency holding price text still gives EUR, from the € it contains.
        QTest::newRow("price text as microdata currency")
            << shop
            << u"<div itemscope itemtype=\"https://schema.org/Product\"><h1 itemprop=\"name\">Lamp</h1>"
               "<span itemprop=\"price\">71,91 €</span><span itemprop=\"priceCurrency\">71,91 € 79,90 €</span></div>"_s
            << u"currency"_s << u"EUR"_s;
        // A "$" sign next to a price on a .ca host gives CAD.
        QTest::newRow("sign next to a heuristic price")
            << u"https://shop.example.ca/p/1"_s << u"<h1>Lamp shade</h1><span class=\"price\">$49.99</span>"_s
            << u"currency"_s << u"CAD"_s;
        // The zł sign after the amount does not stop 160,00 from being read as the price.
        QTest::newRow("zloty price in the page")
            << shop << u"<h1>Lampa stołowa</h1><span class=\"price\">160,00 zł</span>"_s << u"price"_s << u"160,00"_s;
        // A site price element holding "109€109€109" gives a single 109.
        QTest::newRow("several amounts in a site price")
            << u"https://www.fnac.com/a1"_s
            << u"<h1 class=\"f-productHeader-Title\">Lamp</h1><div class=\"f-productHeader-Price\">109€109€109</div>"_s
            << u"price"_s << u"109"_s;
        // An empty object as the price gives no price at all, read back here as an empty string
        // from the JSON form.
        QTest::newRow("empty price object")
            << shop << jsonLd("{'@type':'Product','name':'Tully sconce','offers':{'price':{},'priceCurrency':'USD'}}")
            << u"price"_s << QString();
        // A .price element holding a saving line is skipped, and the amount in .product-price,
        // 166.00, is read.
        QTest::newRow("saving line is no price")
            << shop
            << u"<h1>Steel shelving</h1><span class=\"price\">Save $4.98 with 3% off</span>"
               "<div class=\"product-price\"><span class=\"amount\">$166.00</span></div>"_s
            << u"price"_s << u"166.00"_s;
        // The reference is read from the value of the hidden input with id ASIN.
        QTest::newRow("reference in a hidden field")
            << u"https://www.amazon.fr/dp/B08LNDXM65"_s
            << u"<span id=\"productTitle\">Lampe</span><input type=\"hidden\" id=\"ASIN\" value=\"B08LNDXM65\">"_s
            << u"sku"_s << u"B08LNDXM65"_s;
        // The reference is read from the data-asin attribute of a template script.
        QTest::newRow("template carrying the reference")
            << u"https://www.amazon.com/dp/B081ZQK4BZ"_s
            << u"<span id=\"productTitle\">Lamp</span><script type=\"text/template\" data-asin=\"B081ZQK4BZ\">"
               "<div class=\"s-asin\"><img src=\"<#= image #>\"></div></script>"_s
            << u"sku"_s << u"B081ZQK4BZ"_s;
        // The img's src holds a long inline data image, yet the data-src address is the one taken.
        QTest::newRow("inline placeholder before the lazy address")
            << u"https://www.amazon.com/dp/B0"_s
            << (u"<span id=\"productTitle\">Lamp</span><img id=\"landingImage\" src=\"data:image/webp;base64,"_s
                   + QString(2100, u'A') + u"\" data-src=\"https://m.media.example/I/lamp.jpg\">"_s)
            << u"image"_s << u"https://m.media.example/I/lamp.jpg"_s;
        // A share link whose query carries a picture address is not taken as an image; the
        // data-srcset entry, resolved against the page, is.
        QTest::newRow("share link is no picture")
            << shop
            << u"<h1>Lamp shade</h1><a href=\"https://pinterest.example/pin/create/?url=https%3A%2F%2Fshop.example%2F"
               "products%2Flamp&media=https%3A%2F%2Fshop.example%2Flamp.jpg\">Pin</a>"
               "<div class=\"product-image\"><img data-srcset=\"/img/lamp-large.jpg 1200w\"></div>"_s
            << u"image"_s << u"https://shop.example/img/lamp-large.jpg"_s;
        // data-old-hires is preferred to src.
        QTest::newRow("full-size address beside src")
            << u"https://www.amazon.co.uk/dp/B1"_s
            << u"<span id=\"productTitle\">Book</span><img id=\"landingImage\" "
               u"src=\"https://m.media.example/I/b._SY522_.jpg\""
               " data-old-hires=\"https://m.media.example/I/b._SL1500_.jpg\">"_s
            << u"image"_s << u"https://m.media.example/I/b._SL1500_.jpg"_s;
        // data-src-zoom-image is preferred to src.
        QTest::newRow("zoom address beside src")
            << u"https://www.etsy.com/listing/5"_s
            << u"<div data-carousel-pane><img src=\"https://i.example/il_794xN.5.jpg\" "
               "data-src-zoom-image=\"https://i.example/il_fullxfull.5.jpg\"></div>"_s
            << u"image"_s << u"https://i.example/il_fullxfull.5.jpg"_s;
        // An img marked itemprop="image" is preferred to a gallery picture that comes before it.
        QTest::newRow("picture marked as the product's image")
            << shop
            << u"<h1>Volcano kit</h1><div class=\"gallery\"><img src=\"/thumbs/other.jpg\"></div>"
               "<img itemprop=\"image\" src=\"/products/volcano-375.jpg\">"_s
            << u"image"_s << u"https://shop.example/products/volcano-375.jpg"_s;
        // A Book scope is read like a Product; its protocol-relative picture takes https and comes
        // before the larger OpenGraph picture.
        QTest::newRow("protocol-relative picture of a Book")
            << shop
            << u"<div itemscope itemtype=\"http://schema.org/Book\"><h1 itemprop=\"name\">Astrophysics</h1>"
               "<img itemprop=\"image\" src=\"//images.example/p/978-s192x300.jpg\"></div>"
               "<meta property=\"og:image\" content=\"http://images.example/p/978-s1200x630.jpg\">"_s
            << u"image"_s << u"https://images.example/p/978-s192x300.jpg"_s;
        // The label "Product code:" is removed, leaving 83810610.
        QTest::newRow("reference shown with its label")
            << shop << u"<h1>Smart speaker</h1><p class=\"product-code\">Product code: 83810610</p>"_s << u"sku"_s
            << u"83810610"_s;
        // Here the shown "466/7999" is kept over the content attribute's "4667999".
        QTest::newRow("microdata reference as shown")
            << shop
            << u"<div itemscope itemtype=\"https://schema.org/Product\"><h1 itemprop=\"name\">Camera</h1>"
               "<span itemprop=\"sku\" content=\"4667999\">466/7999</span></div>"_s
            << u"sku"_s << u"466/7999"_s;
        // The name of a ListItem nested inside the Product scope is not taken as the product's
        // name.
        QTest::newRow("name of a nested item")
            << shop
            << u"<div itemscope itemtype=\"https://schema.org/Product\"><ol><li itemscope "
               "itemtype=\"https://schema.org/ListItem\"><span itemprop=\"name\">Outdoors</span></li></ol>"
               "<h1 itemprop=\"name\">Digging Shovel</h1></div>"_s
            << u"name"_s << u"Digging Shovel"_s;
        // A heading inside a modal alert dialog is skipped in favour of the page's later h1.
        QTest::newRow("heading of a consent dialog")
            << shop
            << u"<div role=\"alertdialog\" aria-modal=\"true\"><h1>Your privacy settings</h1></div>"
               "<h1>Welcome mat</h1>"_s
            << u"name"_s << u"Welcome mat"_s;
        // Only the h1 is taken from the title block, without the "See More" and rating lines
        // around it.
        QTest::newRow("heading of a title block")
            << u"https://www.wayfair.com/furniture/pdp/w1.html"_s
            << u"<header class=\"ProductDetailInfoBlock-header\"><h1>Wide Armchair</h1><p>See More by Wade"
               "</p><span>Rated 4.7 out of 5 stars.</span></header>"_s
            << u"name"_s << u"Wide Armchair"_s;
        // The OpenGraph picture comes before the earlier srcset entry in the result.
        QTest::newRow("page-wide picture after the product's")
            << shop
            << u"<h1>Armchair</h1><img srcset=\"https://cdn.example/im/1/resize-h300-w300/chair.jpg 300w\">"
               "<meta property=\"og:image\" content=\"https://cdn.example/im/2/resize-h600-w600/chair.jpg\">"_s
            << u"image"_s << u"https://cdn.example/im/2/resize-h600-w600/chair.jpg"_s;
        // A slide marked slick-cloned is skipped, so the current slide's zoom picture is the first
        // image.
        QTest::newRow("carousel copy of the last slide")
            << shop
            << u"<h1>Music system</h1><div class=\"slick-track\"><div class=\"slick-slide slick-cloned\">"
               "<img data-zoom-image=\"/p/side-1000.png\"></div><div class=\"slick-slide slick-current\">"
               "<img data-zoom-image=\"/p/hero-1000.png\"></div></div>"_s
            << u"image"_s << u"https://shop.example/p/hero-1000.png"_s;
        // In the same way, a microdata image inside a bx-clone item is skipped.
        QTest::newRow("microdata picture in a carousel copy")
            << shop
            << u"<div itemscope itemtype=\"https://schema.org/Product\"><h1 itemprop=\"name\">Tail</h1>"
               "<ul class=\"bxslider\"><li class=\"bx-clone\"><img itemprop=\"image\" src=\"/i/tail-30.jpg\"></li>"
               "<li><img itemprop=\"image\" src=\"/i/tail-01.jpg\"></li></ul></div>"_s
            << u"image"_s << u"https://shop.example/i/tail-01.jpg"_s;
        // The placeholder default-lazy.png in src gives way to the data-src address.
        QTest::newRow("placeholder file before the lazy address")
            << shop
            << u"<div itemscope itemtype=\"https://schema.org/Product\"><h1 itemprop=\"name\">Retro console</h1>"
               "<img itemprop=\"image\" class=\"primary-image lazy\" src=\"/static/images/default-lazy.png\" "
               "data-src=\"https://img.example/MKI6-001.jpg?sw=513\"></div>"_s
            << u"image"_s << u"https://img.example/MKI6-001.jpg?sw=513"_s;
        // A carousel whose link leads to another product page is skipped; in the second carousel
        // the link points at a picture, and the img src address is the one taken.
        QTest::newRow("related product in a carousel")
            << shop
            << u"<h1>Shower gel dispenser</h1><div class=\"carousel\"><a href=\"/filter-drain_p59.html\">"
               "<img src=\"https://img.example/190x250/drain.jpg\"></a></div><div class=\"carousel\">"
               "<a href=\"https://img.example/goods_16?$detail$\"><img src=\"https://img.example/goods_16?$thumb$\">"
               "</a></div>"_s
            << u"image"_s << u"https://img.example/goods_16?$thumb$"_s;
        // An OpenGraph picture whose path names a logo is dropped, leaving the product picture.
        QTest::newRow("site logo as the shared picture")
            << shop
            << u"<meta property=\"og:image\" content=\"https://shop.example/Themes/Nest/logo_424x210.png\">"
               "<h1>Desktop processor</h1><img id=\"mainSlide_1\" alt=\"Desktop  processor\" "
               "src=\"https://img.example/ProductImage/19-Z01.jpg?ex=2\">"_s
            << u"image"_s << u"https://img.example/ProductImage/19-Z01.jpg?ex=2"_s;
        // The picture whose alt matches the product name, 582x327 by its query, is preferred to
        // the 120x120 OpenGraph one; &amp; is decoded, and the protocol-relative address takes
        // https.
        QTest::newRow("picture named as the product, larger than the shared one")
            << shop
            << u"<meta property=\"og:image\" content=\"https://img.example/data/RW7?w=120&amp;h=120\">"
               "<h1>Surface Laptop</h1><picture><img src=\"//img.example/data/RW7?w=582&amp;h=327\" "
               "alt=\"Surface Laptop\"></picture>"_s
            << u"image"_s << u"https://img.example/data/RW7?w=582&h=327"_s;
        // An amount in a header navigation link is not taken as the price.
        QTest::newRow("menu amount is no page price")
            << shop
            << u"<header><nav><a href=\"/gifts\">Gifts $25 &amp; Under</a></nav></header>"
               "<div><h1>Sconce</h1><p>Now $129.00</p></div>"_s
            << u"price"_s << u"129.00"_s;
        // A price-range link "$1,500 & Under" is not the price; the amount in #itemPrice is.
        QTest::newRow("price filter is no page price")
            << shop
            << u"<div><ul><li><a href=\"/jewelry-1500-under\">Jewelry $1,500 &amp; Under</a></li></ul>"
               "<h1>Diamond ring</h1><div id=\"itemPrice\">$34,300</div></div>"_s
            << u"price"_s << u"34,300"_s;
        // Amounts per month and amounts due at signing are skipped, leaving 138,200.
        QTest::newRow("lease amounts are no page price")
            << shop
            << u"<div><h1>Model S</h1><p>$1,959 /mo.</p><p><span>$7,654</span> due at signing</p><p>$138,200</p></div>"_s
            << u"price"_s << u"138,200"_s;
    }

    // Images are compared by the first image address, and other fields through
    // extractedProductToJson, where an absent field reads as an empty string.
    void readingFaultsMended()
    {
        QFETCH(QString, url);
        QFETCH(QString, html);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const Product product = UrlProductExtractor::extractFromHtml(html.toUtf8(), url);
        QVERIFY(product);
        const QJsonObject json = extractedProductToJson(*product);
        const QString got = field == u"image" ? product->imageUrls.value(0) : json.value(field).toString();
        QCOMPARE(got, expected);
    }

    // The registry gives an entry for the address; the site reader keeps the visible text as it
    // is, so the brand is the whole link text, and it sets no currency.
    void siteSelectorsReadTheirEntry()
    {
        const HtmlDocument document(fixtures::kAmazonLikePage);
        const auto entry = SiteSelectorRegistry::getSelectorsForUrl(QStringLiteral("https://www.amazon.com/dp/x"));
        QVERIFY(entry);
        const Product product = UrlProductExtractor::_extractWithSiteSelectors(document, *entry);
        QVERIFY(product);
        QCOMPARE(product->name, QStringLiteral("Kettle"));
        QCOMPARE(product->price, QStringLiteral("12,99"));
        QCOMPARE(product->sku, QStringLiteral("B000TEST"));
        QCOMPARE(product->brand, QStringLiteral("Visit the Kettle Store"));
        QCOMPARE(product->imageUrls, QStringList{QStringLiteral("https://m.media/k-1000x1000.jpg")});
        QVERIFY(!product->currency);

        // A price text without sign or two decimals falls back to the "content" attribute.
        const HtmlDocument noSign(R"(<span id="productTitle">Kettle</span>
            <span class="a-price"><span class="a-offscreen" content="9.99">nine</span></span>)");
        QCOMPARE(UrlProductExtractor::_extractWithSiteSelectors(noSign, *entry)->price, QStringLiteral("9.99"));
        // A page with none of the entry's elements gives no product.
        QVERIFY(!UrlProductExtractor::_extractWithSiteSelectors(HtmlDocument("<p>nothing</p>"), *entry));
    }
};

QUIVERLY_TEST_CORE_MAIN(TestUrlProductExtractor)
#include "tst_url_product_extractor.moc"
