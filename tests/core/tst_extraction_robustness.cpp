// Hostile pages never crash or hang the extractor. Run it in an ENABLE_ASAN build too.

#include "extraction/url_product_extractor.h"
#include "test_support.h"

#include <QRandomGenerator>

using namespace quiverly;

namespace
{

// A page that feeds every reader, to be cut and mutated.
QByteArray richPage()
{
    // Each reader gets something to find here: Open Graph meta tags, a JSON-LD @graph with escaped
    // slashes, microdata, a breadcrumb, lazy gallery images with data-src and srcset, an attribute
    // table, spec items and a description. Cutting it anywhere leaves one of these half written.
    return QByteArrayLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Chaise</title>"
        "<meta property=\"og:title\" content=\"Chaise Oslo\"><meta property=\"og:image\" content=\"/og.jpg\">"
        "<script type=\"application/ld+json\">{\"@context\":\"https:\\/\\/schema.org\",\"@graph\":[{\"@type\":"
        "\"Product\",\"name\":\"Chaise Oslo\",\"offers\":[{\"price\":\"89.00\",\"priceCurrency\":\"EUR\"}],"
        "\"image\":[{\"url\":\"/a-300x300.jpg\"}],\"brand\":{\"name\":\"Nord\"},\"additionalProperty\":"
        "[{\"name\":\"Bois\",\"value\":\"Chêne\"}]}]}</script></head><body>"
        "<ul class=\"breadcrumb\"><li><a>Accueil</a></li><li><a>Chaises</a></li></ul>"
        "<div itemscope itemtype=\"https://schema.org/Product\"><h1 itemprop=\"name\" class=\"product-title\">"
        "Chaise Oslo</h1><span itemprop=\"price\" content=\"89\">89,00 €</span><img itemprop=\"image\" "
        "src=\"/c.jpg\" srcset=\"/c-400x400.jpg 400w, /c-800x800.jpg 800w\"></div>"
        "<div class=\"product-gallery\"><img data-src=\"/g-1200x1200.jpg\" src=\"/g-300x300.jpg\"></div>"
        "<table class=\"woocommerce-product-attributes\"><tr><th>Hauteur</th><td>80 cm</td></tr></table>"
        "<div class=\"spec-item\"><b>Poids</b><span>4 kg</span></div>"
        "<div class=\"product-description\"><p>Une chaise robuste en chêne massif, assise tressée.</p></div>"
        "</body></html>");
}

// Runs the extractor and accepts any outcome except a crash, a hang or a warning. When a product
// comes back, every image URL must be non-empty. cleanPrice and toString are called and their
// results discarded, so their code also runs on the damaged data.
void extract(const QByteArray& body, const QByteArray& contentType = "text/html",
    const QString& url = QStringLiteral("https://www.amazon.com/dp/x"))
{
    // No product is a valid answer for a hostile page, so only a returned product is checked
    // further.
    const auto product = UrlProductExtractor::extractFromBody(body, contentType, url);
    if (product) {
        for (const QString& image : product->imageUrls) {
            QVERIFY(!image.isEmpty());
        }
        (void)product->cleanPrice();
        (void)product->toString();
    }
}

} // namespace

class TestExtractionRobustness : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest calls init before every test function, so the macro's setting covers each slot below.
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void truncatedPages()
    {
        const QByteArray page = richPage();
        // Takes prefixes of 0, 3, 6 and more bytes, starting with an empty body. The full page is
        // reached only when its size is a multiple of 3, which is why it is checked separately
        // below.
        for (qsizetype length = 0; length <= page.size(); length += 3) {
            extract(page.left(length));
        }
        // The uncut page must still give data, or the loop above would pass even with an extractor
        // that always returns nothing. The result is dereferenced without a check, so a null
        // result fails here.
        QVERIFY(
            UrlProductExtractor::extractFromBody(page, "text/html", QStringLiteral("https://x.example/"))->hasData());
    }

    // Each row repeats open and close depth times around one innermost payload, after the optional
    // lead. An empty close leaves every element unclosed.
    void deeplyNestedPages_data()
    {
        QTest::addColumn<QByteArray>("open");
        QTest::addColumn<QByteArray>("close");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QByteArray>("lead");
        QTest::newRow("divs") << QByteArray("<div class=\"product spec-x\">") << QByteArray("</div>") << 60'000
                              << QByteArray();
        // The divs must still be read as markup after a script whose body contains "<div>" and
        // whose end tag, like the style's, is not in lower case.
        QTest::newRow("divs after a script closed in capitals")
            << QByteArray("<div class=\"product\">") << QByteArray() << 60'000
            << QByteArray("<script>var a = '<div>';</SCRIPT><STYLE>p{}</Style>");
        QTest::newRow("unclosed spans") << QByteArray("<span class=\"price brand\">") << QByteArray() << 60'000
                                        << QByteArray();
        QTest::newRow("tables") << QByteArray("<table class=\"specifications\"><tr><td>")
                                << QByteArray("</td></tr></table>") << 5'000 << QByteArray();
        QTest::newRow("formatting soup") << QByteArray("<b><i><a href=\"/brand/x\">") << QByteArray() << 20'000
                                         << QByteArray();
        QTest::newRow("item scopes") << QByteArray("<div itemscope itemtype=\"Product\" itemprop=\"brand\">")
                                     << QByteArray("</div>") << 30'000 << QByteArray();
        QTest::newRow("json-ld arrays") << QByteArray("[") << QByteArray("]") << 100'000 << QByteArray();
        QTest::newRow("json-ld graphs") << QByteArray("{\"@graph\":[") << QByteArray("]}") << 20'000 << QByteArray();
    }

    void deeplyNestedPages()
    {
        QFETCH(QByteArray, open);
        QFETCH(QByteArray, close);
        QFETCH(int, depth);
        QFETCH(QByteArray, lead);
        QByteArray page;
        // Rows whose opener starts with a bracket or brace build a JSON-LD script with a Product
        // object at the bottom. All other rows build an HTML body with a price and an image at the
        // bottom.
        const bool json = open.startsWith('[') || open.startsWith('{');
        page.append(json ? "<script type=\"application/ld+json\">" : "<html><body><h1>Nested page</h1>");
        page.append(lead);
        // For the "divs" row, the 28-byte opener repeated 60,000 times gives about 1.7 MB of
        // nesting before the payload.
        page.append(open.repeated(depth));
        page.append(json ? "{\"@type\":\"Product\",\"name\":\"x\"}" : "<p>12,50 €</p><img src=\"/deep.jpg\">");
        page.append(close.repeated(depth));
        page.append(json ? "</script>" : "</body></html>");
        extract(page);
    }

    void randomBytes()
    {
        // The fixed seed makes every run feed the same bytes, so a failure can be reproduced.
        QRandomGenerator random(20261216);
        for (int round = 0; round < 200; ++round) {
            // bounded excludes its upper bound, so each buffer holds 1 to 19,999 bytes and is
            // never empty.
            QByteArray bytes(random.bounded(1, 20'000), Qt::Uninitialized);
            for (char& c : bytes) {
                c = char(random.bounded(256));
            }
            // Odd rounds send no charset, and even rounds declare UTF-8 for bytes that are almost
            // never valid UTF-8.
            extract(bytes, round % 2 ? "text/html" : "text/html; charset=utf-8");
        }
    }

    void mutatedPages()
    {
        // Random edits biased towards markup characters reach the tree builder's odd corners.
        static const char kMarkup[] = "<>/\"'=&;#[]{}:,. \n\t\x00\xc3\xa9\xff";
        QRandomGenerator random(42);
        const QByteArray page = richPage();
        const QList<QByteArray> types{"text/html", "text/html; charset=windows-1251", "text/html; charset=bogus",
            "image/png", "text/html; charset=utf-16le"};
        for (int round = 0; round < 400; ++round) {
            QByteArray mutated = page;
            // Each round makes 1 to 39 edits. The loop stops early if removals empty the page,
            // because bounded(0) would be an empty range.
            const int edits = random.bounded(1, 40);
            for (int e = 0; e < edits && !mutated.isEmpty(); ++e) {
                const qsizetype at = random.bounded(mutated.size());
                // One edit in three uses any byte, and the other two use a character from kMarkup.
                const char c = random.bounded(3) == 0 ? char(random.bounded(256))
                                                      : kMarkup[random.bounded(int(sizeof(kMarkup) - 1))];
                // Replaces, inserts or removes. QByteArray::remove truncates at 'at' when fewer
                // than the requested 1 to 19 bytes remain.
                switch (random.bounded(3)) {
                case 0:
                    mutated[at] = c;
                    break;
                case 1:
                    mutated.insert(at, c);
                    break;
                default:
                    mutated.remove(at, random.bounded(1, 20));
                }
            }
            // The content type cycles through the five entries of types. Every third round,
            // starting with round 0, uses the second URL and the rest use the first.
            extract(mutated, types.at(round % types.size()),
                round % 3 ? QStringLiteral("https://shop.example/p") : QStringLiteral("https://www.ebay.fr/itm/1"));
        }
    }

    // 20,000 sibling blocks test size rather than depth. Every image name is distinct, so the
    // exact count below shows that no image was dropped or capped.
    void hugeFlatPage()
    {
        QByteArray page = "<html><body>";
        for (int i = 0; i < 20'000; ++i) {
            page.append("<div class=\"gallery\"><img src=\"/i/p-");
            page.append(QByteArray::number(i));
            page.append("-100x100.jpg\"><span class=\"price\">1</span></div>");
        }
        page.append("</body></html>");
        const auto product
            = UrlProductExtractor::extractFromBody(page, "text/html", QStringLiteral("https://shop.example/"));
        QVERIFY(product);
        QCOMPARE(product->imageUrls.size(), 20'000);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestExtractionRobustness)
#include "tst_extraction_robustness.moc"
