// The AI adapters, the analysis service and the configuration loading against the sandbox's
// back-office and provider emulators, over loopback.
#include "ai/ai_analysis_service.h"
#include "ai/ai_service_registration.h"
#include "ai/claude_provider.h"
#include "backoffice_fixture.h"
#include "extraction/url_product_extractor.h"
#include "net/http_error.h"
#include "net/http_request.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>

using namespace quiverly;

namespace
{

// Product name reported for the graph-product page both by the provider emulators and by the
// rule-based extractor. The tests compare both extraction paths against it.
const QString kGraphName = QStringLiteral("Fauteuil Écume en velours côtelé");
// Keys the emulators do not know: every provider answers with its authentication error.
const QString kSecretKey = QStringLiteral("sk-live-7f3a9c21e8b44d0c9a6e5b1d2c3f4a5b");

// Counts the product page downloads that pass through it and keeps the last provider request.
class CountingNetwork : public QNetworkAccessManager
{
public:
    // Counts requests whose path starts with /shop/. fallbackChain uses it to show the page is
    // downloaded once per analysis, and init sets it back to zero.
    int pageRequests = 0;
    // Overwritten by every request under /ai/, so after one analyze call it holds that call's
    // provider request.
    QNetworkRequest lastProviderRequest;
    QByteArray lastProviderBody;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        if (request.url().path().startsWith(u"/shop/")) {
            ++pageRequests;
        }
        if (request.url().path().startsWith(u"/ai/")) {
            lastProviderRequest = request;
            // peek reads the body without consuming it, so the request still sends its data. A
            // request without a body device records an empty body.
            lastProviderBody = data ? data->peek(data->bytesAvailable()) : QByteArray();
        }
        // Every request is forwarded unchanged, so the counting never alters what is sent.
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

// The value at a dotted path ("messages.1.content") of a JSON body.
QJsonValue at(QJsonValue value, const QString& path)
{
    // A step that parses as an integer indexes an array, and any other step is an object key.
    // Example: "messages.1.content" takes member messages, then element 1, then member content. A
    // step that does not fit the value's type yields an undefined value rather than failing.
    for (const QString& step : path.split(u'.')) {
        bool index = false;
        const int position = step.toInt(&index);
        value = index ? value.toArray().at(position) : value.toObject().value(step);
    }
    return value;
}

// One expected provider error: the message and details the adapter reads, and whether the error
// lets the service move on to the next provider.
struct ExpectedFailure {
    QString message;
    QString details;
    bool fallback;
};

// The error each emulator sends for the rate-limit, authentication and overload keys, as the
// adapter reads it.
QHash<QString, QList<ExpectedFailure>> expectedFailures()
{
    // The Ollama rows differ only in the status inside details, and all three allow fallback.
    const auto ollama = [](int status) {
        return ExpectedFailure{
            QStringLiteral("Ollama request failed"), QStringLiteral("HTTP %1. Is Ollama running?").arg(status), true};
    };
    // Each list is ordered rate limit, authentication, overload, which adapters_data matches by
    // index 0, 1, 2. For every kind except ollama, the authentication entry at index 1 is the one
    // with fallback false.
    return {
        {QStringLiteral("claude"),
            {{QStringLiteral(
                  "This request would exceed the rate limit for your organization of 50 requests per minute."),
                 QStringLiteral("HTTP 429"), true},
                {QStringLiteral("invalid x-api-key"), QStringLiteral("HTTP 401"), false},
                {QStringLiteral("Overloaded"), QStringLiteral("HTTP 529"), true}}},
        {QStringLiteral("openai"),
            {{QStringLiteral("Rate limit reached for requests. Please try again in 20s."), QStringLiteral("HTTP 429"),
                 true},
                {QStringLiteral("Incorrect API key provided. You can find your API key at "
                                "https://platform.openai.com/account/api-keys."),
                    QStringLiteral("HTTP 401"), false},
                {QStringLiteral("The engine is currently overloaded, please try again later."),
                    QStringLiteral("HTTP 503"), true}}},
        {QStringLiteral("gemini"),
            {{QStringLiteral("Resource has been exhausted (e.g. check quota)."), QStringLiteral("HTTP 429"), true},
                {QStringLiteral("API key not valid. Please pass a valid API key."), QStringLiteral("HTTP 400"), false},
                {QStringLiteral("The model is overloaded. Please try again later."), QStringLiteral("HTTP 503"),
                    true}}},
        {QStringLiteral("mistral"),
            {{QStringLiteral("Requests rate limit exceeded"), QStringLiteral("HTTP 429"), true},
                {QStringLiteral("Unauthorized"), QStringLiteral("HTTP 401"), false},
                {QStringLiteral("Service unavailable: the model is overloaded"), QStringLiteral("HTTP 503"), true}}},
        {QStringLiteral("ollama"), {ollama(429), ollama(401), ollama(503)}},
    };
}

// Display name the adapters report as providerName and use in "Empty response from ..." messages.
// An unlisted kind gives an empty string.
QString word(const QString& kind)
{
    static const QHash<QString, QString> words = {{QStringLiteral("claude"), QStringLiteral("Claude")},
        {QStringLiteral("openai"), QStringLiteral("OpenAI")}, {QStringLiteral("gemini"), QStringLiteral("Gemini")},
        {QStringLiteral("mistral"), QStringLiteral("Mistral")}, {QStringLiteral("ollama"), QStringLiteral("Ollama")}};
    return words.value(kind);
}

} // namespace

// Test slots run in declaration order, with init before each. The fixture and m_network live
// across all of them, so a back-office configuration change carries over unless a test puts the
// demo configuration back.
class TestAIAnalysis : public QObject
{
    Q_OBJECT

private:
    // Sandbox back office and provider emulators on loopback. page() and entry() build their URLs
    // from its base URL.
    test::BackofficeFixture m_fixture;
    // Shared by every provider, extractor and registration the tests build, so its counters and
    // last request see all traffic of a test.
    std::shared_ptr<CountingNetwork> m_network = std::make_shared<CountingNetwork>();

    // URL of a page under the fixture's /shop/ path. The path may carry a query, as in
    // "slow?ms=3000".
    QString page(const char* path = "graph-product") const
    {
        return m_fixture.server.baseUrl() + QStringLiteral("/shop/") + QLatin1String(path);
    }

    // One provider entry in the back-office JSON shape. id and provider are both the kind, the
    // model is gemini-2.0-flash for gemini and model-1 otherwise, and baseUrl points at that
    // kind's emulator under /ai/. priority is only written when given, so rows can compare entries
    // with and without one.
    QJsonObject entry(const QString& kind, const QString& key, const QString& name = {},
        std::optional<int> priority = std::nullopt) const
    {
        QJsonObject json{{QStringLiteral("id"), kind}, {QStringLiteral("provider"), kind},
            {QStringLiteral("name"), name.isEmpty() ? word(kind) : name}, {QStringLiteral("apiKey"), key},
            {QStringLiteral("model"),
                kind == u"gemini" ? QStringLiteral("gemini-2.0-flash") : QStringLiteral("model-1")},
            {QStringLiteral("baseUrl"), QString(m_fixture.server.baseUrl() + QStringLiteral("/ai/") + kind)}};
        if (priority) {
            json.insert(QStringLiteral("priority"), *priority);
        }
        return json;
    }

    AIProviderConfig config(const QString& kind, const QString& key) const
    {
        return AIProviderConfig::fromJson(entry(kind, key));
    }

    // Wraps the providers in an {enabled, providers} object, with a UrlProductExtractor as the
    // rule-based path. Both use m_network, so their page downloads are all counted.
    AIAnalysisService service(const QJsonArray& providers, bool enabled = true, AILimits limits = {})
    {
        return AIAnalysisService(AIConfig::fromJson(QJsonObject{
                                     {QStringLiteral("enabled"), enabled}, {QStringLiteral("providers"), providers}}),
            std::make_shared<UrlProductExtractor>(m_network.get()), m_network.get(), limits);
    }

private Q_SLOTS:
    void init()
    {
        QUIVERLY_FAIL_ON_WARNINGS();
        // Clears registered services, so getAIAnalysisService in one test never sees a service
        // registered by another.
        test::resetServices();
        m_network->pageRequests = 0;
    }

    // Per kind, the rows are: two keys that succeed; the three keys matching expectedFailures in
    // its order; unknown-key (not for ollama), which expects the authentication error; a reply
    // that is not JSON; and an empty reply. Row names join kind and key, e.g. "claude
    // rate-limited".
    void adapters_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("details");
        QTest::addColumn<bool>("fallback");
        const auto failures = expectedFailures();
        for (const QString& kind : {QStringLiteral("claude"), QStringLiteral("openai"), QStringLiteral("gemini"),
                 QStringLiteral("mistral"), QStringLiteral("ollama")}) {
            const auto row = [&kind](const QString& key) -> QTestData& {
                // Returns the row so each call site can stream its expected columns after kind and
                // key.
                return QTest::newRow(qPrintable(kind + u' ' + key)) << kind << key;
            };
            row(QStringLiteral("demo-key")) << true << QString() << QString() << false;
            row(QStringLiteral("fenced")) << true << QString() << QString() << false;
            const QList<ExpectedFailure>& errors = failures.value(kind);
            const QStringList keys
                = {QStringLiteral("rate-limited"), QStringLiteral("invalid-key"), QStringLiteral("overloaded")};
            for (qsizetype i = 0; i < keys.size(); ++i) {
                row(keys.at(i)) << false << errors.at(i).message << errors.at(i).details << errors.at(i).fallback;
            }
            // Ollama gets no unknown-key row. The other kinds expect the authentication failure at
            // index 1.
            if (kind != u"ollama") {
                row(QStringLiteral("unknown-key"))
                    << false << errors.at(1).message << errors.at(1).details << errors.at(1).fallback;
            }
            row(QStringLiteral("no-json"))
                << false << QStringLiteral("Failed to parse AI response as JSON") << QStringLiteral("*") << false;
            // Expects a message naming the provider, e.g. "Empty response from Claude", with no
            // details and with fallback allowed.
            row(QStringLiteral("empty")) << false << QStringLiteral("Empty response from ") + word(kind) << QString()
                                         << true;
        }
    }

    void adapters()
    {
        QFETCH(QString, kind);
        QFETCH(QString, key);
        QFETCH(bool, succeeds);
        QFETCH(QString, message);
        QFETCH(QString, details);
        QFETCH(bool, fallback);
        // makeProvider picks the adapter from the config's provider kind. The comparison with
        // aiProviderTypeName confirms that the kind round-trips.
        const auto provider = AIAnalysisService::makeProvider(config(kind, key), m_network.get(), {});
        QCOMPARE(aiProviderTypeName(provider->type()), kind);
        // A success lands in the try block and a failure in the catch. QVERIFY2 in each branch
        // fails any row whose outcome contradicts succeeds.
        try {
            const AIExtractionResult result
                = test::runTask(provider->analyze(page(), AIFieldDefinition::defaultAIFields()));
            QVERIFY2(succeeds, "the call should have failed");
            QCOMPARE(result.data.value(QStringLiteral("name")).toString(), kGraphName);
            QCOMPARE(result.data.value(QStringLiteral("sku")).toString(), QStringLiteral("ECU-042"));
            QCOMPARE(result.data.value(QStringLiteral("price")).toDouble(), 449.0);
            QCOMPARE(result.data.value(QStringLiteral("brand")).toString(), QStringLiteral("Atelier Léon"));
            // Members in the order the AI wrote them.
            QCOMPARE(result.data.keys().first().toString(), QStringLiteral("name"));
            QCOMPARE(result.providerName, word(kind));
            // Latency is only required not to be negative, since a loopback reply can take under a
            // millisecond.
            QVERIFY(result.latencyMs >= 0);
        } catch (const AIProviderException& error) {
            QVERIFY2(!succeeds, qPrintable(error.describe()));
            QCOMPARE(error.message(), message);
            if (details == u"*") {
                QVERIFY(error.details() && !error.details()->isEmpty());
            } else {
                // Missing details compare as an empty string, so a row expecting empty details
                // also accepts none at all.
                QCOMPARE(error.details().value_or(QString()), details);
            }
            QCOMPARE(error.shouldFallback(), fallback);
        }
    }

    // What each adapter puts on the wire, as the providers document it.
    void adapterRequests_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("headers"); // "name: value" present
        QTest::addColumn<QStringList>("absent"); // header names not sent
        QTest::addColumn<QStringList>("bodyKeys");
        QTest::addColumn<QString>("maxTokens"); // where 4096 stands
        QTest::addColumn<QString>("system"); // where the system prompt stands
        QTest::addColumn<QString>("user"); // where the user prompt stands
        const QString key = QStringLiteral("demo-key");
        const QString chat = QStringLiteral("/v1/chat/completions");
        // The structured mode's parameter beside the free request's (its shape: tst_ai_structured).
        const QStringList chatKeys{QStringLiteral("max_tokens"), QStringLiteral("messages"), QStringLiteral("model"),
            QStringLiteral("response_format")};
        // Claude: the key goes in x-api-key, the system prompt is a top-level member, and the user
        // prompt is the first message.
        QTest::newRow("claude") << QStringLiteral("claude") << key << QStringLiteral("/ai/claude/v1/messages")
                                << QStringList{QStringLiteral("x-api-key: demo-key"),
                                       QStringLiteral("anthropic-version: 2023-06-01"),
                                       QStringLiteral("content-type: application/json")}
                                << QStringList{QStringLiteral("Authorization")}
                                << QStringList{QStringLiteral("max_tokens"), QStringLiteral("messages"),
                                       QStringLiteral("model"), QStringLiteral("system"), QStringLiteral("tool_choice"),
                                       QStringLiteral("tools")}
                                << QStringLiteral("max_tokens") << QStringLiteral("system")
                                << QStringLiteral("messages.0.content");
        // OpenAI and Mistral share the chat path, Bearer authentication and chatKeys. The system
        // prompt is message 0 and the user prompt is message 1.
        QTest::newRow("openai") << QStringLiteral("openai") << key << QStringLiteral("/ai/openai") + chat
                                << QStringList{QStringLiteral("Authorization: Bearer demo-key"),
                                       QStringLiteral("content-type: application/json")}
                                << QStringList{QStringLiteral("x-api-key")} << chatKeys << QStringLiteral("max_tokens")
                                << QStringLiteral("messages.0.content") << QStringLiteral("messages.1.content");
        // Gemini names the model in the path rather than the body, and keeps the token limit under
        // generationConfig.
        QTest::newRow("gemini") << QStringLiteral("gemini") << key
                                << QStringLiteral("/ai/gemini/v1beta/models/gemini-2.0-flash:generateContent")
                                << QStringList{QStringLiteral("x-goog-api-key: demo-key"),
                                       QStringLiteral("content-type: application/json")}
                                << QStringList{QStringLiteral("Authorization")}
                                << QStringList{QStringLiteral("contents"), QStringLiteral("generationConfig"),
                                       QStringLiteral("systemInstruction")}
                                << QStringLiteral("generationConfig.maxOutputTokens")
                                << QStringLiteral("systemInstruction.parts.0.text")
                                << QStringLiteral("contents.0.parts.0.text");
        QTest::newRow("mistral") << QStringLiteral("mistral") << key << QStringLiteral("/ai/mistral") + chat
                                 << QStringList{QStringLiteral("Authorization: Bearer demo-key"),
                                        QStringLiteral("content-type: application/json")}
                                 << QStringList{QStringLiteral("x-api-key")} << chatKeys << QStringLiteral("max_tokens")
                                 << QStringLiteral("messages.0.content") << QStringLiteral("messages.1.content");
        const QStringList ollamaKeys{QStringLiteral("format"), QStringLiteral("model"), QStringLiteral("options"),
            QStringLiteral("prompt"), QStringLiteral("stream"), QStringLiteral("system")};
        // The same Ollama request with and without a key. A key is sent as a Bearer header, and
        // without one no authentication header appears at all.
        QTest::newRow("ollama with a hosted key")
            << QStringLiteral("ollama") << key << QStringLiteral("/ai/ollama/api/generate")
            << QStringList{QStringLiteral("Authorization: Bearer demo-key"),
                   QStringLiteral("content-type: application/json")}
            << QStringList{QStringLiteral("x-api-key")} << ollamaKeys << QStringLiteral("options.num_predict")
            << QStringLiteral("system") << QStringLiteral("prompt");
        QTest::newRow("ollama local, no key")
            << QStringLiteral("ollama") << QString() << QStringLiteral("/ai/ollama/api/generate")
            << QStringList{QStringLiteral("content-type: application/json")}
            << QStringList{QStringLiteral("Authorization"), QStringLiteral("x-api-key")} << ollamaKeys
            << QStringLiteral("options.num_predict") << QStringLiteral("system") << QStringLiteral("prompt");
    }

    void adapterRequests()
    {
        QFETCH(QString, kind);
        QFETCH(QString, key);
        QFETCH(QString, path);
        QFETCH(QStringList, headers);
        QFETCH(QStringList, absent);
        QFETCH(QStringList, bodyKeys);
        QFETCH(QString, maxTokens);
        QFETCH(QString, system);
        QFETCH(QString, user);
        const auto provider = AIAnalysisService::makeProvider(config(kind, key), m_network.get(), {});
        // Only the outgoing request is examined here; the reply's content is tested in adapters.
        test::runTask(provider->analyze(page(), AIFieldDefinition::defaultAIFields()));

        const QNetworkRequest& request = m_network->lastProviderRequest;
        QCOMPARE(request.url().path(), path);
        // No key in the address, where it would reach logs and proxies.
        QVERIFY2(!request.url().hasQuery(), qPrintable(request.url().toString()));
        if (!key.isEmpty()) {
            QVERIFY(!request.url().toString().contains(key));
        }
        for (const QString& expected : headers) {
            // Each expected entry is split at its first ": ". content-type is read through the
            // typed header accessor, and every other name through rawHeader.
            const qsizetype colon = expected.indexOf(QStringLiteral(": "));
            const QByteArray name = expected.left(colon).toUtf8();
            const QByteArray value = name.compare("content-type", Qt::CaseInsensitive) == 0
                ? request.header(QNetworkRequest::ContentTypeHeader).toByteArray()
                : request.rawHeader(name);
            QCOMPARE(QString::fromUtf8(value), expected.mid(colon + 2));
        }
        for (const QString& name : absent) {
            QVERIFY2(!request.hasRawHeader(name.toUtf8()), qPrintable(name));
        }
        // Keys are sorted before comparing, so every bodyKeys list in the data rows is written in
        // sorted order and must stay that way.
        const QJsonObject body = QJsonDocument::fromJson(m_network->lastProviderBody).object();
        QStringList keys = body.keys();
        keys.sort();
        QCOMPARE(keys, bodyKeys);
        // at() resolves the path given by the row, so the same 4096 limit is checked at each
        // provider's own location.
        QCOMPARE(at(body, maxTokens).toInt(), 4096);
        QCOMPARE(at(body, system).toString(), AIProvider::systemPrompt());
        const QString prompt = at(body, user).toString();
        // The schema names the fields: the prompt begins with the page.
        QVERIFY(prompt.startsWith(QStringLiteral("## Webpage URL\n") + page() + u'\n'));
        QVERIFY(!prompt.contains(QStringLiteral("## Available Fields")));
        QVERIFY(prompt.endsWith(QStringLiteral("\nExtract the product data as JSON.\n")));
        if (kind == u"ollama") {
            QCOMPARE(body.value(u"stream"), QJsonValue(false));
        } else if (kind != u"gemini") {
            // Claude's first message is the user's because its system prompt is a top-level
            // member. The chat APIs put the system message first.
            QCOMPARE(at(body, QStringLiteral("messages.0.role")).toString(),
                kind == u"claude" ? QStringLiteral("user") : QStringLiteral("system"));
        }
        // Gemini carries no model member in its body, so the value reads back as an empty string.
        QCOMPARE(body.value(u"model").toString(), kind == u"gemini" ? QString() : QStringLiteral("model-1"));
    }

    // Uses the emulator's slow key with a 300 ms provider timeout. The message must say "timed
    // out" and count as a fallback error by its text alone.
    void slowProviderTimesOut()
    {
        AILimits limits;
        limits.providerTimeout = std::chrono::milliseconds(300);
        const auto provider = AIAnalysisService::makeProvider(
            config(QStringLiteral("claude"), QStringLiteral("slow")), m_network.get(), limits);
        const QString text = test::thrownText([&] { test::runTask(provider->analyze(page(), {})); });
        QVERIFY2(text.contains(u"timed out"), qPrintable(text));
        QVERIFY(AIProviderException::shouldFallbackForError(text));
        // With the delay switched off the same key answers.
        QNetworkRequest request{QUrl(m_fixture.server.baseUrl() + QStringLiteral("/sandbox/ai/slow"))};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        // Tells the sandbox's /sandbox/ai/slow endpoint to stop delaying, after which the same
        // provider and key succeed.
        test::runTask(sendHttpRequest(m_network.get(), request, "POST", R"({"delayMs": 0})"));
        QCOMPARE(
            test::runTask(provider->analyze(page(), {})).data.value(QStringLiteral("name")).toString(), kGraphName);
        // Sets the delay back to 2000 ms at the end, so the slow key keeps delaying for other
        // tests.
        test::runTask(sendHttpRequest(m_network.get(), request, "POST", R"({"delayMs": 2000})"));
    }

    // Two failures of the page download itself, under a 300 ms page timeout: a 404, and a page
    // that answers only after 3000 ms.
    void pageFailures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing page") << QStringLiteral("missing") << QStringLiteral("Failed to fetch URL (HTTP 404)");
        QTest::newRow("too slow") << QStringLiteral("slow?ms=3000") << QStringLiteral("timed out");
    }

    void pageFailures()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        AILimits limits;
        limits.pageTimeout = std::chrono::milliseconds(300);
        const auto provider = AIAnalysisService::makeProvider(
            config(QStringLiteral("openai"), QStringLiteral("demo-key")), m_network.get(), limits);
        QString text;
        // An AIProviderException must also allow fallback. Any other exception is only described,
        // and either form must contain the expected text.
        try {
            test::runTask(provider->analyze(page(qPrintable(path)), {}));
        } catch (const AIProviderException& error) {
            text = error.describe();
            QVERIFY(error.shouldFallback());
        } catch (...) {
            text = describeException(std::current_exception());
        }
        QVERIFY2(text.contains(expected), qPrintable(text));
    }

    void fallbackChain_data()
    {
        // Each row gives the configured entries in order, whether AI is enabled, the method
        // expected, and either the provider that answered or the fallback reason.
        QTest::addColumn<QJsonArray>("providers");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("reason");
        const QString claude = QStringLiteral("claude");
        const QString openai = QStringLiteral("openai");
        QTest::newRow("rate limit hands over")
            << QJsonArray{entry(claude, QStringLiteral("rate-limited")), entry(openai, QStringLiteral("demo-key"))}
            << true << QStringLiteral("ai") << QStringLiteral("OpenAI") << QString();
        // Spent quotas and server failures worded without any of the fallback words hand over by
        // their status.
        QTest::newRow("OpenAI quota hands over")
            << QJsonArray{entry(openai, QStringLiteral("quota-exceeded")), entry(claude, QStringLiteral("demo-key"))}
            << true << QStringLiteral("ai") << QStringLiteral("Claude") << QString();
        QTest::newRow("Gemini quota hands over")
            << QJsonArray{entry(QStringLiteral("gemini"), QStringLiteral("quota-exceeded")),
                   entry(openai, QStringLiteral("demo-key"))}
            << true << QStringLiteral("ai") << QStringLiteral("OpenAI") << QString();
        QTest::newRow("server error hands over")
            << QJsonArray{entry(claude, QStringLiteral("server-error")),
                   entry(QStringLiteral("gemini"), QStringLiteral("server-error")),
                   entry(QStringLiteral("mistral"), QStringLiteral("demo-key"))}
            << true << QStringLiteral("ai") << QStringLiteral("Mistral") << QString();
        // The failures hand over by status. Once the last provider fails, the reason is that
        // provider's own message.
        QTest::newRow("all fail by status: the last message")
            << QJsonArray{entry(openai, QStringLiteral("server-error")),
                   entry(QStringLiteral("gemini"), QStringLiteral("quota-exceeded"))}
            << true << QStringLiteral("ruleBased") << QString()
            << QStringLiteral("Resource has been exhausted (e.g. check quota).");
        QTest::newRow("Gemini bad key without fallback")
            << QJsonArray{entry(QStringLiteral("gemini"), QStringLiteral("invalid-key")),
                   entry(openai, QStringLiteral("demo-key"))}
            << true << QStringLiteral("ruleBased") << QString()
            << QStringLiteral("API key not valid. Please pass a valid API key.");
        // A reply that is not JSON ends the AI attempt at once, so the working openai entry after
        // it is never used.
        QTest::newRow("no JSON stops the AI attempt")
            << QJsonArray{entry(claude, QStringLiteral("no-json")), entry(openai, QStringLiteral("demo-key"))} << true
            << QStringLiteral("ruleBased") << QString() << QStringLiteral("Failed to parse AI response as JSON");
        // Claude's overload and Gemini's rate limit both hand over. Mistral's message becomes the
        // reason because it failed last.
        QTest::newRow("all fail: the last message")
            << QJsonArray{entry(claude, QStringLiteral("overloaded")),
                   entry(QStringLiteral("gemini"), QStringLiteral("rate-limited")),
                   entry(QStringLiteral("mistral"), QStringLiteral("rate-limited"))}
            << true << QStringLiteral("ruleBased") << QString() << QStringLiteral("Requests rate limit exceeded");
        // A bad key ends the AI attempt, so the reason is Claude's message even though openai
        // would have answered.
        QTest::newRow("authentication without fallback")
            << QJsonArray{entry(claude, QStringLiteral("invalid-key")), entry(openai, QStringLiteral("demo-key"))}
            << true << QStringLiteral("ruleBased") << QString() << QStringLiteral("invalid x-api-key");
        QTest::newRow("disabled") << QJsonArray{entry(claude, QStringLiteral("demo-key"))} << false
                                  << QStringLiteral("ruleBased") << QString()
                                  << QStringLiteral("AI not configured or disabled");
        // An entry switched off by its own enabled member leaves no usable provider, which gives
        // the same reason as a disabled configuration.
        QJsonObject off = entry(claude, QStringLiteral("demo-key"));
        off.insert(QStringLiteral("enabled"), false);
        QTest::newRow("every entry disabled") << QJsonArray{off} << true << QStringLiteral("ruleBased") << QString()
                                              << QStringLiteral("AI not configured or disabled");
        // The entry without a priority is tried before the one with priority 1, even though it
        // comes second in the array.
        QTest::newRow("no priority goes before priority 1")
            << QJsonArray{entry(openai, QStringLiteral("demo-key"), {}, 1), entry(claude, QStringLiteral("demo-key"))}
            << true << QStringLiteral("ai") << QStringLiteral("Claude") << QString();
        // With equal priorities, the array order decides, so openai answers.
        QTest::newRow("equal priorities keep their order")
            << QJsonArray{entry(openai, QStringLiteral("demo-key"), {}, 2),
                   entry(claude, QStringLiteral("demo-key"), {}, 2)}
            << true << QStringLiteral("ai") << QStringLiteral("OpenAI") << QString();
    }

    void fallbackChain()
    {
        QFETCH(QJsonArray, providers);
        QFETCH(bool, enabled);
        QFETCH(QString, method);
        QFETCH(QString, provider);
        QFETCH(QString, reason);
        AIAnalysisService analysis = service(providers, enabled);
        const ExtractionResult result = test::runTask(analysis.analyzeUrl(page()));
        QCOMPARE(result.toJson().value(u"method").toString(), method);
        // Both paths must produce data: the provider's, or after fallback the rule-based
        // extractor's.
        QVERIFY(result.hasData());
        if (method == u"ai") {
            QCOMPARE(result.providerName.value_or(QString()), provider);
            QVERIFY(!result.fallbackReason);
        } else {
            QCOMPARE(result.fallbackReason.value_or(QString()), reason);
            // After fallback, no provider name or latency is reported.
            QVERIFY(!result.providerName && !result.latencyMs);
            // The rule-based data of the same page.
            QCOMPARE(result.data->value(QStringLiteral("name")).toString(), kGraphName);
            // The rule-based price reads back as the string "449".
            QCOMPARE(result.data->value(QStringLiteral("price")).toString(), QStringLiteral("449"));
        }
        // However many providers were tried, the page came once.
        QCOMPARE(m_network->pageRequests, 1);
    }

    // The provider is rate-limited and the page is a 404, so the rule-based extractor has nothing
    // either. The result carries no data, the page fetch failure as its reason rather than the
    // rate limit, and an error.
    void ruleBasedFindsNothing()
    {
        AIAnalysisService analysis
            = service(QJsonArray{entry(QStringLiteral("claude"), QStringLiteral("rate-limited"))});
        const ExtractionResult result = test::runTask(analysis.analyzeUrl(page("missing")));
        QCOMPARE(result.method, ExtractionMethod::ruleBased);
        QCOMPARE(result.fallbackReason, QStringLiteral("Failed to fetch URL"));
        QCOMPARE(result.error, QStringLiteral("No data extracted"));
        QVERIFY(!result.data);
    }

    void registrationFollowsTheBackOffice()
    {
        // Registration reads the AI configuration from the back office, so the fixture signs in
        // first.
        m_fixture.signIn();
        AIServiceDependencies dependencies;
        dependencies.client = m_fixture.client;
        dependencies.network = m_network;
        dependencies.ruleBased = std::make_shared<UrlProductExtractor>(m_network.get());

        // The seeded company: one provider of each kind on this sandbox's emulators.
        QCOMPARE(test::runTask(registerAIAnalysisService(dependencies)), std::nullopt);
        auto seeded = getAIAnalysisService();
        QVERIFY(seeded && seeded->isAvailable());
        // Five providers, one per kind. The first points at this sandbox and answers as Claude.
        QCOMPARE(seeded->providers().size(), size_t(5));
        QVERIFY(seeded->providers().front()->baseUrl()->startsWith(m_fixture.server.baseUrl()));
        const ExtractionResult viaClaude = test::runTask(seeded->analyzeUrl(page()));
        QCOMPARE(viaClaude.method, ExtractionMethod::ai);
        QCOMPARE(viaClaude.provider, AIProviderType::claude);

        // A changed configuration replaces the service.
        QVERIFY(m_fixture.backoffice->setAIConfig(QJsonObject{{QStringLiteral("enabled"), true},
            {QStringLiteral("providers"), QJsonArray{entry(QStringLiteral("gemini"), QStringLiteral("demo-key"))}}}));
        QCOMPARE(test::runTask(registerAIAnalysisService(dependencies)), std::nullopt);
        QCOMPARE(getAIAnalysisService()->providers().front()->type(), AIProviderType::gemini);

        // An unreadable one (an entry without "model") keeps the previous service.
        QJsonObject broken = entry(QStringLiteral("openai"), QStringLiteral("demo-key"));
        broken.remove(QStringLiteral("model"));
        QVERIFY(m_fixture.backoffice->setAIConfig(
            QJsonObject{{QStringLiteral("enabled"), true}, {QStringLiteral("providers"), QJsonArray{broken}}}));
        QCOMPARE(
            test::runTask(registerAIAnalysisService(dependencies)), QStringLiteral("Failed to load AI configuration"));
        // The gemini service from the previous step is still the registered one.
        QCOMPARE(getAIAnalysisService()->providers().front()->type(), AIProviderType::gemini);

        // With nothing registered yet, the failure registers a disabled service.
        test::resetServices();
        QCOMPARE(
            test::runTask(registerAIAnalysisService(dependencies)), QStringLiteral("Failed to load AI configuration"));
        QVERIFY(getAIAnalysisService() && !getAIAnalysisService()->isAvailable());
        // Puts the demo configuration back, so later tests see the seeded providers.
        QVERIFY(m_fixture.backoffice->setAIConfig(sandbox::Backoffice::demoAIConfig()));
    }

    void apiKeysStayOutOfLogs()
    {
        m_fixture.signIn();
        AIServiceDependencies dependencies;
        dependencies.client = m_fixture.client;
        dependencies.network = m_network;
        dependencies.ruleBased = std::make_shared<UrlProductExtractor>(m_network.get());
        QJsonArray providers;
        for (const QString& kind : {QStringLiteral("claude"), QStringLiteral("openai"), QStringLiteral("gemini"),
                 QStringLiteral("mistral"), QStringLiteral("ollama")}) {
            providers.append(entry(kind, kSecretKey));
        }
        // Authentication errors permit no fallback: the rate-limited entry first makes every
        // provider run into its error path in turn.
        QJsonArray chain{entry(QStringLiteral("claude"), QStringLiteral("rate-limited"), QStringLiteral("first"), -1)};
        // Collects each round's fallback reason, which carries the provider's authentication error
        // and must not contain the key.
        QStringList reasons;
        // Captures log output from here to the end of the test, covering every registration and
        // analysis below.
        test::LogCapture capture;
        for (const QJsonValue& provider : providers) {
            // Each round configures the rate-limited entry (priority -1, so it is tried first)
            // followed by one kind with the unknown key. That kind's authentication error then
            // becomes the fallback reason.
            QVERIFY(m_fixture.backoffice->setAIConfig(QJsonObject{
                {QStringLiteral("enabled"), true}, {QStringLiteral("providers"), QJsonArray{chain.at(0), provider}}}));
            QCOMPARE(test::runTask(registerAIAnalysisService(dependencies)), std::nullopt);
            const ExtractionResult result = test::runTask(getAIAnalysisService()->analyzeUrl(page()));
            QCOMPARE(result.method, ExtractionMethod::ruleBased);
            reasons.append(result.fallbackReason.value_or(QString()));
        }
        // A configuration that cannot be read.
        QJsonObject broken = entry(QStringLiteral("claude"), kSecretKey);
        // A number where a string is expected makes the configuration unreadable, which takes the
        // failure path with the key present.
        broken.insert(QStringLiteral("model"), 42);
        QVERIFY(m_fixture.backoffice->setAIConfig(
            QJsonObject{{QStringLiteral("enabled"), true}, {QStringLiteral("providers"), QJsonArray{broken}}}));
        // An unreadable configuration returns a message, so the optional holds a value.
        QVERIFY(test::runTask(registerAIAnalysisService(dependencies)));
        QVERIFY(m_fixture.backoffice->setAIConfig(sandbox::Backoffice::demoAIConfig()));

        // Six registrations ran above. At least six lines must carry this prefix, so the key check
        // below covers logged configurations.
        QVERIFY(capture.lines().filter(QStringLiteral("Backend AI config: ")).size() >= 6);
        QVERIFY(!capture.contains(kSecretKey));
        for (const QString& reason : reasons) {
            QVERIFY2(!reason.contains(kSecretKey), qPrintable(reason));
        }
    }
};

QUIVERLY_TEST_CORE_MAIN(TestAIAnalysis)
#include "tst_ai_analysis.moc"
