// The AI side that needs no network: configuration reading, field lists, the page readers, the
// prompt and the reply parsing.
#include "ai/ai_config.h"
#include "ai/ai_field_definition.h"
#include "ai/ai_provider.h"
#include "ai/extraction_result.h"
#include "ai/ollama_provider.h"
#include "clipboard/clipboard_view_model.h"
#include "common/ordered_json.h"
#include "fields/field_schema.h"
#include "test_support.h"

#include <QCborArray>
#include <QJsonArray>
#include <QJsonDocument>

using namespace quiverly;

namespace
{

QJsonObject parse(const char* json)
{
    // Invalid JSON gives an empty object here, not a failure, so a typo in a row shows up as an
    // unexpected config.
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

class TestAIPrompt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QUIVERLY_FAIL_ON_WARNINGS(); }

    void parseJsonResponse_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("expected"); // compact JSON, or empty for a failure
        // Each success row's expected object begins with the member that must come first, which
        // the test reads back to check the order.
        QTest::newRow("plain") << QString::fromUtf8(R"({"name":"Lamp","price":12.5})")
                               << QString::fromUtf8(R"({"name":"Lamp","price":12.5})");
        // Code fences, with or without a language tag, are stripped before the object is read.
        QTest::newRow("json fence") << QStringLiteral("```json\n{\"name\":\"Lamp\"}\n```")
                                    << QString::fromUtf8(R"({"name":"Lamp"})");
        QTest::newRow("bare fence") << QStringLiteral("```\n{\"name\":\"Lamp\"}\n```")
                                    << QString::fromUtf8(R"({"name":"Lamp"})");
        // The object is found inside surrounding prose.
        QTest::newRow("prose around") << QStringLiteral("Here you go: {\"name\":\"Lamp\"} Hope it helps!")
                                      << QString::fromUtf8(R"({"name":"Lamp"})");
        QTest::newRow("member order kept")
            << QString::fromUtf8(R"({"z":1,"a":2})") << QString::fromUtf8(R"({"z":1,"a":2})");
        QTest::newRow("no object") << QStringLiteral("No product here.") << QString();
        // A top-level array is refused like text without any object, because only an object is
        // accepted.
        QTest::newRow("list") << QStringLiteral("[1,2]") << QString();
        QTest::newRow("broken object") << QStringLiteral("{\"name\": }") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void parseJsonResponse()
    {
        QFETCH(QString, reply);
        QFETCH(QString, expected);
        try {
            // Either returns the object or throws AIProviderException. The row's empty `expected`
            // says which outcome must happen.
            const QCborMap map = AIProvider::parseJsonResponse(reply);
            QVERIFY2(!expected.isEmpty(), "should have failed");
            QStringList members;
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                members.append(it.key().toString());
            }
            const QJsonObject want = QJsonDocument::fromJson(expected.toUtf8()).object();
            QCOMPARE(map.toJsonObject(), want);
            // `section` takes the text between the first and second quote, which is the first key:
            // "z" for {"z":1,"a":2}. The map's first member must be that key, since the
            // QJsonObject comparison above ignores order.
            QCOMPARE(members.first(), expected.section(u'"', 1, 1));
        } catch (const AIProviderException& error) {
            QVERIFY2(expected.isEmpty(), qPrintable(error.describe()));
            // A parse failure carries a fixed message and non-empty details, and it does not make
            // the caller try another provider.
            QCOMPARE(error.message(), QStringLiteral("Failed to parse AI response as JSON"));
            QVERIFY(error.details() && !error.details()->isEmpty());
            QVERIFY(!error.shouldFallback());
        }
    }

    void shouldFallbackForError_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("fallback");
        // The message is matched without regard to case.
        QTest::newRow("rate limit any case") << QStringLiteral("RATE LIMIT reached") << true;
        QTest::newRow("quota") << QStringLiteral("insufficient_quota") << true;
        // A timeout counts as passing to the next provider.
        QTest::newRow("timed out") << QStringLiteral("HttpError: POST /v1/messages timed out after 60 s") << true;
        // A status number inside the message text counts too.
        QTest::newRow("529") << QStringLiteral("status 529") << true;
        // A rejected key does not lead to the next provider, since another try would fail the same
        // way.
        QTest::newRow("bad key text") << QStringLiteral("invalid x-api-key") << false;
        QTest::newRow("parse") << QStringLiteral("Failed to parse AI response as JSON") << false;
    }

    void shouldFallbackForStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fallback");
        // 429 and the 5xx codes pass to the next provider. 400, 401 and 404 do not.
        QTest::newRow("429 quota") << 429 << true;
        QTest::newRow("500") << 500 << true;
        QTest::newRow("503") << 503 << true;
        QTest::newRow("529") << 529 << true;
        QTest::newRow("400") << 400 << false;
        QTest::newRow("401") << 401 << false;
        QTest::newRow("404") << 404 << false;
    }

    void shouldFallbackForStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, fallback);
        QCOMPARE(AIProviderException::shouldFallbackForStatus(status), fallback);
    }

    void shouldFallbackForError()
    {
        QFETCH(QString, message);
        QFETCH(bool, fallback);
        QCOMPARE(AIProviderException::shouldFallbackForError(message), fallback);
    }

    void configReading()
    {
        // Provider 3 is disabled, and provider 4 has an explicit null baseUrl.
        const AIConfig config = AIConfig::fromJson(parse(R"({"enabled": true, "providers": [
            {"id": "1", "provider": "OpenAI", "name": "A", "apiKey": "k", "model": "m", "priority": 1},
            {"id": "2", "provider": "nonsense", "name": "B", "apiKey": "k", "model": "m"},
            {"id": "3", "provider": "ollama", "name": "C", "apiKey": "k", "model": "m", "enabled": false},
            {"id": "4", "provider": "gemini", "name": "D", "apiKey": "k", "model": "m", "baseUrl": null}]})"));
        QVERIFY(config.isAvailable());
        // "OpenAI" is capitalised, so it is not recognised and, like "nonsense", is read as
        // claude.
        QCOMPARE(config.providers.at(0).provider, AIProviderType::claude); // capitalised: no kind
        QCOMPARE(config.providers.at(1).provider, AIProviderType::claude);
        const auto enabled = config.enabledProviders();
        // Three of the four providers stay: the disabled one is left out.
        QCOMPARE(enabled.size(), 3);
        QCOMPARE(enabled.at(0).name, QStringLiteral("B"));
        QCOMPARE(enabled.at(1).name, QStringLiteral("D"));
        // B and D, which have no priority, keep their written order, while A with priority 1 comes
        // after them.
        QCOMPARE(enabled.at(2).name, QStringLiteral("A"));
        // A null baseUrl reads as absent.
        QVERIFY(!config.providers.at(3).baseUrl);
        QCOMPARE(
            config.providers.at(3).toString(), QStringLiteral("AIProviderConfig(name: D, provider: gemini, model: m)"));
        // Writing and reading back gives the same JSON, so nothing is lost in the round trip.
        QCOMPARE(AIConfig::fromJson(config.toJson()).toJson(), config.toJson());

        const QJsonValue masked = AIConfig::withoutApiKeys(config.toJson());
        // No "k" key text survives in the masked output.
        QVERIFY(!QJsonDocument(masked.toObject()).toJson().contains("\"k\""));

        // An empty object gives a configuration that is not available, rather than an exception.
        QVERIFY(!AIConfig::fromJson({}).isAvailable());
        const char* withoutModel
            = R"({"enabled": true, "providers": [{"id": "1", "provider": "claude", "name": "A", "apiKey": "k"}]})";
        // A provider without a model, or with a non-text provider kind, makes the whole
        // configuration fail with AppException.
        QVERIFY_THROWS_EXCEPTION(AppException, AIConfig::fromJson(parse(withoutModel)));
        const char* providerNotText
            = R"({"providers": [{"id": "1", "provider": 3, "name": "A", "apiKey": "k", "model": "m"}]})";
        QVERIFY_THROWS_EXCEPTION(AppException, AIConfig::fromJson(parse(providerNotText)));
    }

    void fromBackendFields_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QStringList>("expected"); // name:type:label:required
        // Backend types map as follows: char to string, monetary to number, html to text, boolean
        // to boolean, and the unknown "reference" to string. A missing label falls back to the
        // field name. "required" counts only as a true boolean, so "yes" gives 0.
        QTest::newRow("types and labels")
            << QByteArray(R"([{"name": "name", "type": "char", "label": "Name", "required": true},
                 {"name": "list_price", "type": "monetary", "label": "Sales Price"},
                 {"name": "categ_id", "type": "many2one"}, {"name": "image_1920", "type": "binary"},
                 {"name": "description_sale", "type": "html", "required": "yes"},
                 {"name": "sale_ok", "type": "boolean"}, {"name": "weird", "type": "reference"}])")
            << QStringList{QStringLiteral("name:string:Name:1"), QStringLiteral("list_price:number:Sales Price:0"),
                   QStringLiteral("description_sale:text:description_sale:0"),
                   QStringLiteral("sale_ok:boolean:sale_ok:0"), QStringLiteral("weird:string:weird:0"),
                   QStringLiteral("imageUrls:array:Image URLs:0")};
        // Relation fields are dropped, and so is the binary "image_1920" above. A list of only
        // relations leaves just the appended `imageUrls` entry.
        QTest::newRow("only relations") << QByteArray(
            R"([{"name": "a", "type": "many2one"}, {"name": "b", "type": "one2many"}])")
                                        << QStringList{QStringLiteral("imageUrls:array:Image URLs:0")};
        // When the backend already has `imageUrls`, its own type and label are kept and no default
        // entry is added.
        QTest::newRow("own imageUrls") << QByteArray(R"([{"name": "imageUrls", "type": "char", "label": "Pictures"}])")
                                       << QStringList{QStringLiteral("imageUrls:string:Pictures:0")};
    }

    void fromBackendFields()
    {
        QFETCH(QByteArray, fields);
        QFETCH(QStringList, expected);
        QStringList got;
        for (const AIFieldDefinition& field : AIFieldDefinition::fromBackendFields(
                 FieldSchema::fromBackendFields(QJsonDocument::fromJson(fields).array()))) {
            // One line per field as name:type:label:required, for a single comparison of the whole
            // list.
            got.append(QStringList{
                field.name, field.type, field.label, field.required ? QStringLiteral("1") : QStringLiteral("0")}
                           .join(u':'));
        }
        QCOMPARE(got, expected);
    }

    void pageReaders()
    {
        const QString html = QString::fromUtf8(R"(<html><head>
            <meta content="Second" property="og:title">
            <meta property="og:title" content="First">
            <meta property="og:title" content="Later">
            <meta content="Early" property="og:site_name"><meta content="Late" property="og:site_name">
            <meta property="og:image" content="https://cdn.example/main.jpg">
            <meta name="description" content="  A fine lamp.  ">
            <script type="application/ld+json">{"@graph": [{"@type": "WebPage", "name": "Page"},
                {"@type": ["Thing", "Product"], "name": "Lamp"}]}</script>
            </head><body><h1>Lamp</h1><script>var x = 1;</script><style>p{}</style>
            <img itemprop="image" src="https://cdn.example/zoom.jpg">
            <img src="/img/side.jpg"><img src="//cdn.example/back.jpg"><img src="/spacer.gif">
            <img src="data:image/png;base64,AAAA"><noscript>enable js</noscript><p>  Brass   desk lamp </p></body></html>)");
        // The JSON-LD sits in an @graph, and the expected name shows that the item whose @type
        // list contains "Product" is chosen over the "WebPage" item.
        const PageContent content = PageContent::fromHtml(html, QStringLiteral("https://shop.example/p/1"));
        QCOMPARE(content.jsonLd->value(QStringLiteral("name")).toString(), QStringLiteral("Lamp"));
        const QList<QPair<QString, QString>> og{{QStringLiteral("og:title"), QStringLiteral("Later")},
            {QStringLiteral("og:image"), QStringLiteral("https://cdn.example/main.jpg")},
            {QStringLiteral("og:site_name"), QStringLiteral("Early")}};
        // og:title ends as the last of the tags written property-first, and the content-first
        // "Second" does not change it. og:site_name, written only content-first, keeps the first
        // value, "Early".
        QCOMPARE(*content.ogTags, og);
        QCOMPARE(content.metaDescription, QStringLiteral("A fine lamp."));
        // The og:image comes first, then the itemprop picture, the relative link resolved on the
        // page's host, and the protocol-relative link given https. "spacer.gif" and the data:
        // picture are left out.
        QCOMPARE(content.imageUrls,
            (QStringList{QStringLiteral("https://cdn.example/main.jpg"), QStringLiteral("https://cdn.example/zoom.jpg"),
                QStringLiteral("https://shop.example/img/side.jpg"), QStringLiteral("https://cdn.example/back.jpg")}));
        // Script, style and noscript text is left out, and runs of whitespace collapse to single
        // spaces.
        QCOMPARE(content.pageText, QStringLiteral("Lamp Brass desk lamp"));

        QString many;
        for (int i = 0; i < 14; ++i) {
            many += QStringLiteral("<img src=\"https://cdn.example/%1.jpg\">").arg(i);
        }
        // Fourteen pictures are cut to ten for the AI.
        QCOMPARE(
            PageContent::extractImageUrlsForAI(many, QStringLiteral("https://a.example/"), std::nullopt).size(), 10);
        // JSON-LD that does not parse gives no structured data at all.
        QVERIFY(
            !PageContent::extractJsonLdForAI(QString::fromUtf8(R"(<script type="application/ld+json">{bad</script>)")));
    }

    void promptSectionsAndCuts()
    {
        PageContent bare;
        // 9001 characters are one more than the 9000 the prompt keeps by default, so the expected
        // text ends with 9000 "x" and "... [truncated]".
        bare.pageText = QString(9001, u'x');
        bare.metaDescription = QStringLiteral("Meta");
        const QList<AIFieldDefinition> fields{
            {QStringLiteral("name"), QStringLiteral("string"), QStringLiteral("Product Name"), true},
            {QStringLiteral("price"), QStringLiteral("number"), QStringLiteral("Price"), false}};
        const QString prompt = AIProvider::buildPrompt(QStringLiteral("https://a.example/p"), bare, fields);
        // Each field line reads "- name (type, required): label", and an optional field has no ",
        // required".
        QCOMPARE(prompt,
            QStringLiteral("## Available Fields\n- name (string, required): Product Name\n- price (number): Price\n"
                           "\n## Webpage URL\nhttps://a.example/p\nMeta description: Meta\n"
                           "\n## Page Text Content\n")
                + QString(9000, u'x') + QStringLiteral("... [truncated]\n\nExtract the product data as JSON.\n"));

        PageContent rich;
        rich.pageText = QString(6001, u'y');
        QCborMap product;
        product.insert(QStringLiteral("description"), QString(3000, u'd'));
        rich.jsonLd = product;
        rich.ogTags = QList<QPair<QString, QString>>{{QStringLiteral("og:title"), QString(600, u't')}};
        rich.imageUrls = {QStringLiteral("https://a/1.jpg"), QStringLiteral("https://a/2.jpg")};
        const QString full = AIProvider::buildPrompt(QStringLiteral("u"), rich, fields);
        const QStringList lines = full.split(u'\n');
        QVERIFY(lines.contains(QStringLiteral("## Structured Data (from page metadata)")));
        const QString jsonLd = lines.filter(QStringLiteral("JSON-LD: ")).first();
        // The "JSON-LD: " prefix is 9 characters, the 3000-character description is cut to 2000,
        // and "... [truncated]" adds 15.
        QCOMPARE(jsonLd.size(), 9 + 2000 + 15);
        QVERIFY(jsonLd.endsWith(u"... [truncated]"));
        // The "Open Graph: " prefix is 12 characters, the 600-character title is cut to 500, and
        // the marker adds 15.
        QCOMPARE(lines.filter(QStringLiteral("Open Graph: ")).first().size(), 12 + 500 + 15);
        QVERIFY(lines.contains(QStringLiteral("Images found: https://a/1.jpg, https://a/2.jpg")));
        // 6001 characters are under the default limit, so the page text stays whole.
        QVERIFY(lines.contains(QString(6001, u'y')));
        const QString forOllama
            = AIProvider::buildPrompt(QStringLiteral("u"), rich, fields, OllamaProvider::kMaxOllamaPageTextChars);
        // With the Ollama limit passed in, the same 6001 characters are cut at 6000 and marked.
        QVERIFY(forOllama.contains(QString(6000, u'y') + QStringLiteral("... [truncated]\n")));
    }

    // The JSON-LD line keeps the page's member order, so the cut of a long description falls after
    // the name, price and reference the page wrote first.
    void promptKeepsThePagesKeyOrder()
    {
        // The long description is written last, after the name, offers, sku, brand and image.
        const QString html
            = QStringLiteral("<html><head><script "
                             "type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":\"Product\","
                             "\"name\":\"Solid Oak "
                             "Stool\",\"offers\":{\"@type\":\"Offer\",\"price\":\"1299.00\",\"priceCurrency\":\"EUR\"},"
                             "\"sku\":\"HS-OAK-1\",\"brand\":{\"@type\":\"Brand\",\"name\":\"HomeStools\"},\"image\":["
                             "\"https://a.example/s.jpg\"],"
                             "\"description\":\"")
            + QString(3000, u'd') + QStringLiteral("\"}</script></head><body>x</body></html>");
        const PageContent content = PageContent::fromHtml(html, QStringLiteral("https://a.example/stool"));
        QVERIFY(content.jsonLd);
        const QString prompt = AIProvider::buildPrompt(
            QStringLiteral("https://a.example/stool"), content, AIFieldDefinition::defaultAIFields());
        const QString line = prompt.split(u'\n').filter(QStringLiteral("JSON-LD: ")).first();
        const QString expectedStart = QStringLiteral(
            "JSON-LD: {\"@context\":\"https://schema.org\",\"@type\":\"Product\",\"name\":\"Solid Oak Stool\","
            "\"offers\":{\"@type\":\"Offer\",\"price\":\"1299.00\",\"priceCurrency\":\"EUR\"},\"sku\":\"HS-OAK-1\",");
        // The prefix shows the members in the page's order, with the nested offers object written
        // inline.
        QVERIFY2(line.startsWith(expectedStart), qPrintable(line.left(200)));
        // The cut falls inside the description, so the earlier members survive whole.
        QVERIFY(line.endsWith(u"d... [truncated]"));

        // Scalars are written as the JSON writer writes them: escapes, numbers, literals.
        QCborMap odd;
        // The members are inserted as z, a, m, and the expected line keeps that order rather than
        // sorting them.
        odd.insert(QStringLiteral("z"), QStringLiteral("a \"quoted\" \\ line\nbreak"));
        odd.insert(QStringLiteral("a"), 12.5);
        odd.insert(QStringLiteral("m"), QCborArray{qint64(3), true, QCborValue(QCborValue::Null)});
        PageContent small;
        small.jsonLd = odd;
        const QString expectedLine
            = QStringLiteral("JSON-LD: {\"z\":\"a \\\"quoted\\\" \\\\ line\\nbreak\",\"a\":12.5,\"m\":[3,true,null]}")
            + u'\n';
        // An empty field list still produces the JSON-LD line.
        QVERIFY(AIProvider::buildPrompt(QStringLiteral("u"), small, {}).contains(expectedLine));
    }

    void aiDataToProduct_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("name"); // "!" for a failed conversion
        QTest::addColumn<QString>("price");
        QTest::addColumn<QStringList>("images");
        QTest::newRow("full") << QStringLiteral(
            "{\"name\":\"Lamp\",\"price\":12.5,\"imageUrls\":[\"https://a/1.jpg\"]}")
                              << QStringLiteral("Lamp") << QStringLiteral("12.5")
                              << QStringList{QStringLiteral("https://a/1.jpg")};
        // Null values count as absent, so the price becomes empty and the brand is not kept.
        QTest::newRow("nulls count as absent") << QString::fromUtf8(R"({"name":"Lamp","brand":null,"price":null})")
                                               << QStringLiteral("Lamp") << QString() << QStringList();
        // Without a "name" member, the first text member ("title") becomes the name. The number 3
        // becomes the text "3", and a single picture text becomes a one-element list.
        QTest::newRow("name from the first text")
            << QStringLiteral("{\"price\":3,\"title\":\"Desk lamp\",\"imageUrls\":\"https://a/1.jpg\"}")
            << QStringLiteral("Desk lamp") << QStringLiteral("3") << QStringList{QStringLiteral("https://a/1.jpg")};
        // A brand that is an object, not a text, makes the conversion throw AppException.
        QTest::newRow("brand not a text") << QString::fromUtf8(R"({"name":"Lamp","brand":{"name":"Lumen"}})")
                                          << QStringLiteral("!") << QString() << QStringList();
    }

    void aiDataToProduct()
    {
        QFETCH(QString, data);
        QFETCH(QString, name);
        QFETCH(QString, price);
        QFETCH(QStringList, images);
        ExtractionResult result;
        result.method = ExtractionMethod::ai;
        result.data = parseOrderedJson(data)->toMap();
        std::optional<ExtractedProduct> product;
        try {
            product = ClipboardViewModel::_convertAIResultToProduct(result, QStringLiteral("https://a.example/p"));
        } catch (const AppException&) {
            QCOMPARE(name, QStringLiteral("!"));
            return;
        }
        QVERIFY(product);
        QCOMPARE(product->name.value_or(QString()), name);
        QCOMPARE(product->price.value_or(QString()), price);
        QCOMPARE(product->imageUrls, images);
        QCOMPARE(product->url, QStringLiteral("https://a.example/p"));
        // The whole AI map is kept as the raw data, not only the fields that were read.
        QCOMPARE(product->rawData, *result.data);
    }

    void ruleBasedResult()
    {
        // An absent product gives a result carrying this error text.
        QCOMPARE(ExtractionResult::fromRuleBased(std::nullopt).error, QStringLiteral("No data extracted"));
        ExtractedProduct product;
        product.name = QStringLiteral("Lamp");
        product.price = QStringLiteral("€ 12,50");
        product.url = QStringLiteral("https://a.example/");
        const ExtractionResult result = ExtractionResult::fromRuleBased(product);
        QCOMPARE(result.method, ExtractionMethod::ruleBased);
        // "€ 12,50" comes back as "12.50", without the sign and with a decimal point.
        QCOMPARE(result.data->value(QStringLiteral("price")).toString(), QStringLiteral("12.50"));
        // Only name, price and url are set, so exactly three members are written, and no
        // `imageUrls` member appears for an empty list.
        QCOMPARE(result.data->keys().size(), 3);
        QVERIFY(!result.data->contains(QStringLiteral("imageUrls")));
    }
};

QUIVERLY_TEST_CORE_MAIN(TestAIPrompt)
#include "tst_ai_prompt.moc"
