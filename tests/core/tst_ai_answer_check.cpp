// An AI answer checked against the page it describes: empty fields filled from the page, prices,
// currencies and references that the page's machine-readable data states win, pictures the page
// does not name dropped, and each field's source recorded.
#include "ai/ai_answer_check.h"
#include "common/ordered_json.h"
#include "test_support.h"

#include <QCborArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace quiverly;

namespace
{

const QString kPage = QStringLiteral("https://shop.example/p/oak-stool");

// A product page: JSON-LD with offers, a gallery of two pictures, a visible name and price.
QString page(const QString& jsonLd)
{
    // With an empty `jsonLd` no script block is written, so the page offers only its visible name,
    // its visible price "1.299,00 €" and the two gallery pictures. The second picture's query is
    // escaped as "&amp;" in the HTML, while the expected rows hold it unescaped with "&".
    return QStringLiteral("<html><head><title>Oak stool</title>")
        + (jsonLd.isEmpty()
                ? QString()
                : QStringLiteral("<script type=\"application/ld+json\">") + jsonLd + QStringLiteral("</script>"))
        + QStringLiteral("</head><body><h1 class=\"product-title\">Solid Oak Stool</h1>"
                         "<p class=\"price\">1.299,00 €</p>"
                         "<div class=\"product-gallery\"><img src=\"/img/stool-1024x1024.jpg\">"
                         "<img src=\"https://cdn.example/stool-detail.jpg?v=2&amp;w=800\"></div></body></html>");
}

// The machine-readable data that should win: the price is the text "1299.00" and the brand is an
// object, yet the rows expect the number 1299 and the plain text "Nordwood".
const QString kJsonLd = QStringLiteral(
    "{\"@context\":\"https://schema.org\",\"@type\":\"Product\",\"name\":\"Solid Oak Stool\",\"sku\":\"OAK-ST-3\","
    "\"brand\":{\"@type\":\"Brand\",\"name\":\"Nordwood\"},\"offers\":{\"@type\":\"Offer\",\"price\":\"1299.00\","
    "\"priceCurrency\":\"EUR\"}}");

QCborMap answer(const char* json)
{
    // The optional result is dereferenced unchecked, so each row's AI text must be valid JSON.
    // Ordered parsing keeps the answer's member order.
    return parseOrderedJson(QString::fromUtf8(json))->toMap();
}

QList<AIFieldDefinition> schemaFields()
{
    // A CRM's names in place of the default fields. The CRM row shows "list_price" taking the
    // JSON-LD price and "default_code" taking the sku.
    return {{QStringLiteral("name"), QStringLiteral("string"), QStringLiteral("Product Name"), true},
        {QStringLiteral("list_price"), QStringLiteral("number"), QStringLiteral("Sales Price"), true},
        {QStringLiteral("default_code"), QStringLiteral("string"), QStringLiteral("Internal Reference"), false},
        {QStringLiteral("weight"), QStringLiteral("number"), QStringLiteral("Weight"), false},
        {QStringLiteral("imageUrls"), QStringLiteral("array"), QStringLiteral("Image URLs"), false}};
}

QString sourcesText(const QMap<QString, FieldSource>& sources)
{
    QStringList pairs;
    // QMap walks its keys in sorted order, so the produced text lists fields alphabetically, as
    // every expected `sources` string does.
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        pairs.append(it.key() + u'=' + fieldSourceName(it.value()));
    }
    return pairs.join(u' ');
}

} // namespace

class TestAIAnswerCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Any warning logged during a test function fails it.
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void crossCheck_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QByteArray>("ai");
        QTest::addColumn<bool>("schema");
        QTest::addColumn<QByteArray>("expected"); // the checked data as JSON
        // Fields whose AI value was replaced by the page's. A field that was empty and filled from
        // the page is not listed, as the empty-fields row and the CRM row's "list_price" show.
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("sources");

        const QString imageA = QStringLiteral("https://shop.example/img/stool-1024x1024.jpg");
        // The sku differs only in case ("oak-st-3" against "OAK-ST-3") and the currency is "€"
        // against "EUR". Both are kept as the AI wrote them, with every source "ai" and nothing
        // taken.
        QTest::newRow("AI and page agree")
            << page(kJsonLd)
            << QByteArray("{\"name\":\"Solid Oak Stool\",\"sku\":\"oak-st-3\",\"price\":1299,\"currency\":\"€\","
                          "\"brand\":\"Nordwood\",\"imageUrls\":[\"https://shop.example/img/stool-1024x1024.jpg\"]}")
            << false
            << QByteArray("{\"name\":\"Solid Oak Stool\",\"sku\":\"oak-st-3\",\"price\":1299,\"currency\":\"€\","
                          "\"brand\":\"Nordwood\",\"imageUrls\":[\"https://shop.example/img/stool-1024x1024.jpg\"]}")
            << QStringList() << QStringLiteral("brand=ai currency=ai imageUrls=ai name=ai price=ai sku=ai");
        // The AI's "HS-1", "1.30" and "USD" are overridden by the JSON-LD's "OAK-ST-3", 1299 and
        // "EUR". The missing brand comes from the structured data, while the missing pictures come
        // from the gallery ("pageText"). The agreeing name stays "ai".
        QTest::newRow("AI price against JSON-LD")
            << page(kJsonLd)
            << QByteArray("{\"name\":\"Solid Oak Stool\",\"sku\":\"HS-1\",\"price\":\"1.30\",\"currency\":\"USD\"}")
            << false
            << QByteArray("{\"name\":\"Solid Oak Stool\",\"sku\":\"OAK-ST-3\",\"price\":1299,\"currency\":\"EUR\","
                          "\"brand\":\"Nordwood\",\"imageUrls\":[\"https://shop.example/img/stool-1024x1024.jpg\","
                          "\"https://cdn.example/stool-detail.jpg?v=2&w=800\"]}")
            << QStringList{QStringLiteral("sku"), QStringLiteral("price"), QStringLiteral("currency")}
            << QStringLiteral("brand=structuredData currency=structuredData imageUrls=pageText name=ai "
                              "price=structuredData sku=structuredData");
        // Without JSON-LD, the null name is filled from the visible h1 and the currency "EUR" from
        // the visible "€" price. The empty description and the null sku stay as given, since the
        // page holds nothing for them.
        QTest::newRow("AI empty fields filled from the page")
            << page(QString()) << QByteArray("{\"name\":null,\"description\":\"\",\"price\":1299,\"sku\":null}")
            << false
            << QByteArray("{\"name\":\"Solid Oak Stool\",\"description\":\"\",\"price\":1299,\"sku\":null,"
                          "\"currency\":\"EUR\",\"imageUrls\":[\"https://shop.example/img/stool-1024x1024.jpg\","
                          "\"https://cdn.example/stool-detail.jpg?v=2&w=800\"]}")
            << QStringList() << QStringLiteral("currency=pageText imageUrls=pageText name=pageText price=ai");
        // "other.jpg" is not on the page, and the evil.example address has the right path on the
        // wrong host, so both are dropped. The one surviving AI picture keeps `imageUrls` sourced
        // "ai".
        QTest::newRow("AI picture not in the page")
            << page(kJsonLd)
            << QByteArray("{\"name\":\"Solid Oak Stool\",\"imageUrls\":[\"https://shop.example/img/other.jpg\","
                          "\"https://cdn.example/stool-detail.jpg?v=2&w=800\",\"https://evil.example/img/"
                          "stool-1024x1024.jpg\"]}")
            << false
            << QByteArray(
                   "{\"name\":\"Solid Oak Stool\",\"imageUrls\":[\"https://cdn.example/stool-detail.jpg?v=2&w=800\"],"
                   "\"sku\":\"OAK-ST-3\",\"price\":1299,\"currency\":\"EUR\",\"brand\":\"Nordwood\"}")
            << QStringList()
            << QStringLiteral("brand=structuredData currency=structuredData imageUrls=ai name=ai "
                              "price=structuredData sku=structuredData");
        // When none of the AI's pictures is named on the page, the whole gallery replaces them and
        // the source becomes "pageText". Price and currency come from the visible text, since
        // there is no JSON-LD.
        QTest::newRow("no picture left: the page's")
            << page(QString())
            << QByteArray("{\"name\":\"Solid Oak Stool\",\"imageUrls\":[\"https://shop.example/x.jpg\"]}") << false
            << QByteArray(
                   "{\"name\":\"Solid Oak Stool\",\"imageUrls\":[\"https://shop.example/img/stool-1024x1024.jpg\","
                   "\"https://cdn.example/stool-detail.jpg?v=2&w=800\"],\"price\":1299,\"currency\":\"EUR\"}")
            << QStringList() << QStringLiteral("currency=pageText imageUrls=pageText name=ai price=pageText");
        // The name carrying a shop name and a price is left alone. The null "list_price" is filled
        // with 1299, and "X-1" is replaced by the sku. "weight" has no counterpart on the page,
        // and no currency or brand is added, since this schema names neither.
        QTest::newRow("a CRM's field names")
            << page(kJsonLd)
            << QByteArray(
                   "{\"name\":\"HomeStools Solid Oak Stool 1.299,00 €\",\"list_price\":null,\"default_code\":\"X-1\","
                   "\"weight\":4.5}")
            << true
            << QByteArray("{\"name\":\"HomeStools Solid Oak Stool 1.299,00 €\",\"list_price\":1299,"
                          "\"default_code\":\"OAK-ST-3\",\"weight\":4.5,\"imageUrls\":[\""
                   + imageA.toUtf8() + "\",\"https://cdn.example/stool-detail.jpg?v=2&w=800\"]}")
            << QStringList{QStringLiteral("default_code")}
            << QStringLiteral("default_code=structuredData imageUrls=pageText list_price=structuredData name=ai "
                              "weight=ai");
    }

    void crossCheck()
    {
        QFETCH(QString, html);
        QFETCH(QByteArray, ai);
        QFETCH(bool, schema);
        QFETCH(QByteArray, expected);
        QFETCH(QStringList, taken);
        QFETCH(QString, sources);
        const CheckedAnswer checked = AIAnswerCheck::check(
            answer(ai), schema ? schemaFields() : AIFieldDefinition::defaultAIFields(), html, kPage);
        // QJsonObject keeps its members sorted, so this comparison checks the values but not the
        // member order of the checked data.
        QCOMPARE(QJsonDocument(checked.data.toJsonObject()).toJson(QJsonDocument::Compact),
            QJsonDocument::fromJson(expected).toJson(QJsonDocument::Compact));
        QCOMPARE(checked.takenFromPage, taken);
        QCOMPARE(sourcesText(checked.sources), sources);
    }

    void pageNamesPicture_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("named");
        // A relative link on the page counts for the page's own host only.
        QTest::newRow("relative link on the page's host")
            << QStringLiteral("https://shop.example/img/stool-1024x1024.jpg") << true;
        // The page writes "&amp;" in the query, and the plain "&" address still matches.
        QTest::newRow("whole address, query escaped in the page")
            << QStringLiteral("https://cdn.example/stool-detail.jpg?v=2&w=800") << true;
        QTest::newRow("same path on another host")
            << QStringLiteral("https://evil.example/img/stool-1024x1024.jpg") << false;
        QTest::newRow("invented picture") << QStringLiteral("https://shop.example/img/stool-large.jpg") << false;
        // A prefix of a named picture is not a picture the page names.
        QTest::newRow("the host alone") << QStringLiteral("https://shop.example/") << false;
    }

    void pageNamesPicture()
    {
        QFETCH(QString, address);
        QFETCH(bool, named);
        // The page without JSON-LD is used, so only the gallery's img tags can name a picture.
        QCOMPARE(AIAnswerCheck::pageNamesPicture(address, page(QString()), kPage), named);
    }
};

QUIVERLY_TEST_CORE_MAIN(TestAIAnswerCheck)
#include "tst_ai_answer_check.moc"
