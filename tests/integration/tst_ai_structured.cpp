// The providers' structured modes end to end against the sandbox's emulators: the request each
// adapter sends (field by field), the token figures it reads back, the free prompt once a
// configuration refused the mode, and answers the mode should have prevented.
#include "ai/ai_analysis_service.h"
#include "ai/ai_answer_schema.h"
#include "backoffice_fixture.h"
#include "net/http_error.h"
#include "net/http_request.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>

#include <algorithm>

using namespace quiverly;

namespace
{

// The product name the sandbox's graph-product page carries; the structured and refusal tests
// compare the extracted name with it character for character, accents included.
const QString kGraphName = QStringLiteral("Fauteuil Écume en velours côtelé");

// Keeps every provider request that passes through it.
class RecordingNetwork : public QNetworkAccessManager
{
public:
    // The parsed body of each provider request in send order; a body that is not a JSON object is
    // kept as an empty object. init clears it before every test function, and the refusal test
    // clears it between steps so each count covers one step only.
    QList<QJsonObject> bodies;

protected:
    // peek reads the upload without consuming it, so the base class still sends the whole body
    // afterwards; a request without a body device is recorded as an empty object.
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        // Only paths under /ai/ are kept, so the shop page fetches made by analyze never show up
        // and the list's size equals the number of provider calls.
        if (request.url().path().startsWith(u"/ai/")) {
            bodies.append(QJsonDocument::fromJson(data ? data->peek(data->bytesAvailable()) : QByteArray()).object());
        }
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

// The value at a dotted path ("tools.0.input_schema") of a JSON body; a missing step is undefined.
QJsonValue at(QJsonValue value, const QString& path)
{
    // A step that parses as an integer indexes an array, any other step looks up an object key, so
    // an all-digit object key cannot be reached. For "tools.0.name" the value goes body["tools"],
    // then element 0, then its "name". A missing key or an out-of-range index gives undefined, and
    // every later step keeps it undefined.
    for (const QString& step : path.split(u'.')) {
        bool index = false;
        const int position = step.toInt(&index);
        value = index ? value.toArray().at(position) : value.toObject().value(step);
    }
    return value;
}

// Wrapping the text in brackets lets a bare scalar such as true, 400 or "product" parse as well as
// objects and arrays; text that is not valid JSON yields an empty array, so the result is
// undefined.
QJsonValue json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// A company's fields: a required name, a number, a flag, a list and a field the page says nothing of.
QList<AIFieldDefinition> companyFields()
{
    // The order here is the order the schema's required and propertyOrdering lists and the
    // answer's keys are expected to follow. Only name is required, and weight is the field the
    // test page leaves out.
    return {
        {QStringLiteral("name"), QStringLiteral("string"), QStringLiteral("Product Name"), true},
        {QStringLiteral("list_price"), QStringLiteral("number"), QStringLiteral("Sales Price"), false},
        {QStringLiteral("sale_ok"), QStringLiteral("boolean"), QStringLiteral("Can be Sold"), false},
        {QStringLiteral("imageUrls"), QStringLiteral("array"), QStringLiteral("Image URLs"), false},
        {QStringLiteral("weight"), QStringLiteral("number"), QStringLiteral("Weight"), false},
    };
}

// The JSON Schema of companyFields() in the strict dialect (OpenAI, Mistral, Anthropic, Ollama).
const char* const kStrictSchema = R"({"type":"object","additionalProperties":false,
    "required":["name","list_price","sale_ok","imageUrls","weight"],
    "properties":{"name":{"type":"string","description":"Product Name"},
        "list_price":{"type":["number","null"],"description":"Sales Price"},
        "sale_ok":{"type":["boolean","null"],"description":"Can be Sold"},
        "imageUrls":{"type":["array","null"],"description":"Image URLs","items":{"type":"string"}},
        "weight":{"type":["number","null"],"description":"Weight"}}})";

} // namespace

// One fixture server and one recording network serve every test function; init resets the
// services, the remembered refusals and the recorded bodies before each of them.
class TestAIStructured : public QObject
{
    Q_OBJECT

private:
    test::BackofficeFixture m_fixture;
    // Providers and the analysis service get the raw pointer, so none of them may outlive this
    // test object.
    std::shared_ptr<RecordingNetwork> m_network = std::make_shared<RecordingNetwork>();

    // The default path is the product page whose name is kGraphName; other paths name other
    // sandbox shop pages.
    QString page(const char* path = "graph-product") const
    {
        return m_fixture.server.baseUrl() + QStringLiteral("/shop/") + QLatin1String(path);
    }

    // Builds a provider through the same JSON configuration the application reads: id, provider
    // and name are all the kind, and baseUrl points at that kind's emulator under /ai/<kind>. The
    // tests pass other keys ("fenced", "malformed") or the model "legacy-1" to get other emulator
    // answers.
    std::unique_ptr<AIProvider> provider(const QString& kind, const QString& key, const QString& model = {}) const
    {
        // Gemini gets a Gemini model name and every other kind gets model-1, unless the caller
        // passes a model.
        const QString defaultModel = kind == u"gemini" ? QStringLiteral("gemini-2.0-flash") : QStringLiteral("model-1");
        return AIAnalysisService::makeProvider(
            AIProviderConfig::fromJson(QJsonObject{{QStringLiteral("id"), kind}, {QStringLiteral("provider"), kind},
                {QStringLiteral("name"), kind}, {QStringLiteral("apiKey"), key},
                {QStringLiteral("model"), model.isEmpty() ? defaultModel : model},
                {QStringLiteral("baseUrl"), QString(m_fixture.server.baseUrl() + QStringLiteral("/ai/") + kind)}}),
            m_network.get(), {});
    }

    // Sends a hand-written body straight to an emulator path, past the adapters, so requests no
    // adapter would build can be tried. The headers of all four authentication styles are set
    // together so whichever emulator is hit accepts it. status is filled on success and on an HTTP
    // error alike, and a body that is not a JSON object comes back empty.
    QJsonObject post(const QString& path, const QJsonObject& body, int& status) const
    {
        QNetworkRequest request{QUrl(m_fixture.server.baseUrl() + path)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer demo-key");
        request.setRawHeader("x-api-key", "demo-key");
        request.setRawHeader("anthropic-version", "2023-06-01");
        request.setRawHeader("x-goog-api-key", "demo-key");
        // An error status arrives as a thrown HttpError, so the rejected requests of
        // malformedModeGetsTheProvidersError land in the catch, where the emulator's raw error
        // body is parsed for inspection.
        try {
            const HttpResponse response = test::runTask(
                sendHttpRequest(m_network.get(), request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact)));
            status = response.status;
            return QJsonDocument::fromJson(response.body).object();
        } catch (const HttpError& error) {
            status = error.status();
            return QJsonDocument::fromJson(error.rawBody()).object();
        }
    }

private Q_SLOTS:
    // Runs before every row of every test function.
    void init()
    {
        QUIVERLY_FAIL_ON_WARNINGS();
        test::resetServices();
        // Refusals are remembered outside any one provider object (the refusal test sees them
        // cleared through a static call), so without this a refusal from one row would change the
        // requests of later rows.
        AIProvider::forgetStructuredModeRefusals();
        m_network->bodies.clear();
    }

    // Each provider's structured parameter, as its reference gives it, and what comes back.
    void requestShape_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("paths"); // "path=JSON": the value at each path of the body
        // Every strict-dialect row compares against this one text, so OpenAI, Mistral, Claude and
        // Ollama must all produce exactly the same schema from companyFields().
        const QString schema = QString::fromUtf8(kStrictSchema);
        QTest::newRow("openai") << QStringLiteral("openai")
                                << QStringList{QStringLiteral("response_format.type=\"json_schema\""),
                                       QStringLiteral("response_format.json_schema.name=\"product\""),
                                       QStringLiteral("response_format.json_schema.strict=true"),
                                       QStringLiteral("response_format.json_schema.schema=") + schema,
                                       QStringLiteral("max_tokens=4096")};
        QTest::newRow("mistral") << QStringLiteral("mistral")
                                 << QStringList{QStringLiteral("response_format.type=\"json_schema\""),
                                        QStringLiteral("response_format.json_schema.name=\"product\""),
                                        QStringLiteral("response_format.json_schema.strict=true"),
                                        QStringLiteral("response_format.json_schema.schema=") + schema};
        // Claude carries the schema as a single tool's input_schema and forces that tool by name
        // through tool_choice.
        QTest::newRow("claude") << QStringLiteral("claude")
                                << QStringList{QStringLiteral("tools.0.name=\"product\""),
                                       QStringLiteral("tools.0.input_schema=") + schema,
                                       QStringLiteral("tool_choice={\"type\":\"tool\",\"name\":\"product\"}"),
                                       QStringLiteral("max_tokens=4096")};
        // Gemini uses its own dialect: upper-case type names, nullable instead of a null type, no
        // additionalProperties, and a propertyOrdering that repeats the field order.
        QTest::newRow("gemini") << QStringLiteral("gemini")
                                << QStringList{QStringLiteral("generationConfig.responseMimeType=\"application/json\""),
                                       QStringLiteral("generationConfig.maxOutputTokens=4096"),
                                       QStringLiteral(R"(generationConfig.responseSchema={"type":"OBJECT",
                       "required":["name","list_price","sale_ok","imageUrls","weight"],
                       "propertyOrdering":["name","list_price","sale_ok","imageUrls","weight"],
                       "properties":{"name":{"type":"STRING","description":"Product Name"},
                           "list_price":{"type":"NUMBER","nullable":true,"description":"Sales Price"},
                           "sale_ok":{"type":"BOOLEAN","nullable":true,"description":"Can be Sold"},
                           "imageUrls":{"type":"ARRAY","nullable":true,"description":"Image URLs",
                               "items":{"type":"STRING"}},
                           "weight":{"type":"NUMBER","nullable":true,"description":"Weight"}}})")};
        // Ollama takes the schema itself as format, and the request must not ask for streaming.
        QTest::newRow("ollama") << QStringLiteral("ollama")
                                << QStringList{QStringLiteral("format=") + schema, QStringLiteral("stream=false")};
    }

    void requestShape()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, paths);
        const AIExtractionResult result
            = test::runTask(provider(kind, QStringLiteral("demo-key"))->analyze(page(), companyFields()));
        // Exactly one provider request: the structured request was accepted, with no retry or
        // free-prompt fallback.
        QCOMPARE(m_network->bodies.size(), 1);
        const QJsonObject body = m_network->bodies.first();
        for (const QString& expected : std::as_const(paths)) {
            // Splitting at the first '=' leaves any later '=' inside the JSON value.
            const qsizetype equals = expected.indexOf(u'=');
            const QString path = expected.left(equals);
            const QJsonValue value = json(expected.mid(equals + 1).toUtf8().constData());
            // Guards against a typo in the row data: an unparseable expected value would be
            // undefined and would match a missing path.
            QVERIFY2(!value.isUndefined(), qPrintable(expected));
            // QJsonValue equality is deep and ignores object key order. The failure message wraps
            // the actual value in an array because QJsonDocument cannot serialize a bare scalar.
            QVERIFY2(at(body, path) == value,
                qPrintable(QString(path + QStringLiteral(": ")
                    + QString::fromUtf8(QJsonDocument(QJsonArray{at(body, path)}).toJson(QJsonDocument::Compact)))));
        }
        // The field list left the prompt for the schema.
        const QString sent = QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
        // The absent field section together with the present URL section shows only the field list
        // was dropped, not the whole prompt.
        QVERIFY(!sent.contains(QStringLiteral("## Available Fields")));
        QVERIFY(sent.contains(QStringLiteral("## Webpage URL")));

        // The answer in the schema's order; what the page does not say (the weight) is left out.
        QCOMPARE(result.data.value(QStringLiteral("name")).toString(), kGraphName);
        QCOMPARE(result.data.value(QStringLiteral("list_price")).toDouble(), 449.0);
        // The first key being name shows the answer was reordered to the field order rather than
        // left in the order the model sent it.
        QCOMPARE(result.data.keys().first().toString(), QStringLiteral("name"));
        // The page gives no weight, and a null member is dropped rather than stored, as
        // schemaOfOddFields checks directly.
        QVERIFY(!result.data.contains(QStringLiteral("weight")));
        QVERIFY(result.data.value(QStringLiteral("imageUrls")).isArray());
    }

    // The figures each provider reports in its own fields, read into the result. The emulators
    // count one token per four characters of the whole request.
    void usage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("key");
        // Each provider runs twice, once with the normal key and once with "fenced", and both
        // answers must yield the same accounting.
        for (const char* kind : {"claude", "openai", "gemini", "mistral", "ollama"}) {
            QTest::newRow(kind) << QString::fromLatin1(kind) << QStringLiteral("demo-key");
            QTest::newRow(qPrintable(QStringLiteral("%1 fenced").arg(QLatin1String(kind))))
                << QString::fromLatin1(kind) << QStringLiteral("fenced");
        }
    }

    void usage()
    {
        QFETCH(QString, kind);
        QFETCH(QString, key);
        const AIExtractionResult result
            = test::runTask(provider(kind, key)->analyze(page(), AIFieldDefinition::defaultAIFields()));
        // usage is optional in the result, but every provider here must report it.
        QVERIFY(result.usage);
        // The compact form of the last recorded body is what the emulator measures; integer
        // division drops the remainder, so a 2,003-byte body gives 500 input tokens.
        const qint64 sent = QJsonDocument(m_network->bodies.last()).toJson(QJsonDocument::Compact).size();
        QCOMPARE(result.usage->inputTokens, sent / 4);
        QVERIFY(result.usage->outputTokens > 0);

        // The same figures in the analysis result and its JSON (as quiverly-extract prints it).
        AIAnalysisService service(
            AIConfig::fromJson(QJsonObject{{QStringLiteral("enabled"), true},
                {QStringLiteral("providers"),
                    QJsonArray{QJsonObject{{QStringLiteral("id"), kind}, {QStringLiteral("provider"), kind},
                        {QStringLiteral("name"), kind}, {QStringLiteral("apiKey"), key},
                        {QStringLiteral("model"),
                            kind == u"gemini" ? QStringLiteral("gemini-2.0-flash") : QStringLiteral("model-1")},
                        {QStringLiteral("baseUrl"),
                            QString(m_fixture.server.baseUrl() + QStringLiteral("/ai/") + kind)}}}}}),
            nullptr, m_network.get());
        service.setCheckAgainstPage(false);
        const ExtractionResult analysis = test::runTask(service.analyzeUrl(page()));
        // Method ai shows the answer came from the provider and not from another extraction path.
        QCOMPARE(analysis.method, ExtractionMethod::ai);
        // Compared with the separate direct call above, so the service's request must produce the
        // same counts as the provider's own.
        QCOMPARE(analysis.usage, result.usage);
        const QJsonObject usage = analysis.toJson().value(u"usage").toObject();
        QCOMPARE(usage.value(u"inputTokens").toInteger(), result.usage->inputTokens);
        QCOMPARE(usage.value(u"outputTokens").toInteger(), result.usage->outputTokens);
    }

    // A model without the mode refuses it in its provider's words: the free prompt follows at once,
    // and the configuration is asked so for the rest of the session, other configurations not.
    void refusalFallsBackToTheFreePrompt_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"claude", "openai", "gemini", "mistral", "ollama"}) {
            QTest::newRow(kind) << QString::fromLatin1(kind);
        }
    }

    void refusalFallsBackToTheFreePrompt()
    {
        QFETCH(QString, kind);
        // The emulators refuse the structured mode for this model name; the default model of the
        // same kind accepts it.
        const auto legacy = provider(kind, QStringLiteral("demo-key"), QStringLiteral("legacy-1"));
        // The top-level members that mark structured mode for the non-Gemini providers; Gemini's
        // marker is nested in generationConfig, so the lambda checks it separately.
        static const QStringList kModeKeys = {QStringLiteral("response_format"), QStringLiteral("tools"),
            QStringLiteral("tool_choice"), QStringLiteral("format")};
        const auto structured = [](const QJsonObject& body) {
            return std::any_of(kModeKeys.begin(), kModeKeys.end(), [&body](const QString& key) {
                return body.contains(key);
            }) || body.value(u"generationConfig").toObject().contains(u"responseSchema");
        };
        // Serializing the whole body lets the text search find the prompt whichever member carries
        // it in a given provider's request.
        const auto prompt = [](const QJsonObject& body) {
            return QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact));
        };

        test::LogCapture capture;
        const AIExtractionResult first = test::runTask(legacy->analyze(page(), AIFieldDefinition::defaultAIFields()));
        QCOMPARE(first.data.value(QStringLiteral("name")).toString(), kGraphName);
        QVERIFY(first.usage);
        // One analyze call makes both requests: the structured one that is refused and the free
        // retry. The call still returns the name and usage, so the refusal never reaches the
        // caller as an error.
        QCOMPARE(m_network->bodies.size(), 2);
        QVERIFY(structured(m_network->bodies.at(0)));
        QVERIFY(!structured(m_network->bodies.at(1)));
        QVERIFY(prompt(m_network->bodies.at(1)).contains(QStringLiteral("## Available Fields")));
        // The refusal is recorded at once, during the call that met it.
        QVERIFY(legacy->structuredModeRefused());
        QVERIFY(capture.contains(QStringLiteral("refused the structured mode")));

        // Remembered: one free request.
        m_network->bodies.clear();
        // The second call sends only the free request, with no structured attempt first.
        test::runTask(legacy->analyze(page(), AIFieldDefinition::defaultAIFields()));
        QCOMPARE(m_network->bodies.size(), 1);
        QVERIFY(!structured(m_network->bodies.at(0)));

        // Another model of the same provider keeps its mode.
        m_network->bodies.clear();
        // This provider differs from the legacy one only in its model, so the remembered refusal
        // must depend on the model and not just the provider kind.
        test::runTask(
            provider(kind, QStringLiteral("demo-key"))->analyze(page(), AIFieldDefinition::defaultAIFields()));
        QCOMPARE(m_network->bodies.size(), 1);
        QVERIFY(structured(m_network->bodies.at(0)));

        // A new session tries the mode again.
        AIProvider::forgetStructuredModeRefusals();
        QVERIFY(!legacy->structuredModeRefused());
    }

    // An answer cut by the output limit: a clear error (no fallback to the next provider, as for
    // any answer without an object), or for Claude a tool call without input, read as no data.
    void malformedStructuredAnswer_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"claude", "openai", "gemini", "mistral", "ollama"}) {
            QTest::newRow(kind) << QString::fromLatin1(kind);
        }
    }

    void malformedStructuredAnswer()
    {
        QFETCH(QString, kind);
        // The "malformed" key makes the emulator return an answer cut by the output limit.
        const auto broken = provider(kind, QStringLiteral("malformed"));
        // Claude's cut answer is a tool call without input: it gives empty data with usage and no
        // exception. The row returns before the refusal check below.
        if (kind == u"claude") {
            const AIExtractionResult result
                = test::runTask(broken->analyze(page(), AIFieldDefinition::defaultAIFields()));
            QVERIFY(result.data.isEmpty());
            QVERIFY(result.usage);
            return;
        }
        // Every other provider must throw; reaching the QFAIL means the cut text was accepted as
        // data.
        try {
            test::runTask(broken->analyze(page(), AIFieldDefinition::defaultAIFields()));
            QFAIL("a cut answer was accepted");
        } catch (const AIProviderException& error) {
            QCOMPARE(error.message(), QStringLiteral("Failed to parse AI response as JSON"));
            QVERIFY2(
                error.details().value_or(QString()).startsWith(u"structured answer: "), qPrintable(error.describe()));
            // shouldFallback is false, so the service will not try the next provider for this
            // error.
            QVERIFY(!error.shouldFallback());
        }
        // Not a refusal: the mode stays.
        QVERIFY(!broken->structuredModeRefused());
    }

    // The emulators check the structured parameters as the services do, with their error bodies.
    void malformedModeGetsTheProvidersError_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("where"); // path in the error body
        QTest::addColumn<QString>("expected"); // its JSON value
        // The shared chat prefix ends with a comma so each row only appends its response_format
        // member.
        const QString chat = QStringLiteral(R"("model":"m","messages":[{"role":"user","content":"x"}],)");
        const QString openai = QStringLiteral("/ai/openai/v1/chat/completions");
        QTest::newRow("openai: no json_schema")
            << openai << chat + QStringLiteral(R"("response_format":{"type":"json_schema"})") << 400
            << QStringLiteral("error.param") << QStringLiteral(R"("response_format.json_schema")");
        QTest::newRow("openai: unknown type")
            << openai << chat + QStringLiteral(R"("response_format":{"type":"xml"})") << 400
            << QStringLiteral("error.code") << QStringLiteral(R"("invalid_value")");
        // A strict schema that does not set additionalProperties to false is rejected, with the
        // message naming the response_format by its name 'p'.
        QTest::newRow("openai: strict schema left open")
            << openai
            << chat + QStringLiteral(R"("response_format":{"type":"json_schema","json_schema":{"name":"p","strict":true,
                    "schema":{"type":"object","properties":{"a":{"type":"string"}},"required":["a"]}}})")
            << 400 << QStringLiteral("error.message")
            << QStringLiteral(R"("Invalid schema for response_format 'p': In context=(), 'additionalProperties' is )"
                              R"(required to be supplied and to be false.")");
        // additionalProperties is false here, but property a is missing from required, which
        // strict mode also rejects.
        QTest::newRow("openai: strict schema with an optional property")
            << openai
            << chat + QStringLiteral(R"("response_format":{"type":"json_schema","json_schema":{"name":"p","strict":true,
                    "schema":{"type":"object","additionalProperties":false,"properties":{"a":{"type":"string"}},
                    "required":[]}}})")
            << 400 << QStringLiteral("error.type") << QStringLiteral(R"("invalid_request_error")");
        // Mistral answers 422 and points at the missing name through a location list.
        QTest::newRow("mistral: schema without a name")
            << QStringLiteral("/ai/mistral/v1/chat/completions")
            << chat + QStringLiteral(R"("response_format":{"type":"json_schema","json_schema":{"schema":{}}})") << 422
            << QStringLiteral("message.detail.0.loc")
            << QStringLiteral(R"(["body","response_format","json_schema","name"])");
        // Claude's rows share a base that already has a model, max_tokens and one user message, so
        // only the tool members vary.
        const QString messages
            = QStringLiteral(R"("model":"m","max_tokens":10,"messages":[{"role":"user","content":"x"}],)");
        QTest::newRow("claude: forced tool not among the tools")
            << QStringLiteral("/ai/claude/v1/messages")
            << messages + QStringLiteral(R"("tools":[{"name":"a","input_schema":{"type":"object"}}],
                    "tool_choice":{"type":"tool","name":"b"})")
            << 400 << QStringLiteral("error.type") << QStringLiteral(R"("invalid_request_error")");
        QTest::newRow("claude: tool without input_schema")
            << QStringLiteral("/ai/claude/v1/messages")
            << messages + QStringLiteral(R"("tools":[{"name":"a"}],"tool_choice":{"type":"tool","name":"a"})") << 400
            << QStringLiteral("error.message") << QStringLiteral(R"("tools.0.input_schema: Field required")");
        // A responseSchema combined with a text/plain answer type is rejected even though the
        // schema itself is well formed.
        QTest::newRow("gemini: schema with a text answer")
            << QStringLiteral("/ai/gemini/v1beta/models/g:generateContent")
            << QStringLiteral(R"("contents":[{"parts":[{"text":"x"}]}],"generationConfig":{
                    "responseMimeType":"text/plain","responseSchema":{"type":"OBJECT","properties":{"a":{"type":"STRING"}}}})")
            << 400 << QStringLiteral("error.status") << QStringLiteral(R"("INVALID_ARGUMENT")");
        // The expected text 400 parses as a number, so error.code must be numeric, not a string.
        QTest::newRow("gemini: array without items")
            << QStringLiteral("/ai/gemini/v1beta/models/g:generateContent")
            << QStringLiteral(R"("contents":[{"parts":[{"text":"x"}]}],"generationConfig":{
                    "responseMimeType":"application/json","responseSchema":{"type":"OBJECT",
                    "properties":{"a":{"type":"ARRAY"}}}})")
            << 400 << QStringLiteral("error.code") << QStringLiteral("400");
        QTest::newRow("ollama: unknown format")
            << QStringLiteral("/ai/ollama/api/generate")
            << QStringLiteral(R"("model":"m","prompt":"x","stream":false,"format":"yaml")") << 400
            << QStringLiteral("error") << QStringLiteral(R"("invalid format: expected \"json\" or a JSON schema")");
    }

    void malformedModeGetsTheProvidersError()
    {
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, where);
        QFETCH(QString, expected);
        // The row's members are wrapped in braces here; the isEmpty check catches a typo that
        // would otherwise post an empty object.
        const QJsonObject request = QJsonDocument::fromJson((u'{' + body + u'}').toUtf8()).object();
        QVERIFY(!request.isEmpty());
        int answered = 0;
        const QJsonObject error = post(path, request, answered);
        QCOMPARE(answered, status);
        // json() parses the expected text, so strings must carry their quotes in the row data.
        QCOMPARE(at(error, where), json(expected.toUtf8().constData()));
    }

    // Where the mode is used the schema carries the field list: the prompt loses that section and
    // nothing else, so it never grows.
    void promptWithoutTheFieldList()
    {
        PageContent content;
        content.pageText = QStringLiteral("A brass desk lamp.");
        content.metaDescription = QStringLiteral("Lamp");
        const QString url = QStringLiteral("https://shop.example/lamp");
        const QList<AIFieldDefinition> fields = AIFieldDefinition::defaultAIFields();
        // The default arguments keep the field list.
        const QString free = AIProvider::buildPrompt(url, content, fields);
        // The fifth argument false leaves the field section out; the page text limit is passed
        // explicitly only so that argument can be reached.
        const QString structured = AIProvider::buildPrompt(url, content, fields, AIProvider::kMaxPageTextChars, false);
        // The free prompt opens with the field section, which is why the structured prompt can be
        // a suffix of it.
        QVERIFY(free.startsWith(QStringLiteral("## Available Fields\n")));
        const qsizetype section = free.indexOf(QStringLiteral("## Webpage URL"));
        // The structured prompt must equal the free prompt from the URL section onward, so the
        // field section is the only thing removed.
        QCOMPARE(structured, free.mid(section));
        QVERIFY(structured.size() < free.size());
    }

    // The schema of odd field lists: repeated and empty names once / not at all, unknown types as
    // strings; and the answer's null members left out.
    void schemaOfOddFields()
    {
        // The second "name" repeats the first with another type and description; the empty name
        // and the unknown type "html" test how odd entries are handled.
        const QList<AIFieldDefinition> fields = {
            {QStringLiteral("name"), QStringLiteral("string"), QStringLiteral("Name"), true},
            {QStringLiteral("name"), QStringLiteral("number"), QStringLiteral("Again"), false},
            {QString(), QStringLiteral("string"), QStringLiteral("Nameless"), false},
            {QStringLiteral("notes"), QStringLiteral("html"), QString(), false},
        };
        // The first "name" wins, with its type and description, and the nameless entry vanishes.
        // notes becomes a nullable string with no description member, and it is listed in required
        // although its field is optional, because the strict dialect lists every property as
        // required and uses null for optional ones.
        QCOMPARE(AIAnswerSchema::jsonSchema(fields),
            json(R"({"type":"object","additionalProperties":false,"required":["name","notes"],
                "properties":{"name":{"type":"string","description":"Name"},"notes":{"type":["string","null"]}}})")
                .toObject());
        // Gemini's propertyOrdering keeps the same two names, in field order, after the same
        // merging.
        QCOMPARE(AIAnswerSchema::geminiSchema(fields).value(u"propertyOrdering").toArray(),
            (QJsonArray{QStringLiteral("name"), QStringLiteral("notes")}));
        // Inserted as extra, notes, name, so the result's order can only come from ordered().
        QCborMap answer;
        answer.insert(QStringLiteral("extra"), 1);
        answer.insert(QStringLiteral("notes"), QCborValue(QCborValue::Null));
        answer.insert(QStringLiteral("name"), QStringLiteral("Lamp"));
        const QCborMap ordered = AIAnswerSchema::ordered(answer, fields);
        // Field names come first in field order, the null notes is dropped, and the unknown extra
        // key is kept after them.
        QCOMPARE(ordered.keys(), (QList<QCborValue>{QStringLiteral("name"), QStringLiteral("extra")}));
    }
};

QUIVERLY_TEST_CORE_MAIN(TestAIStructured)
#include "tst_ai_structured.moc"
