// JSON-LD blocks written with the faults browsers forgive are read as the shop meant them; faults
// the reader does not mend leave the block unread; the mending stays bounded.

#include "extraction/json_ld_repair.h"
#include "extraction/url_product_extractor.h"
#include "test_support.h"

#include <QCborMap>
#include <QElapsedTimer>
#include <QJsonDocument>

using namespace quiverly;
using namespace Qt::StringLiterals;

namespace
{

// Wraps a block in the smallest page the extractor reads: a head script of type
// application/ld+json holding the block, and a body whose only text is a plain paragraph, so any
// product found must come from the block.
QString page(const QString& block)
{
    return u"<html><head><script type=\"application/ld+json\">"_s + block
        + u"</script></head><body><p>Lamp</p></body></html>"_s;
}

// A small product block.
const QString kLamp = u"{\"@context\":\"https://schema.org\",\"@type\":\"Product\",\"name\":\"Oslo lamp\","
                      "\"offers\":{\"@type\":\"Offer\",\"price\":\"49.90\",\"priceCurrency\":\"EUR\"}}"_s;

} // namespace

class TestJsonLdRepair : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and every data row, so the warning guard applies to each row
    // on its own.
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    // Each row gives a faulty block and the name and price the reader must still get from it; most
    // rows expect the lamp's own values, and two expect a changed name.
    void faultyBlocksAreRead_data()
    {
        QTest::addColumn<QString>("block");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("price");
        const QString lamp = u"Oslo lamp"_s;
        const QString price = u"49.90"_s;
        QTest::newRow("HTML comment wrapper") << u"<!--\n"_s + kLamp + u"\n-->"_s << lamp << price;
        QTest::newRow("CDATA wrapper") << u"<![CDATA["_s + kLamp + u"]]>"_s << lamp << price;
        QTest::newRow("script comment CDATA wrapper") << u"\n//<![CDATA[\n"_s + kLamp + u"\n//]]>\n"_s << lamp << price;
        QTest::newRow("block comment CDATA wrapper") << u"/*<![CDATA[*/\n"_s + kLamp + u"\n/*]]>*/"_s << lamp << price;
        QTest::newRow("trailing semicolon") << kLamp + u";"_s << lamp << price;
        QTest::newRow("trailing commas")
            << u"{\"@type\":\"Product\",\"name\":\"Oslo lamp\",\"image\":[\"/a.jpg\",\"/b.jpg\",],"
               "\"offers\":{\"price\":\"49.90\",\"priceCurrency\":\"EUR\",},}"_s
            << lamp << price;
        // The raw tab, line break and return are escaped rather than dropped, so the name read
        // back keeps its tab.
        QTest::newRow("raw line break, tab and return in a text")
            << u"{\"@type\":\"Product\",\"name\":\"Oslo\tlamp\",\"description\":\"Oak.\r\nLinen shade.\","
               "\"offers\":{\"price\":\"49.90\"}}"_s
            << u"Oslo\tlamp"_s << price;
        QTest::newRow("other control character in a text")
            << u"{\"@type\":\"Product\",\"name\":\"Oslo lamp\",\"description\":\"Oak\u0001\","
               "\"offers\":{\"price\":\"49.90\"}}"_s
            << lamp << price;
        QTest::newRow("unmatched closing brace") << kLamp + u"}"_s << lamp << price;
        QTest::newRow("unmatched closing bracket inside")
            << u"{\"@type\":\"Product\",\"name\":\"Oslo lamp\",\"image\":[\"/a.jpg\"]],\"offers\":{\"price\":\"49.90\"}}"_s
            << lamp << price;
        // The product is the second of two bare objects, so the reader must take values in a row
        // as a list and look past the first.
        QTest::newRow("objects one after the other")
            << u"{\"@type\":\"Organization\",\"name\":\"Lamp shop\"}\n"_s + kLamp << lamp << price;
        QTest::newRow("objects separated by commas")
            << u"{\"@type\":\"WebSite\",\"name\":\"Lamp shop\"},\n"_s + kLamp + u",\n{\"@type\":\"BreadcrumbList\"}"_s
            << lamp << price;
        // A backslash before an apostrophe is no JSON escape; the expected name shows it is
        // removed and the apostrophe kept.
        QTest::newRow("backslash before an apostrophe")
            << u"{\"@type\":\"Product\",\"name\":\"L\\'atelier lamp\",\"offers\":{\"price\":\"49.90\"}}"_s
            << u"L'atelier lamp"_s << price;
        // The byte order mark at the start and the no-break space after the colon must count as
        // blank space between tokens.
        QTest::newRow("no-break space and byte order mark between tokens")
            << u"\uFEFF{\"@type\":\u00A0\"Product\",\"name\":\"Oslo lamp\",\"offers\":{\"price\":\"49.90\"}}"_s << lamp
            << price;
        // All mendings in one block: comment and CDATA wrappers before and after, a raw line break
        // in a text, trailing commas, a semicolon, a second object and a closing brace with
        // nothing to close.
        QTest::newRow("every fault at once")
            << u"<!--//--><![CDATA[//><!--\n{\"@type\":\"Product\",\"name\":\"Oslo "
               u"lamp\",\n\"description\":\"Oak\nlamp\","
               "\"offers\":{\"price\":\"49.90\",},};\n{\"@type\":\"Organization\"}}\n//--><!]]>"_s
            << lamp << price;
    }

    // Reads each block twice, through the JSON-LD step alone and through the whole page reader on
    // UTF-8 bytes with a page address, and both must give the same name and price.
    void faultyBlocksAreRead()
    {
        QFETCH(QString, block);
        QFETCH(QString, name);
        QFETCH(QString, price);
        const auto product = UrlProductExtractor::_extractJsonLd(page(block));
        QVERIFY(product);
        QCOMPARE(product->name, name);
        QCOMPARE(product->price, price);
        // The whole page reading gets the same.
        const auto read = UrlProductExtractor::extractFromHtml(page(block).toUtf8(), u"https://shop.example/p/1"_s);
        QVERIFY(read);
        QCOMPARE(read->name, name);
        QCOMPARE(read->price, price);
    }

    // Exact texts the mending must give. Blank space is kept where it stood: in "[1,2 , ]" only
    // the comma goes, leaving two spaces; values in a row are wrapped in brackets and a comma put
    // after each, the semicolon turning into one; a leading "]" and the "]" and "}" left over
    // after the object closes are dropped.
    void mendedTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mended");
        QTest::newRow("trailing commas") << u"{\"a\":[1,2 , ],\"b\":{},}"_s << u"{\"a\":[1,2  ],\"b\":{}}"_s;
        QTest::newRow("values in a row") << u"{} {\"a\":1};[2]"_s << u"[{} ,{\"a\":1},[2]]"_s;
        QTest::newRow("control characters") << u"{\"a\":\"x\ny\tz\u0002\"}"_s << u"{\"a\":\"x\\ny\\tz\\u0002\"}"_s;
        QTest::newRow("escapes kept") << u"{\"a\":\"\\\"\\\\\\/\\u00e9\"}"_s << u"{\"a\":\"\\\"\\\\\\/\\u00e9\"}"_s;
        QTest::newRow("closing signs that close nothing") << u"]{\"a\":[1]]}}"_s << u"{\"a\":[1]}"_s;
        QTest::newRow("comments") << u"/* a */{\"a\":1 // b\n}"_s << u"{\"a\":1 \n}"_s;
        QTest::newRow("signs inside texts untouched") << u"{\"a\":\"}],;<!-- //\"}"_s << u"{\"a\":\"}],;<!-- //\"}"_s;
    }

    // Beyond the exact text, Qt's own JSON parser must accept the mended text without error.
    void mendedTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, mended);
        const auto result = repairJsonLd(text);
        QVERIFY(result);
        QCOMPARE(*result, mended);
        QJsonParseError error{};
        (void)QJsonDocument::fromJson(result->toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
    }

    // Blocks the mending must refuse. Words after a valid value refuse the whole block rather than
    // keeping the value, and a "}" closing an array is refused, unlike closing signs that close
    // nothing, which are dropped.
    void unmendableBlocksStayUnread_data()
    {
        QTest::addColumn<QString>("block");
        QTest::newRow("broken") << u"{broken"_s;
        QTest::newRow("unclosed object") << u"{\"@type\":\"Product\",\"name\":\"Oslo lamp\""_s;
        QTest::newRow("unclosed text") << u"{\"@type\":\"Product\",\"name\":\"Oslo lamp}"_s;
        QTest::newRow("bare text") << u"\"Oslo lamp\""_s;
        QTest::newRow("words") << u"Product: Oslo lamp, 49.90 EUR"_s;
        QTest::newRow("words after a value") << kLamp + u" var x = 1;"_s;
        QTest::newRow("unclosed comment") << u"/* "_s + kLamp;
        QTest::newRow("wrong closing sign") << u"{\"@type\":\"Product\",\"image\":[\"/a.jpg\"}"_s;
        QTest::newRow("nothing but wrappers") << u"<!-- <![CDATA[ ]]> -->;"_s;
    }

    // A refused block gives no mended text and no product from the page.
    void unmendableBlocksStayUnread()
    {
        QFETCH(QString, block);
        QVERIFY(!repairJsonLd(block));
        QVERIFY(!UrlProductExtractor::_extractJsonLd(page(block)));
    }

    // The record read into the form keeps the members in the order the shop wrote them.
    void mendedBlockKeepsTheMembersOrder()
    {
        // The block is also wrapped in a comment and has trailing commas, so the order must
        // survive the mending; "name" is written before "@type" so sorted keys would fail the
        // check.
        const auto product = UrlProductExtractor::_extractJsonLd(page(
            u"<!-- {\"name\":\"Oslo lamp\",\"@type\":\"Product\",\"sku\":\"L-1\",\"offers\":{\"price\":1,},} -->"_s));
        QVERIFY(product);
        QCOMPARE(product->rawData.keys(), (QList<QCborValue>{u"name"_s, u"@type"_s, u"sku"_s, u"offers"_s}));
        QCOMPARE(product->sku, u"L-1"_s);
    }

    // Hostile blocks: the mending is one pass, its text at most about twice the block's.
    void mendingIsBounded_data()
    {
        // Each row aims one kind of mending at a block of about two million characters; a row the
        // mending refuses, such as unclosed nesting, passes by being refused.
        QTest::addColumn<QString>("block");
        const qsizetype size = 2'000'000;
        QTest::newRow("control characters") << u"{\"a\":\""_s + QString(size, QChar(0x01)) + u"\"}"_s;
        // A million "{}" pairs: mended, each gets a comma and the whole a pair of brackets, about
        // one and a half times the block.
        QTest::newRow("values in a row") << QString(u"{}"_s).repeated(size / 2);
        QTest::newRow("closing signs") << u"{"_s + QString(size, u']') + u"}"_s;
        QTest::newRow("unclosed nesting") << QString(size, u'[');
        QTest::newRow("commas") << u"["_s + QString(size, u',') + u"]"_s;
        QTest::newRow("comments") << QString(u"/**/"_s).repeated(size / 4) + u"{}"_s;
    }

    void mendingIsBounded()
    {
        QFETCH(QString, block);
        const auto mended = repairJsonLd(block);
        if (mended) {
            // The 16 extra characters cover fixed additions such as the wrapping brackets: "{}{}"
            // of 4 characters becomes "[{},{}]" of 7, within 2 × 4 + 16 = 24.
            QVERIFY(mended->size() <= 2 * block.size() + 16);
        }
        // Through the page reader as well: nothing to read, nothing thrown.
        (void)UrlProductExtractor::_extractJsonLd(page(block));
    }
};

QUIVERLY_TEST_CORE_MAIN(TestJsonLdRepair)
#include "tst_json_ld_repair.moc"
