/*
 * Holds the request flow shared by the AI providers, calling provider-specific hooks for base URL,
 * request, body, structured mode, reply text and usage. analyze() gets the prepared page from an
 * AIPageSource and builds a prompt. It tries the structured mode unless this configuration refused
 * it earlier in the process, and retries once with the free prompt on a refusal. It then checks
 * the status, parses the reply envelope and extracts the answer text into an ordered map. Refusals
 * live in a process-wide set keyed by type, base URL, model and name, and error messages have the
 * API key masked.
 */
#include "ai/ai_provider.h"

#include "ai/ai_answer_schema.h"
#include "base/app_exception.h"
#include "base/log.h"
#include "common/ordered_json.h"
#include "net/http_request.h"

#include <QCborArray>
#include <QCborMap>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <algorithm>
#include <array>

namespace quiverly
{

namespace
{

// The mark cut() appends, so a cut text can be longer than its limit.
const QString kTruncatedMark = QStringLiteral("... [truncated]");
// How much of a refusal's body the log keeps.
constexpr qsizetype kMaxLoggedRefusalBytes = 300;
// Counts beyond this are not counts (JSON numbers are doubles).
constexpr double kMaxTokenCount = 1e15;

// The configurations that refused the structured mode in this session (the event loop's thread only).
QSet<QString>& refusedStructuredModes()
{
    // A function-local static shared by every provider instance; it has no lock.
    static QSet<QString> refused;
    return refused;
}
// Real provider keys are far longer; masking a short word would garble the message around it.
constexpr qsizetype kMinMaskedKeyLength = 16;

// Example: limit 5 turns "abcdefg" into "abcde... [truncated]"; text at or under the limit is
// returned unchanged.
QString cut(const QString& text, qsizetype limit)
{
    return text.size() > limit ? text.left(limit) + kTruncatedMark : text;
}

// Compact JSON of `value` with map members in their stored order (QJsonDocument would sort them):
// the page writes name, offers and sku before a long description, and the prompt's cut must keep
// them.
void writeOrderedJson(const QCborValue& value, QString& out, int depth = 0)
{
    // The readers bound nesting already; this keeps the writer safe on its own.
    constexpr int kMaxDepth = 64;
    // Past kMaxDepth, a map or array falls through to the scalar branch, which writes it through
    // QJsonDocument with sorted keys.
    if (value.isMap() && depth < kMaxDepth) {
        out += u'{';
        bool first = true;
        const QCborMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!first) {
                out += u',';
            }
            first = false;
            // JSON keys must be strings, so a non-string CBOR key is written as its scalar text;
            // keys do not add depth.
            writeOrderedJson(QCborValue(it.key().isString() ? it.key().toString() : scalarText(it.key())), out, depth);
            out += u':';
            writeOrderedJson(it.value(), out, depth + 1);
        }
        out += u'}';
        return;
    }
    if (value.isArray() && depth < kMaxDepth) {
        out += u'[';
        bool first = true;
        for (const QCborValue& item : value.toArray()) {
            if (!first) {
                out += u',';
            }
            first = false;
            writeOrderedJson(item, out, depth + 1);
        }
        out += u']';
        return;
    }
    // A scalar is written by the JSON writer itself, inside a one-element list, so that escapes and
    // number forms stay those of QJsonDocument.
    const QByteArray list = QJsonDocument(QJsonArray{value.toJsonValue()}).toJson(QJsonDocument::Compact);
    // Strips the surrounding '[' and ']': 3.5 is written "[3.5]" and becomes "3.5".
    out += QString::fromUtf8(list.mid(1, list.size() - 2));
}

} // namespace

AIProvider::AIProvider(const AIProviderConfig& config, QNetworkAccessManager* network, AILimits limits)
    : m_limits(limits)
    , m_apiKey(config.apiKey)
    , m_model(config.model)
    , m_baseUrl(config.baseUrl)
    , m_name(config.name)
    , m_network(network)
{
}

AIProvider::~AIProvider() = default;

const QString& AIProvider::systemPrompt()
{
    // Built once and joined with newlines.
    static const QString prompt = QStringList{
        QStringLiteral("You are a product data extraction specialist. Your task is to extract structured product "
                       "information from webpage data."),
        QString(),
        QStringLiteral("Rules:"),
        QStringLiteral("- Return ONLY a valid JSON object. No markdown, no explanations, no code fences."),
        QStringLiteral("- Structured metadata (JSON-LD, Open Graph) is the most reliable source. Prioritize it."),
        QStringLiteral("- Use page text content to fill missing fields or verify metadata values."),
        QStringLiteral("- Use null for any field you cannot confidently extract."),
        QStringLiteral("- Prices: numeric values only, no currency symbols. Convert comma decimals (29,99) to dot "
                       "(29.99)."),
        QStringLiteral("- Images: return full absolute URLs as an array, ordered by relevance. Put the MAIN product "
                       "photo FIRST, then alternative product views (different angles, close-ups). Exclude logos, "
                       "icons, banners, navigation images, and UI elements. Prefer high-resolution images."),
        QStringLiteral("- Descriptions: extract product description, not marketing copy or boilerplate."),
        QStringLiteral("- Multiple variants: extract the default/first variant."),
        QStringLiteral("- ALL values must be flat primitives (string, number, boolean, or null). Never return nested "
                       "objects or arrays, except for imageUrls which must be an array of URL strings."),
    }.join(u'\n');
    return prompt;
}

// Sections come in this order: field list (free prompt only; the structured mode sends fields in
// the schema), URL, structured data, meta description, page text cut to maxPageTextChars, and the
// closing instruction.
QString AIProvider::buildPrompt(const QString& url, const PageContent& content, const QList<AIFieldDefinition>& fields,
    qsizetype maxPageTextChars, bool listFields)
{
    QString prompt;
    const auto line = [&prompt](const QString& text) {
        prompt += text;
        prompt += u'\n';
    };
    if (listFields) {
        line(QStringLiteral("## Available Fields"));
        for (const AIFieldDefinition& field : fields) {
            line(QStringLiteral("- ") + field.name + QStringLiteral(" (") + field.type
                + (field.required ? QStringLiteral(", required") : QString()) + QStringLiteral("): ") + field.label);
        }
        line(QString());
    }
    line(QStringLiteral("## Webpage URL"));
    line(url);
    // The structured-data heading appears only when at least one of the four parts is present; the
    // meta description is written after that section either way.
    if (content.jsonLd || content.microdata || content.ogTags || !content.imageUrls.isEmpty()) {
        line(QString());
        line(QStringLiteral("## Structured Data (from page metadata)"));
        if (content.jsonLd) {
            QString json;
            writeOrderedJson(*content.jsonLd, json);
            // JSON-LD and microdata are each cut to kMaxJsonLdChars; the ordered writer decides
            // which members survive the cut.
            line(QStringLiteral("JSON-LD: ") + cut(json, kMaxJsonLdChars));
        }
        // Many shops state their product only in microdata; it is as reliable as JSON-LD.
        if (content.microdata) {
            QString json;
            writeOrderedJson(*content.microdata, json);
            line(QStringLiteral("Microdata: ") + cut(json, kMaxJsonLdChars));
        }
        if (content.ogTags && !content.ogTags->isEmpty()) {
            QStringList pairs;
            for (const auto& [key, value] : *content.ogTags) {
                pairs.append(key + QStringLiteral(": ") + value);
            }
            line(QStringLiteral("Open Graph: ") + cut(pairs.join(QStringLiteral(", ")), kMaxOgTagChars));
        }
        if (!content.imageUrls.isEmpty()) {
            // The image list is not cut.
            line(QStringLiteral("Images found: ") + content.imageUrls.join(QStringLiteral(", ")));
        }
    }
    if (content.metaDescription) {
        line(QStringLiteral("Meta description: ") + *content.metaDescription);
    }
    line(QString());
    line(QStringLiteral("## Page Text Content"));
    line(cut(content.pageText, maxPageTextChars));
    line(QString());
    line(QStringLiteral("Extract the product data as JSON."));
    return prompt;
}

// A code fence is removed first, then the text from the first '{' to the last '}' is kept, which
// drops prose around the object. Example: "Here:\n{\"a\":1}\nDone" parses as {"a":1}.
QCborMap AIProvider::parseJsonResponse(const QString& text)
{
    QString body = text.trimmed();
    // "```json" is 7 characters and "```" is 3; the language tag is only recognised as "json".
    if (body.startsWith(u"```json")) {
        body = body.mid(7);
    } else if (body.startsWith(u"```")) {
        body = body.mid(3);
    }
    if (body.endsWith(u"```")) {
        body.chop(3);
    }
    body = body.trimmed();
    const qsizetype open = body.indexOf(u'{');
    const qsizetype close = body.lastIndexOf(u'}');
    if (open >= 0 && close > open) {
        body = body.mid(open, close - open + 1);
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        // Parse failures are thrown with the fallback flag false.
        throw AIProviderException(QStringLiteral("Failed to parse AI response as JSON"), error.errorString(), false);
    }
    if (!document.isObject()) {
        throw AIProviderException(
            QStringLiteral("Failed to parse AI response as JSON"), QStringLiteral("not a JSON object"), false);
    }
    // Kept in the order the AI wrote the members: the fields reach the user in that order.
    const std::optional<QCborValue> ordered = parseOrderedJson(body);
    if (ordered && ordered->isMap()) {
        return ordered->toMap();
    }
    return QCborMap::fromJsonObject(document.object());
}

QString AIProvider::base() const
{
    QString address = m_baseUrl && !m_baseUrl->isEmpty() ? *m_baseUrl : defaultBaseUrl();
    while (address.endsWith(u'/')) {
        address.chop(1);
    }
    return address;
}

QString AIProvider::errorObjectMessage(const QByteArray& body)
{
    // Reads body.error.message; any other shape, including a non-JSON body, gives "Unknown error".
    const QJsonValue message = QJsonDocument::fromJson(body).object().value(u"error").toObject().value(u"message");
    return message.isString() ? message.toString() : QStringLiteral("Unknown error");
}

QString AIProvider::withoutKey(QString text) const
{
    // Keys shorter than kMinMaskedKeyLength are not masked.
    if (m_apiKey.size() >= kMinMaskedKeyLength) {
        text.replace(m_apiKey, QStringLiteral("***"));
    }
    return text;
}

AIProviderException AIProvider::errorFor(int status, const QByteArray& body) const
{
    const QString message = withoutKey(errorObjectMessage(body));
    // The fallback flag is set when either the status or the message text calls for it.
    return AIProviderException(message, QStringLiteral("HTTP %1").arg(status),
        AIProviderException::shouldFallbackForStatus(status) || AIProviderException::shouldFallbackForError(message));
}

// A BadResponse error that still carries a response becomes an ordinary exchange, so analyze sees
// a refusal's status and body. Any other HTTP error, such as a timeout or connection failure, is
// rethrown after the try block.
QCoro::Task<AIProvider::Exchange> AIProvider::_send(QJsonObject body) const
{
    QNetworkRequest request = buildRequest();
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    HttpRequestOptions options;
    // The timeout comes from the provider's requestTimeout(), and the reply size is bounded by
    // maxReplyBytes.
    options.timeoutMs = int(requestTimeout().count());
    options.maxBodyBytes = m_limits.maxReplyBytes;
    Exchange exchange;
    std::optional<HttpError> failure;
    try {
        const HttpResponse response = co_await sendHttpRequest(
            m_network, request, QByteArrayLiteral("POST"), QJsonDocument(body).toJson(QJsonDocument::Compact), options);
        exchange.status = response.status;
        exchange.body = response.body;
    } catch (const HttpError& error) {
        if (!error.hasResponse() || error.kind() != HttpError::Kind::BadResponse) {
            failure = error;
        } else {
            exchange.status = error.status();
            exchange.body = error.rawBody();
        }
    }
    if (failure) {
        throw *failure;
    }
    co_return exchange;
}

QString AIProvider::_structuredModeKey() const
{
    // Fields are joined with newlines, so two configurations that differ in any one of type, base
    // URL, model or name are remembered apart.
    return aiProviderTypeName(type()) + u'\n' + base() + u'\n' + m_model + u'\n' + m_name;
}

bool AIProvider::structuredModeRefused() const
{
    return refusedStructuredModes().contains(_structuredModeKey());
}

void AIProvider::_rememberStructuredModeRefused() const
{
    refusedStructuredModes().insert(_structuredModeKey());
}

void AIProvider::forgetStructuredModeRefusals()
{
    // Clears the refusals of every configuration at once.
    refusedStructuredModes().clear();
}

std::optional<AIUsage> AIProvider::usageFrom(const QJsonObject& object, QStringView input, QStringView output)
{
    const QJsonValue in = object.value(input);
    const QJsonValue out = object.value(output);
    // When neither value is a number, the usage is absent; when only one is, the other counts as
    // 0. Example: input 1200 with output missing gives {1200, 0}, and -5 gives 0. 1.5 truncates to
    // 1.
    if (!in.isDouble() && !out.isDouble()) {
        return std::nullopt;
    }
    // A count is a whole number of tokens, never negative; anything else counts as nothing.
    const auto count = [](const QJsonValue& value) -> qint64 {
        const double number = value.toDouble();
        return value.isDouble() && number >= 0 && number < kMaxTokenCount ? qint64(number) : 0;
    };
    return AIUsage{count(in), count(out)};
}

bool AIProvider::saysUnsupported(const QByteArray& body, std::initializer_list<const char*> markers)
{
    static constexpr std::array<const char*, 9> kRefusals
        = {"not supported", "unsupported", "does not support", "not enabled", "not available",
            "extra inputs are not permitted", "unrecognized", "unknown field", "cannot unmarshal"};
    const QString text = QString::fromUtf8(body).toLower();
    const auto has = [&text](const char* word) { return text.contains(QLatin1String(word)); };
    // Both a marker naming the feature and a refusal phrase must appear, compared in lower case.
    // Example: "response_format is not supported" with marker "response_format" gives true.
    return std::any_of(markers.begin(), markers.end(), has) && std::any_of(kRefusals.begin(), kRefusals.end(), has);
}

QCoro::Task<AIExtractionResult> AIProvider::analyze(QString url, QList<AIFieldDefinition> fields)
{
    // Each call makes its own page source, so the page is downloaded anew and shared with nothing
    // else.
    co_return co_await analyze(std::make_shared<AIPageSource>(m_network, url, m_limits), std::move(fields));
}

QCoro::Task<AIExtractionResult> AIProvider::analyze(std::shared_ptr<AIPageSource> page, QList<AIFieldDefinition> fields)
{
    QElapsedTimer clock;
    clock.start();
    // The detailed log lines are written only for the claude type.
    const bool verbose = type() == AIProviderType::claude;
    const PageContent content = co_await page->content();
    if (verbose) {
        qCDebug(lcExtraction).noquote() << QStringLiteral("=== CLAUDE AI ANALYSIS ===");
        qCDebug(lcExtraction).noquote() << QStringLiteral("URL: ") + page->url();
        qCDebug(lcExtraction).noquote() << QStringLiteral("Page content length: %1 chars").arg(content.pageText.size());
        qCDebug(lcExtraction).noquote() << QStringLiteral("JSON-LD found: ")
                + (content.jsonLd ? QStringLiteral("true") : QStringLiteral("false"));
        qCDebug(lcExtraction).noquote()
            << QStringLiteral("OG tags found: %1").arg(content.ogTags ? content.ogTags->size() : 0);
        qCDebug(lcExtraction).noquote() << QStringLiteral("Images found: %1").arg(content.imageUrls.size());
    }
    const auto logPrompt = [verbose](const QString& prompt) {
        if (verbose) {
            qCDebug(lcExtraction).noquote() << QStringLiteral("=== PROMPT SENT TO CLAUDE ===");
            qCDebug(lcExtraction).noquote() << QStringLiteral("Prompt length: %1 chars").arg(prompt.size());
            qCDebug(lcExtraction).noquote() << QStringLiteral("=== END PROMPT ===");
        }
    };

    // The structured mode when the provider has not refused it; a refusal is remembered and the
    // same request is sent once more with the free prompt.
    bool structured = !fields.isEmpty() && !structuredModeRefused();
    // The field list goes into the prompt only when the structured mode is not used.
    QString prompt = buildPrompt(page->url(), content, fields, maxPageTextChars(), !structured);
    logPrompt(prompt);
    QJsonObject request = buildBody(prompt);
    if (structured) {
        addStructuredMode(request, fields);
    }
    Exchange exchange = co_await _send(request);
    // A refusal is looked for only on a non-200 structured reply. The retry sends a fresh body
    // without addStructuredMode, happens once, and its status is handled below like any other.
    if (structured && exchange.status != 200 && refusesStructuredMode(exchange.status, exchange.body)) {
        qCDebug(lcExtraction).noquote() << name()
                + QStringLiteral(" refused the structured mode (HTTP %1): ").arg(exchange.status)
                + withoutKey(QString::fromUtf8(exchange.body.left(kMaxLoggedRefusalBytes)));
        _rememberStructuredModeRefused();
        structured = false;
        prompt = buildPrompt(page->url(), content, fields, maxPageTextChars(), true);
        logPrompt(prompt);
        exchange = co_await _send(buildBody(prompt));
    }
    const int status = exchange.status;
    const QByteArray& answer = exchange.body;
    // Any remaining non-200 status becomes an AIProviderException with the key masked in its
    // message.
    if (status != 200) {
        AIProviderException error = errorFor(status, answer);
        if (verbose) {
            qCDebug(lcExtraction).noquote() << QStringLiteral("Claude error: %1 - ").arg(status) + error.message();
        }
        throw error;
    }
    QJsonParseError parseError;
    const QJsonDocument reply = QJsonDocument::fromJson(answer, &parseError);
    // The reply envelope must be a JSON object; any other JSON value is reported as "another JSON
    // value".
    if (parseError.error != QJsonParseError::NoError || !reply.isObject()) {
        throw AppException(
            QStringLiteral("The %1 reply is not a JSON object: %2")
                .arg(providerWord(),
                    parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                 : QStringLiteral("another JSON value")));
    }
    // The answer text is taken by the accessor that matches the mode finally used.
    const std::optional<QString> text = structured ? structuredReplyText(reply.object()) : replyText(reply.object());
    if (verbose) {
        qCDebug(lcExtraction).noquote() << QStringLiteral("Claude response received: %1ms, length: %2")
                                               .arg(clock.elapsed())
                                               .arg(text ? text->size() : 0);
    }
    if (!text) {
        // A missing answer text is thrown with the fallback flag set.
        throw AIProviderException(QStringLiteral("Empty response from ") + providerWord(), std::nullopt, true);
    }
    AIExtractionResult result;
    if (structured) {
        // A structured answer is the object itself: no fences or prose to remove, and a broken one
        // is said to be so. Its members take the schema's order (the object has none of its own).
        try {
            // A parse error is rethrown with "structured answer: " in front of its details and
            // keeps its fallback flag.
            result.data = AIAnswerSchema::ordered(parseJsonResponse(*text), fields);
        } catch (const AIProviderException& error) {
            throw AIProviderException(error.message(),
                QStringLiteral("structured answer: ") + error.details().value_or(QString()), error.shouldFallback());
        }
    } else {
        result.data = parseJsonResponse(*text);
    }
    if (verbose) {
        qCDebug(lcExtraction).noquote()
            << QStringLiteral("Parsed %1 fields from Claude response").arg(result.data.size());
    }
    result.providerName = m_name;
    result.provider = type();
    // Latency runs from the start of analyze, so it includes the page preparation and any retry.
    result.latencyMs = clock.elapsed();
    // Usage is read from the last reply only; after a retry, that is the free prompt's reply.
    result.usage = usageOf(reply.object());
    if (result.usage) {
        qCDebug(lcExtraction).noquote() << name()
                + QStringLiteral(" used %1 input and %2 output tokens (%3)")
                      .arg(result.usage->inputTokens)
                      .arg(result.usage->outputTokens)
                      .arg(structured ? QStringLiteral("structured") : QStringLiteral("free prompt"));
    }
    co_return result;
}

} // namespace quiverly
