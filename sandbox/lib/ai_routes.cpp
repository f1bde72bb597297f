// The AI provider emulations of the sandbox: request checks, reply envelopes and error bodies in the
// shapes each provider publishes, with the API key choosing the behaviour.
#include "ai_routes.h"

#include "ai_stand_in.h"
#include "ai_structured.h"

#include <QDateTime>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <memory>

namespace quiverly::sandbox
{

namespace
{

using Method = QHttpServerRequest::Method;

// Delay used for the "slow" key until the /sandbox/ai/slow switch sets another.
constexpr int kDefaultSlowDelayMs = 2000;
// The longest delay the switch accepts, so a test cannot park a connection forever.
constexpr int kMaxSlowDelayMs = 300'000;

using Wire = AIWire;

// What a route sends back: the status, the JSON body, and whether respond holds it back for the
// configured delay.
struct Reply {
    int status = 200;
    QJsonObject body;
    bool slow = false;
};

// Looks up the first header with this name, ignoring case; an absent header and an empty one both
// give an empty result.
QByteArray header(const QHttpServerRequest& request, QByteArrayView name)
{
    const auto headers = request.headers();
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

// Needs exactly "Bearer " with this casing and one space; "Bearer  abc " gives "abc" after
// trimming, and any other scheme gives an empty key.
QString bearer(const QHttpServerRequest& request)
{
    const QByteArray value = header(request, "Authorization");
    return value.startsWith("Bearer ") ? QString::fromUtf8(value.mid(7)).trimmed() : QString();
}

// The prefix followed by the first 24 of the 32 hex digits of a fresh random UUID written without
// braces or dashes.
QString requestId(const char* prefix)
{
    return QString::fromLatin1(prefix) + QUuid::createUuid().toString(QUuid::Id128).left(24);
}

// ---- the prompt and the answer -------------------------------------------------------------------

QString textOfContent(const QJsonValue& content)
{
    // A string is used as it is; otherwise each array part gives its "text" and the parts are
    // joined with newlines. A part without text adds an empty line, and a value that is neither
    // string nor array gives empty text.
    if (content.isString()) {
        return content.toString();
    }
    QStringList parts;
    for (const QJsonValue& part : content.toArray()) {
        parts.append(part.toObject().value(u"text").toString());
    }
    return parts.join(u'\n');
}

QString userPrompt(Wire wire, const QJsonObject& body)
{
    switch (wire) {
    case Wire::claude:
    case Wire::openai:
    case Wire::mistral: {
        // Each user message overwrites the last, so only the last user message counts; gemini, by
        // contrast, joins every content entry whatever its role.
        QString text;
        for (const QJsonValue& message : body.value(u"messages").toArray()) {
            if (message.toObject().value(u"role").toString() == u"user") {
                text = textOfContent(message.toObject().value(u"content"));
            }
        }
        return text;
    }
    case Wire::gemini: {
        QStringList texts;
        for (const QJsonValue& content : body.value(u"contents").toArray()) {
            texts.append(textOfContent(content.toObject().value(u"parts")));
        }
        return texts.join(u'\n');
    }
    case Wire::ollama:
        return body.value(u"prompt").toString();
    }
    return {};
}

// ---- reply envelopes ----------------------------------------------------------------------------

// How an answer ends: complete, or cut by the output limit.
enum class Ending { complete, cut };

// A 200 answer carrying `text`. Token counts stand at one per four characters: the whole request
// (prompt, schema or tool definitions) in, the text out. A forced tool call (`toolName`) answers
// with a "tool_use" block whose input is the text's object, when the text is one.
QJsonObject envelope(Wire wire, const QString& model, const std::optional<QString>& text, qsizetype requestChars,
    const QString& toolName = {}, Ending ending = Ending::complete)
{
    // Integer division: a 10-byte request gives 2 prompt tokens, and absent text gives 0 reply
    // tokens.
    const int promptTokens = int(requestChars / 4);
    const int replyTokens = text ? int(text->size() / 4) : 0;
    const bool cut = ending == Ending::cut;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    switch (wire) {
    case Wire::claude: {
        QJsonArray content;
        // Only text that parses as a JSON object becomes tool input; the fenced or prose answers
        // fail to parse and stay plain text blocks even when a tool is forced.
        const QJsonDocument object = text ? QJsonDocument::fromJson(text->toUtf8()) : QJsonDocument();
        const bool toolCall = !toolName.isEmpty() && object.isObject();
        if (toolCall) {
            content.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("tool_use")},
                {QStringLiteral("id"), requestId("toolu_")}, {QStringLiteral("name"), toolName},
                {QStringLiteral("input"), object.object()}});
        } else if (text) {
            content.append(
                QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), *text}});
        }
        // A cut answer reports max_tokens even when it is a tool call.
        const QString stop = cut ? QStringLiteral("max_tokens")
            : toolCall           ? QStringLiteral("tool_use")
                                 : QStringLiteral("end_turn");
        return QJsonObject{{QStringLiteral("id"), requestId("msg_")},
            {QStringLiteral("type"), QStringLiteral("message")}, {QStringLiteral("role"), QStringLiteral("assistant")},
            {QStringLiteral("model"), model}, {QStringLiteral("content"), content},
            {QStringLiteral("stop_reason"), stop}, {QStringLiteral("stop_sequence"), QJsonValue::Null},
            {QStringLiteral("usage"),
                QJsonObject{
                    {QStringLiteral("input_tokens"), promptTokens}, {QStringLiteral("output_tokens"), replyTokens}}}};
    }
    case Wire::openai:
    case Wire::mistral: {
        // Absent text becomes null content; openai adds a null refusal and mistral a null
        // tool_calls.
        QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")},
            {QStringLiteral("content"), text ? QJsonValue(*text) : QJsonValue::Null}};
        if (wire == Wire::openai) {
            message.insert(QStringLiteral("refusal"), QJsonValue::Null);
        } else {
            message.insert(QStringLiteral("tool_calls"), QJsonValue::Null);
        }
        QJsonObject choice{{QStringLiteral("index"), 0}, {QStringLiteral("message"), message},
            {QStringLiteral("finish_reason"), cut ? QStringLiteral("length") : QStringLiteral("stop")}};
        if (wire == Wire::openai) {
            choice.insert(QStringLiteral("logprobs"), QJsonValue::Null);
        }
        // The two wires differ only in the id prefix and openai's extra logprobs field.
        return QJsonObject{{QStringLiteral("id"), requestId(wire == Wire::openai ? "chatcmpl-" : "cmpl-")},
            {QStringLiteral("object"), QStringLiteral("chat.completion")}, {QStringLiteral("created"), now},
            {QStringLiteral("model"), model}, {QStringLiteral("choices"), QJsonArray{choice}},
            {QStringLiteral("usage"),
                QJsonObject{{QStringLiteral("prompt_tokens"), promptTokens},
                    {QStringLiteral("completion_tokens"), replyTokens},
                    {QStringLiteral("total_tokens"), promptTokens + replyTokens}}}};
    }
    case Wire::gemini: {
        QJsonArray parts;
        // Absent text leaves the parts array empty.
        if (text) {
            parts.append(QJsonObject{{QStringLiteral("text"), *text}});
        }
        const QJsonObject candidate{
            {QStringLiteral("content"),
                QJsonObject{{QStringLiteral("parts"), parts}, {QStringLiteral("role"), QStringLiteral("model")}}},
            {QStringLiteral("finishReason"), cut ? QStringLiteral("MAX_TOKENS") : QStringLiteral("STOP")},
            {QStringLiteral("index"), 0}};
        return QJsonObject{{QStringLiteral("candidates"), QJsonArray{candidate}},
            {QStringLiteral("usageMetadata"),
                QJsonObject{{QStringLiteral("promptTokenCount"), promptTokens},
                    {QStringLiteral("candidatesTokenCount"), replyTokens},
                    {QStringLiteral("totalTokenCount"), promptTokens + replyTokens}}},
            {QStringLiteral("modelVersion"), model}};
    }
    case Wire::ollama:
        // Fixed durations; absent text gives an empty response string.
        return QJsonObject{{QStringLiteral("model"), model},
            {QStringLiteral("created_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
            {QStringLiteral("response"), text.value_or(QString())}, {QStringLiteral("done"), true},
            {QStringLiteral("done_reason"), cut ? QStringLiteral("length") : QStringLiteral("stop")},
            {QStringLiteral("context"), QJsonArray()}, {QStringLiteral("total_duration"), 1'000'000},
            {QStringLiteral("load_duration"), 100'000}, {QStringLiteral("prompt_eval_count"), promptTokens},
            {QStringLiteral("prompt_eval_duration"), 400'000}, {QStringLiteral("eval_count"), replyTokens},
            {QStringLiteral("eval_duration"), 500'000}};
    }
    return {};
}

// ---- error bodies -------------------------------------------------------------------------------

enum class Failure { badRequest, authentication, missingKey, rateLimit, quota, overloaded, serverError };

// Each wire's table maps the failure to a status, type and default message; a non-empty detail
// replaces the default message.
Reply errorReply(Wire wire, Failure failure, const QString& detail = {})
{
    switch (wire) {
    case Wire::claude: {
        static const QHash<Failure, std::tuple<int, const char*, const char*>> kinds = {
            {Failure::badRequest, {400, "invalid_request_error", ""}},
            {Failure::authentication, {401, "authentication_error", "invalid x-api-key"}},
            {Failure::missingKey, {401, "authentication_error", "x-api-key header is required"}},
            {Failure::rateLimit,
                {429, "rate_limit_error",
                    "This request would exceed the rate limit for your organization of 50 requests per minute."}},
            {Failure::overloaded, {529, "overloaded_error", "Overloaded"}},
            {Failure::serverError, {500, "api_error", "Internal server error"}},
        };
        // The service has no error of its own for a spent quota: its rate limit answers.
        const auto [status, type, message] = kinds.value(failure == Failure::quota ? Failure::rateLimit : failure);
        // badRequest's default message is empty, so a bad request sent without detail carries an
        // empty message.
        return Reply{status,
            QJsonObject{{QStringLiteral("type"), QStringLiteral("error")},
                {QStringLiteral("error"),
                    QJsonObject{{QStringLiteral("type"), QString::fromLatin1(type)},
                        {QStringLiteral("message"), detail.isEmpty() ? QString::fromLatin1(message) : detail}}},
                {QStringLiteral("request_id"), requestId("req_")}}};
    }
    case Wire::openai: {
        // The fourth element is the error "code", sent as null where it is nullptr.
        static const QHash<Failure, std::tuple<int, const char*, const char*, const char*>> kinds = {
            {Failure::badRequest, {400, "invalid_request_error", "", nullptr}},
            {Failure::authentication,
                {401, "invalid_request_error",
                    "Incorrect API key provided. You can find your API key at "
                    "https://platform.openai.com/account/api-keys.",
                    "invalid_api_key"}},
            {Failure::missingKey,
                {401, "invalid_request_error",
                    "You didn't provide an API key. You need to provide your API key in an Authorization header using "
                    "Bearer auth (i.e. Authorization: Bearer YOUR_KEY).",
                    nullptr}},
            {Failure::rateLimit,
                {429, "requests", "Rate limit reached for requests. Please try again in 20s.", "rate_limit_exceeded"}},
            {Failure::quota,
                {429, "insufficient_quota",
                    "You exceeded your current quota, please check your plan and billing details. For more "
                    "information on this error, read the docs: "
                    "https://platform.openai.com/docs/guides/error-codes/api-errors.",
                    "insufficient_quota"}},
            {Failure::overloaded,
                {503, "server_error", "The engine is currently overloaded, please try again later.", nullptr}},
            {Failure::serverError,
                {500, "server_error", "The server had an error while processing your request. Sorry about that!",
                    nullptr}},
        };
        // quota is looked up as it is, since this table has its own quota entry.
        const auto [status, type, message, code] = kinds.value(failure);
        return Reply{status,
            QJsonObject{{QStringLiteral("error"),
                QJsonObject{{QStringLiteral("message"), detail.isEmpty() ? QString::fromLatin1(message) : detail},
                    {QStringLiteral("type"), QString::fromLatin1(type)}, {QStringLiteral("param"), QJsonValue::Null},
                    {QStringLiteral("code"), code ? QJsonValue(QString::fromLatin1(code)) : QJsonValue::Null}}}}};
    }
    case Wire::gemini: {
        static const QHash<Failure, std::tuple<int, const char*, const char*>> kinds = {
            {Failure::badRequest, {400, "INVALID_ARGUMENT", ""}},
            {Failure::authentication, {400, "INVALID_ARGUMENT", "API key not valid. Please pass a valid API key."}},
            {Failure::missingKey,
                {403, "PERMISSION_DENIED",
                    "Method doesn't allow unregistered callers (callers without established identity). Please use API "
                    "Key or other form of API consumer identity to call this API."}},
            // Rate limits and spent quotas read alike.
            {Failure::rateLimit, {429, "RESOURCE_EXHAUSTED", "Resource has been exhausted (e.g. check quota)."}},
            {Failure::quota, {429, "RESOURCE_EXHAUSTED", "Resource has been exhausted (e.g. check quota)."}},
            {Failure::overloaded, {503, "UNAVAILABLE", "The model is overloaded. Please try again later."}},
            {Failure::serverError,
                {500, "INTERNAL",
                    "An internal error has occurred. Please retry or report in "
                    "https://developers.generativeai.google/guide/troubleshooting"}},
        };
        const auto [status, code, message] = kinds.value(failure);
        // "code" holds the numeric HTTP status and "status" holds the textual code.
        QJsonObject error{{QStringLiteral("code"), status},
            {QStringLiteral("message"), detail.isEmpty() ? QString::fromLatin1(message) : detail},
            {QStringLiteral("status"), QString::fromLatin1(code)}};
        // Only a refused key adds the ErrorInfo detail with reason API_KEY_INVALID.
        if (failure == Failure::authentication) {
            error.insert(QStringLiteral("details"),
                QJsonArray{
                    QJsonObject{{QStringLiteral("@type"), QStringLiteral("type.googleapis.com/google.rpc.ErrorInfo")},
                        {QStringLiteral("reason"), QStringLiteral("API_KEY_INVALID")},
                        {QStringLiteral("domain"), QStringLiteral("googleapis.com")},
                        {QStringLiteral("metadata"),
                            QJsonObject{
                                {QStringLiteral("service"), QStringLiteral("generativelanguage.googleapis.com")}}}}});
        }
        return Reply{status, QJsonObject{{QStringLiteral("error"), error}}};
    }
    case Wire::mistral: {
        // Both key failures share one bare 401 body with no type; an empty prefix makes request_id
        // just 24 hex digits.
        if (failure == Failure::authentication || failure == Failure::missingKey) {
            return Reply{401,
                QJsonObject{{QStringLiteral("message"), QStringLiteral("Unauthorized")},
                    {QStringLiteral("request_id"), requestId("")}}};
        }
        // A bad request answers 422 on this wire, not 400.
        static const QHash<Failure, std::tuple<int, const char*, const char*>> kinds = {
            {Failure::badRequest, {422, "invalid_request_error", ""}},
            {Failure::rateLimit, {429, "rate_limited", "Requests rate limit exceeded"}},
            {Failure::overloaded, {503, "service_unavailable", "Service unavailable: the model is overloaded"}},
            {Failure::serverError, {500, "internal_server_error", "Internal server error"}},
        };
        const auto [status, type, message] = kinds.value(failure == Failure::quota ? Failure::rateLimit : failure);
        return Reply{status,
            QJsonObject{{QStringLiteral("object"), QStringLiteral("error")},
                {QStringLiteral("message"), detail.isEmpty() ? QString::fromLatin1(message) : detail},
                {QStringLiteral("type"), QString::fromLatin1(type)}, {QStringLiteral("param"), QJsonValue::Null},
                {QStringLiteral("code"), QJsonValue::Null}}};
    }
    case Wire::ollama: {
        // The body is only an "error" string.
        static const QHash<Failure, std::pair<int, const char*>> kinds = {
            {Failure::badRequest, {400, ""}},
            {Failure::authentication, {401, "unauthorized"}},
            {Failure::missingKey, {401, "unauthorized"}},
            {Failure::rateLimit, {429, "rate limit exceeded"}},
            {Failure::overloaded, {503, "server busy, please try again. maximum pending requests exceeded"}},
            {Failure::serverError, {500, "an error was encountered while running the model"}},
        };
        const auto [status, message] = kinds.value(failure == Failure::quota ? Failure::rateLimit : failure);
        return Reply{
            status, QJsonObject{{QStringLiteral("error"), detail.isEmpty() ? QString::fromLatin1(message) : detail}}};
    }
    }
    // Reached only for a wire value outside the listed ones.
    return Reply{500, {}};
}

// A refused structured-mode parameter in the provider's error body.
Reply problemReply(Wire wire, const StructuredProblem& problem)
{
    // Mistral with a location gets the validation shape: "message" is an object holding a "detail"
    // array, and the type is "missing" only when the message is exactly "Field required".
    if (wire == Wire::mistral && !problem.location.isEmpty()) {
        // Mistral's request validation: the failing location and its message under "detail".
        const QJsonObject detail{
            {QStringLiteral("type"),
                problem.message == u"Field required" ? QStringLiteral("missing") : QStringLiteral("value_error")},
            {QStringLiteral("loc"), QJsonArray::fromStringList(problem.location)},
            {QStringLiteral("msg"), problem.message}, {QStringLiteral("input"), QJsonValue::Null}};
        return Reply{problem.status,
            QJsonObject{{QStringLiteral("object"), QStringLiteral("error")},
                {QStringLiteral("message"), QJsonObject{{QStringLiteral("detail"), QJsonArray{detail}}}},
                {QStringLiteral("type"), QStringLiteral("invalid_request_error")},
                {QStringLiteral("param"), QJsonValue::Null}, {QStringLiteral("code"), QJsonValue::Null}}};
    }
    // Every other case takes the wire's bad-request body with the problem's message, then the
    // problem's own status replaces the default (e.g. 400 instead of mistral's 422).
    Reply reply = errorReply(wire, Failure::badRequest, problem.message);
    reply.status = problem.status;
    // openai fills param and code from the problem, null where empty; gemini's numeric code is
    // rewritten to match, since errorReply wrote the bad-request status into it.
    if (wire == Wire::openai) {
        QJsonObject error = reply.body.value(u"error").toObject();
        error.insert(QStringLiteral("param"), problem.param.isEmpty() ? QJsonValue::Null : QJsonValue(problem.param));
        error.insert(QStringLiteral("code"), problem.code.isEmpty() ? QJsonValue::Null : QJsonValue(problem.code));
        reply.body.insert(QStringLiteral("error"), error);
    } else if (wire == Wire::gemini) {
        QJsonObject error = reply.body.value(u"error").toObject();
        error.insert(QStringLiteral("code"), problem.status);
        reply.body.insert(QStringLiteral("error"), error);
    }
    return reply;
}

// ---- one request --------------------------------------------------------------------------------

std::optional<QString> bodyProblem(Wire wire, const QJsonObject& body, const QString& model)
{
    // needs checks only that the key is present, so "model": null passes for claude, openai and
    // mistral.
    const auto needs = [&body](const char* key) { return !body.contains(QLatin1String(key)); };
    switch (wire) {
    case Wire::claude:
        if (needs("model")) {
            return QStringLiteral("model: Field required");
        }
        if (needs("max_tokens")) {
            return QStringLiteral("max_tokens: Field required");
        }
        // messages must be a non-empty array; a string or an empty array reads as missing.
        if (!body.value(u"messages").isArray() || body.value(u"messages").toArray().isEmpty()) {
            return QStringLiteral("messages: Field required");
        }
        return std::nullopt;
    case Wire::openai:
    case Wire::mistral:
        if (needs("model")) {
            return QStringLiteral("you must provide a model parameter");
        }
        if (!body.value(u"messages").isArray() || body.value(u"messages").toArray().isEmpty()) {
            return QStringLiteral("Missing required parameter: 'messages'.");
        }
        return std::nullopt;
    case Wire::gemini:
        // gemini's model comes from the path, not the body.
        if (model.isEmpty()) {
            return QStringLiteral("model is required");
        }
        if (!body.value(u"contents").isArray() || body.value(u"contents").toArray().isEmpty()) {
            return QStringLiteral("* GenerateContentRequest.contents: contents is not specified");
        }
        return std::nullopt;
    case Wire::ollama:
        // Only a non-empty model string is needed; the prompt itself is not checked.
        if (body.value(u"model").toString().isEmpty()) {
            return QStringLiteral("model is required");
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Checks run in a fixed order: key, claude version, JSON parse, required fields, structured
// parameters, legacy refusal, and only then does the key choose the behaviour. So a body with
// errors sent with the "rate-limited" key gets a bad request, not a 429.
Reply answer(Wire wire, const QHttpServerRequest& request, QString model)
{
    QString key;
    switch (wire) {
    case Wire::claude:
        // The key header, or a bearer token as today's client sends it.
        key = QString::fromUtf8(header(request, "x-api-key"));
        if (key.isEmpty()) {
            key = bearer(request);
        }
        break;
    case Wire::openai:
    case Wire::mistral:
        key = bearer(request);
        break;
    case Wire::gemini:
        // The key header is the documented form; the query parameter is still accepted.
        key = QString::fromUtf8(header(request, "x-goog-api-key"));
        if (key.isEmpty()) {
            key = QUrlQuery(request.url()).queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded);
        }
        break;
    case Wire::ollama:
        // A local server asks for no key.
        key = bearer(request);
        // Without a bearer, ollama acts as "demo-key", so it never reaches the missing-key error.
        if (key.isEmpty()) {
            key = QStringLiteral("demo-key");
        }
        break;
    }
    // Reached when openai or mistral has no bearer, claude has neither header nor bearer, or
    // gemini has neither header nor "key" query item.
    if (key.isEmpty()) {
        return errorReply(wire, Failure::missingKey);
    }
    // The version must be four, two and two digits joined by hyphens, whatever the date; a missing
    // header and any other form are separate bad requests.
    if (wire == Wire::claude) {
        // Every dated version is accepted: the clients move to newer ones as the API grows.
        static const QRegularExpression kVersion(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}$)"));
        const QString version = QString::fromUtf8(header(request, "anthropic-version")).trimmed();
        if (version.isEmpty()) {
            return errorReply(wire, Failure::badRequest, QStringLiteral("anthropic-version: header is required"));
        }
        if (!kVersion.match(version).hasMatch()) {
            return errorReply(wire, Failure::badRequest,
                QStringLiteral("anthropic-version: invalid version \"") + version + QStringLiteral("\""));
        }
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body(), &parseError);
    // Valid JSON that is not an object, such as an array, is refused too.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return errorReply(wire, Failure::badRequest,
            wire == Wire::ollama ? QStringLiteral("invalid character in request body")
                                 : QStringLiteral("The request body is not valid JSON."));
    }
    const QJsonObject body = document.object();
    // For gemini, model stays the name taken from the path.
    if (wire != Wire::gemini) {
        model = body.value(u"model").toString();
    }
    // The problem text goes out as the detail of the wire's bad-request body.
    if (const auto problem = bodyProblem(wire, body, model)) {
        return errorReply(wire, Failure::badRequest, *problem);
    }

    const StructuredReading structured = readStructuredRequest(wire, body);
    // A refused structured parameter answers in the wire's error shape before the key is looked
    // at.
    if (structured.problem) {
        return problemReply(wire, *structured.problem);
    }
    // Models of the emulation named "legacy-…" have no structured mode, as older models have not.
    if (structured.request.json && model.startsWith(u"legacy-")) {
        return problemReply(wire, structuredModeRefusal(wire, model));
    }

    const QString prompt = userPrompt(wire, body);
    // With a schema the fields come from it, every one answered (null when the page says nothing).
    const QString product = structured.request.schema ? standInProductJson(prompt, structured.request.fields)
                                                      : standInProductJson(prompt);
    // Counted in body bytes, not characters, so non-ASCII text gives higher token counts.
    const qsizetype requestChars = request.body().size();
    // Empty when no tool call is forced, and envelope then answers with plain text.
    const QString& tool = structured.request.toolName;
    // "demo-key" and "slow" give the same answer; "slow" only makes respond hold it back.
    if (key == u"demo-key" || key == u"slow") {
        Reply reply{200, envelope(wire, model, product, requestChars, tool)};
        reply.slow = key == u"slow";
        return reply;
    }
    // Each error key answers the wire's own body for that failure, before any text is produced.
    if (key == u"rate-limited") {
        return errorReply(wire, Failure::rateLimit);
    }
    if (key == u"overloaded") {
        return errorReply(wire, Failure::overloaded);
    }
    if (key == u"quota-exceeded") {
        return errorReply(wire, Failure::quota);
    }
    if (key == u"server-error") {
        return errorReply(wire, Failure::serverError);
    }
    // Prose with no JSON and no tool, so even a forced tool call gets a text block.
    if (key == u"no-json") {
        return Reply{200,
            envelope(wire, model, QStringLiteral("I could not find a product on this page, sorry."), requestChars)};
    }
    // The product sits in a markdown fence between chatter; no tool is passed, so it stays text.
    if (key == u"fenced") {
        return Reply{200,
            envelope(wire, model,
                QStringLiteral("Here is the product data:\n```json\n") + product
                    + QStringLiteral("\n```\nLet me know if you need anything else."),
                requestChars)};
    }
    if (key == u"malformed") {
        // The answer cut by the output limit: half an object, or a tool call without its input.
        const QString half
            = wire == Wire::claude && !tool.isEmpty() ? QStringLiteral("{}") : product.left(product.size() / 2);
        return Reply{200, envelope(wire, model, half, requestChars, tool, Ending::cut)};
    }
    // No text at all: claude's content is empty, openai and mistral give null content, gemini has
    // no parts, ollama an empty response.
    if (key == u"empty") {
        return Reply{200, envelope(wire, model, std::nullopt, requestChars, tool)};
    }
    // Any other key counts as a refused key.
    return errorReply(wire, Failure::authentication);
}

// One instance is shared by every route through a shared_ptr, so one delay applies to all wires.
struct AIState {
    int slowDelayMs = kDefaultSlowDelayMs;
};

// A normal reply is written at once. A slow one moves the responder into a shared_ptr, so the
// copyable timer lambda can keep it alive until the delay ends.
void respond(QHttpServerResponder&& responder, const Reply& reply, QObject* context, const AIState& state)
{
    const QByteArray body = QJsonDocument(reply.body).toJson(QJsonDocument::Compact);
    const auto status = static_cast<QHttpServerResponder::StatusCode>(reply.status);
    if (!reply.slow) {
        responder.write(body, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}}, status);
        return;
    }
    // The QPointer goes null if the socket is destroyed; the timer is tied to context, so it is
    // dropped if context goes first.
    QPointer<QTcpSocket> socket = responder.socket();
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    QTimer::singleShot(state.slowDelayMs, context, [socket, held, body, status] {
        // Writing after the client went away crashes the server.
        if (socket && socket->state() == QAbstractSocket::ConnectedState) {
            held->write(body, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}}, status);
        }
    });
}

} // namespace

// state is created once here and captured by every handler; http is used only while routes are
// registered.
void registerAIRoutes(QHttpServer& http, QObject* context)
{
    auto state = std::make_shared<AIState>();
    // The route handler captures context, state and wire by value, so it stays valid after this
    // function returns.
    const auto simple = [&http, context, state](const char* path, Wire wire) {
        http.route(QString::fromLatin1(path), Method::Post,
            [context, state, wire](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                respond(std::move(responder), answer(wire, request, {}), context, *state);
            });
    };
    simple("/ai/claude/v1/messages", Wire::claude);
    simple("/ai/openai/v1/chat/completions", Wire::openai);
    simple("/ai/mistral/v1/chat/completions", Wire::mistral);
    simple("/ai/ollama/api/generate", Wire::ollama);
    // The stable v1 API (today's client's default) and v1beta take the same request.
    auto gemini
        = [context, state](const QString& target, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
              // For "x:generateContent" the model is "x". A missing colon (-1) or a leading one is
              // refused, and any other method, such as "x:streamGenerateContent", is named in the
              // error.
              const qsizetype colon = target.lastIndexOf(u':');
              if (colon <= 0 || target.mid(colon + 1) != u"generateContent") {
                  respond(std::move(responder),
                      errorReply(Wire::gemini, Failure::badRequest,
                          QStringLiteral("Unknown method: ") + target.mid(colon + 1)),
                      context, *state);
                  return;
              }
              respond(std::move(responder), answer(Wire::gemini, request, target.left(colon)), context, *state);
          };
    // A copy for the second route, since each http.route call takes its own handler by move.
    auto geminiV1 = gemini;
    http.route(QStringLiteral("/ai/gemini/v1beta/models/<arg>"), Method::Post, std::move(gemini));
    http.route(QStringLiteral("/ai/gemini/v1/models/<arg>"), Method::Post, std::move(geminiV1));
    // Test switch: the delay of the "slow" key.
    http.route(QStringLiteral("/sandbox/ai/slow"), Method::Post,
        [state](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            // A body that does not parse gives an empty object and ends at the delayMs check.
            const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
            if (!body.value(u"delayMs").isDouble()) {
                responder.write(QJsonDocument(QJsonObject{{QStringLiteral("success"), false},
                                                  {QStringLiteral("message"), QStringLiteral("Give a \"delayMs\".")}})
                                    .toJson(QJsonDocument::Compact),
                    {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}},
                    QHttpServerResponder::StatusCode::BadRequest);
                return;
            }
            // toInt gives 0 for a value that is not a whole number in int range; the clamp then
            // keeps it within 0 to kMaxSlowDelayMs, so -5 becomes 0 and 999999 becomes 300000.
            state->slowDelayMs = std::clamp(body.value(u"delayMs").toInt(), 0, kMaxSlowDelayMs);
            responder.write(
                QJsonDocument(QJsonObject{{QStringLiteral("success"), true}}).toJson(QJsonDocument::Compact),
                {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}});
        });
}

} // namespace quiverly::sandbox
