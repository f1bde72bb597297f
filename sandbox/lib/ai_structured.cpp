// The structured modes of the AI provider emulations: the request parameters each provider
// publishes, checked as strictly as the provider checks them, with its own error wording.
#include "ai_structured.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

namespace quiverly::sandbox
{

namespace
{

// Maps a JSON value to the type word used in the OpenAI "invalid_type" message. Null and undefined
// both reach the default branch and read "null", so a response_format set to JSON null is reported
// as "got null".
QString jsonTypeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return QStringLiteral("boolean");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    default:
        return QStringLiteral("null");
    }
}

// Lists a schema's properties as (name, description) pairs. The order is every name from
// "propertyOrdering", then from "required", then the remaining keys in QJsonObject's sorted order.
// For example, properties {a, b, name} with required ["name", "b"] gives name, b, a. Names not in
// properties are skipped, and so are names already listed.
QList<QPair<QString, QString>> propertiesOf(const QJsonObject& schema)
{
    QList<QPair<QString, QString>> fields;
    const QJsonObject properties = schema.value(u"properties").toObject();
    // "propertyOrdering" (Gemini) and "required" keep the order the caller wrote; QJsonObject
    // sorts its keys.
    QStringList order;
    // "propertyOrdering" is read first, so where both arrays exist its order wins over "required".
    for (const char* key : {"propertyOrdering", "required"}) {
        for (const QJsonValue& name : schema.value(QLatin1String(key)).toArray()) {
            if (name.isString() && properties.contains(name.toString()) && !order.contains(name.toString())) {
                order.append(name.toString());
            }
        }
    }
    // Properties named by neither array follow in alphabetical key order, because QJsonObject
    // iterates sorted.
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (!order.contains(it.key())) {
            order.append(it.key());
        }
    }
    for (const QString& name : std::as_const(order)) {
        // The description is empty when the property is not an object or has no string
        // "description".
        fields.append({name, properties.value(name).toObject().value(u"description").toString()});
    }
    return fields;
}

// ---- OpenAI and Mistral -------------------------------------------------------------------------

StructuredProblem openAIProblem(const QString& message, const QString& param, const QString& code)
{
    // OpenAI errors carry status 400 with a param and a code, and no location path.
    return StructuredProblem{400, message, param, code, {}};
}

StructuredProblem mistralProblem(const QStringList& location, const QString& message)
{
    // Mistral errors carry status 422 with a location rooted at "body". For example,
    // {"response_format", "type"} becomes ["body", "response_format", "type"].
    return StructuredProblem{422, message, {}, {}, QStringList{QStringLiteral("body")} + location};
}

// OpenAI's strict mode: every object closed, every property required, at every depth.
std::optional<QString> strictSchemaProblem(const QJsonObject& schema, const QString& context)
{
    // A node counts as an object if "type" is the string "object" or an array containing it, such
    // as ["object", "null"].
    const QString type = schema.value(u"type").toString();
    const bool isObject = type == u"object" || schema.value(u"type").toArray().contains(QStringLiteral("object"));
    if (isObject) {
        // A missing "additionalProperties" fails here as well as true does, since only the literal
        // false passes.
        if (schema.value(u"additionalProperties") != QJsonValue(false)) {
            return QStringLiteral("In context=(%1), 'additionalProperties' is required to be supplied and to be false.")
                .arg(context);
        }
        const QJsonObject properties = schema.value(u"properties").toObject();
        const QJsonArray required = schema.value(u"required").toArray();
        // Keys are visited in sorted order, so when several are missing from "required", the
        // alphabetically first one is reported. Only the first problem found anywhere is returned.
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            if (!required.contains(it.key())) {
                return QStringLiteral("In context=(%1), 'required' is required to be supplied and to be an array "
                                      "including every key in properties. Missing '%2'.")
                    .arg(context, it.key());
            }
            // Builds the path shown in the message. A top-level "offers" gives "'properties',
            // 'offers'", and its inner "price" gives "'properties', 'offers', 'properties',
            // 'price'".
            const QString inner = context.isEmpty() ? QStringLiteral("'properties', '%1'").arg(it.key())
                                                    : context + QStringLiteral(", 'properties', '%1'").arg(it.key());
            // A property that is not a JSON object is read as an empty object, has no type, and
            // passes.
            if (auto problem = strictSchemaProblem(it.value().toObject(), inner)) {
                return problem;
            }
        }
    }
    // "items" is followed whatever the node's type, with ", 'items'" added to the path.
    if (schema.contains(u"items")) {
        return strictSchemaProblem(schema.value(u"items").toObject(),
            context.isEmpty() ? QStringLiteral("'items'") : context + QStringLiteral(", 'items'"));
    }
    return std::nullopt;
}

// Serves both OpenAI and Mistral, running checks in a fixed order: format is an object, type is
// present, type is known, json_schema is an object, name is a string, name pattern, schema is an
// object, schema type, then strict. The first failure returns with a problem and leaves the
// request flags unset. An absent response_format yields a default reading with no problem.
StructuredReading readChatFormat(AIWire wire, const QJsonObject& body)
{
    StructuredReading reading;
    if (!body.contains(u"response_format")) {
        return reading;
    }
    const bool openai = wire == AIWire::openai;
    const QJsonValue format = body.value(u"response_format");
    if (!format.isObject()) {
        reading.problem = openai
            ? openAIProblem(
                QStringLiteral("Invalid type for 'response_format': expected an object, but got %1 instead.")
                    .arg(jsonTypeName(format)),
                QStringLiteral("response_format"), QStringLiteral("invalid_type"))
            : mistralProblem({QStringLiteral("response_format")}, QStringLiteral("Input should be a valid dictionary"));
        return reading;
    }
    const QJsonObject object = format.toObject();
    // A non-string type such as 5 reads as empty. It passes the presence check and fails the
    // known-values check with '' in the message.
    const QString type = object.value(u"type").toString();
    static const QStringList kTypes
        = {QStringLiteral("text"), QStringLiteral("json_object"), QStringLiteral("json_schema")};
    if (!object.contains(u"type")) {
        reading.problem = openai ? openAIProblem(QStringLiteral("Missing required parameter: 'response_format.type'."),
                              QStringLiteral("response_format.type"), QStringLiteral("missing_required_parameter"))
                                 : mistralProblem({QStringLiteral("response_format"), QStringLiteral("type")},
                                     QStringLiteral("Field required"));
        return reading;
    }
    if (!kTypes.contains(type)) {
        reading.problem = openai
            ? openAIProblem(QStringLiteral("Invalid value: '%1'. Supported values are: 'text', 'json_object', and "
                                           "'json_schema'.")
                                .arg(type),
                QStringLiteral("response_format.type"), QStringLiteral("invalid_value"))
            : mistralProblem({QStringLiteral("response_format"), QStringLiteral("type")},
                QStringLiteral("Input should be 'text', 'json_object' or 'json_schema'"));
        return reading;
    }
    // "text" asks for ordinary output, so neither json nor schema is set.
    if (type == u"text") {
        return reading;
    }
    // Set before the json_schema checks. A later failure still returns with json true, but the
    // caller also gets a problem.
    reading.request.json = true;
    if (type == u"json_object") {
        return reading;
    }
    const QJsonValue jsonSchema = object.value(u"json_schema");
    if (!jsonSchema.isObject()) {
        reading.problem = openai
            ? openAIProblem(QStringLiteral("Missing required parameter: 'response_format.json_schema'."),
                QStringLiteral("response_format.json_schema"), QStringLiteral("missing_required_parameter"))
            : mistralProblem(
                {QStringLiteral("response_format"), QStringLiteral("json_schema")}, QStringLiteral("Field required"));
        return reading;
    }
    const QJsonObject definition = jsonSchema.toObject();
    // Accepts 1 to 64 characters of letters, digits, underscore and hyphen.
    static const QRegularExpression kName(QStringLiteral("^[a-zA-Z0-9_-]{1,64}$"));
    const QString name = definition.value(u"name").toString();
    // A missing name and a non-string name give the same missing-parameter error on both wires.
    // Mistral never checks the pattern.
    if (!definition.value(u"name").isString()) {
        reading.problem = openai
            ? openAIProblem(QStringLiteral("Missing required parameter: 'response_format.json_schema.name'."),
                QStringLiteral("response_format.json_schema.name"), QStringLiteral("missing_required_parameter"))
            : mistralProblem({QStringLiteral("response_format"), QStringLiteral("json_schema"), QStringLiteral("name")},
                QStringLiteral("Field required"));
        return reading;
    }
    if (openai && !kName.match(name).hasMatch()) {
        reading.problem = openAIProblem(QStringLiteral("Invalid 'response_format.json_schema.name': string does not "
                                                       "match pattern. Expected a string that matches the pattern "
                                                       "'^[a-zA-Z0-9_-]+$'."),
            QStringLiteral("response_format.json_schema.name"), QStringLiteral("invalid_value"));
        return reading;
    }
    const QJsonValue schema = definition.value(u"schema");
    // An absent or non-object schema is reported by OpenAI as type "None".
    if (!schema.isObject()) {
        reading.problem = openai
            ? openAIProblem(QStringLiteral("Invalid schema for response_format '%1': schema must be a JSON Schema of "
                                           "'type: \"object\"', got 'type: \"None\"'.")
                                .arg(name),
                QStringLiteral("response_format"), QString())
            : mistralProblem(
                {QStringLiteral("response_format"), QStringLiteral("json_schema"), QStringLiteral("schema")},
                QStringLiteral("Field required"));
        return reading;
    }
    // Only OpenAI insists on a top-level object type. Mistral accepts any schema object.
    if (openai && schema.toObject().value(u"type").toString() != u"object") {
        reading.problem = openAIProblem(QStringLiteral("Invalid schema for response_format '%1': schema must be a "
                                                       "JSON Schema of 'type: \"object\"', got 'type: \"%2\"'.")
                                            .arg(name, schema.toObject().value(u"type").toString()),
            QStringLiteral("response_format"), QString());
        return reading;
    }
    // Strict validation runs only when "strict" is the boolean true. Its message is prefixed with
    // the schema name.
    if (openai && definition.value(u"strict") == QJsonValue(true)) {
        if (const auto problem = strictSchemaProblem(schema.toObject(), QString())) {
            reading.problem
                = openAIProblem(QStringLiteral("Invalid schema for response_format '%1': ").arg(name) + *problem,
                    QStringLiteral("response_format"), QString());
            return reading;
        }
    }
    // Reaching here means the request asks for schema-bound JSON, with fields ordered by
    // propertiesOf.
    reading.request.schema = true;
    reading.request.fields = propertiesOf(schema.toObject());
    return reading;
}

// ---- Anthropic ----------------------------------------------------------------------------------

StructuredProblem anthropicProblem(const QString& message)
{
    // Anthropic errors are a bare 400 with a message.
    return StructuredProblem{400, message, {}, {}, {}};
}

// Checks Anthropic tool use. Without tools and without tool_choice, the reading stays plain. Tools
// are checked in index order, and each message starts "tools.<index>.". Only a tool_choice of
// "any" or "tool" turns the reading into a schema request bound to one tool's input_schema.
StructuredReading readTools(const QJsonObject& body)
{
    StructuredReading reading;
    if (!body.contains(u"tools") && !body.contains(u"tool_choice")) {
        return reading;
    }
    const QJsonValue toolsValue = body.value(u"tools");
    // When only tool_choice is given, the undefined value becomes an empty array below.
    if (body.contains(u"tools") && !toolsValue.isArray()) {
        reading.problem = anthropicProblem(QStringLiteral("tools: Input should be a valid list"));
        return reading;
    }
    const QJsonArray tools = toolsValue.toArray();
    QHash<QString, QJsonObject> byName;
    static const QRegularExpression kName(QStringLiteral("^[a-zA-Z0-9_-]{1,128}$"));
    for (qsizetype i = 0; i < tools.size(); ++i) {
        const QString at = QStringLiteral("tools.%1.").arg(i);
        if (!tools.at(i).isObject()) {
            // chopped(1) drops the trailing dot, so the path reads "tools.2: Input should be a
            // valid dictionary".
            reading.problem = anthropicProblem(at.chopped(1) + QStringLiteral(": Input should be a valid dictionary"));
            return reading;
        }
        const QJsonObject tool = tools.at(i).toObject();
        if (!tool.value(u"name").isString()) {
            reading.problem = anthropicProblem(at + QStringLiteral("name: Field required"));
            return reading;
        }
        const QString name = tool.value(u"name").toString();
        if (!kName.match(name).hasMatch()) {
            reading.problem
                = anthropicProblem(at + QStringLiteral("name: String should match pattern '^[a-zA-Z0-9_-]{1,128}$'"));
            return reading;
        }
        if (!tool.value(u"input_schema").isObject()) {
            reading.problem = anthropicProblem(at + QStringLiteral("input_schema: Field required"));
            return reading;
        }
        if (tool.value(u"input_schema").toObject().value(u"type").toString() != u"object") {
            reading.problem = anthropicProblem(at + QStringLiteral("input_schema.type: Input should be 'object'"));
            return reading;
        }
        // Duplicates are caught only after the second tool passes its own checks, so an invalid
        // duplicate reports its own fault first.
        if (byName.contains(name)) {
            reading.problem = anthropicProblem(QStringLiteral("tools: Tool names must be unique."));
            return reading;
        }
        byName.insert(name, tool);
    }
    // Tools without tool_choice are accepted but request no structured output.
    if (!body.contains(u"tool_choice")) {
        return reading;
    }
    const QJsonValue choiceValue = body.value(u"tool_choice");
    if (!choiceValue.isObject()) {
        reading.problem = anthropicProblem(QStringLiteral("tool_choice: Input should be a valid dictionary"));
        return reading;
    }
    const QJsonObject choice = choiceValue.toObject();
    const QString type = choice.value(u"type").toString();
    static const QStringList kTypes
        = {QStringLiteral("auto"), QStringLiteral("any"), QStringLiteral("tool"), QStringLiteral("none")};
    if (!kTypes.contains(type)) {
        reading.problem = anthropicProblem(QStringLiteral("tool_choice: Input tag '%1' found using 'type' does not "
                                                          "match any of the expected tags: 'auto', 'any', 'tool', "
                                                          "'none'")
                                               .arg(type));
        return reading;
    }
    // "none" and "auto" force no tool, so even with tools present the reading stays plain.
    if (type == u"none" || type == u"auto") {
        return reading;
    }
    // Only "any" and "tool" need tools. An absent tools list also lands here.
    if (tools.isEmpty()) {
        reading.problem
            = anthropicProblem(QStringLiteral("tool_choice: tool_choice may only be specified while providing tools."));
        return reading;
    }
    // Read for every type, but replaced in the "any" branch.
    QString name = choice.value(u"name").toString();
    if (type == u"tool") {
        if (!choice.value(u"name").isString()) {
            reading.problem = anthropicProblem(QStringLiteral("tool_choice.tool.name: Field required"));
            return reading;
        }
        if (!byName.contains(name)) {
            reading.problem = anthropicProblem(QStringLiteral("Tool '%1' not found in 'tools'").arg(name));
            return reading;
        }
    } else {
        // "any" binds the answer to the first tool in the array.
        name = tools.at(0).toObject().value(u"name").toString();
    }
    reading.request.schema = true;
    reading.request.json = true;
    reading.request.toolName = name;
    // Fields come from the chosen tool's input_schema, which the loop has already shown to be an
    // object.
    reading.request.fields = propertiesOf(byName.value(name).value(u"input_schema").toObject());
    return reading;
}

// ---- Gemini -------------------------------------------------------------------------------------

StructuredProblem geminiProblem(const QString& message)
{
    // Gemini errors are a bare 400 with a message. Several messages end in a newline.
    return StructuredProblem{400, message, {}, {}, {}};
}

// Checks a Gemini response schema recursively and returns the first problem. Type names are
// matched case-insensitively, so "object" and "OBJECT" both pass. Types other than ARRAY and
// OBJECT get no further checks.
std::optional<QString> geminiSchemaProblem(const QJsonObject& schema, const QString& path)
{
    static const QSet<QString> kTypes = {QStringLiteral("STRING"), QStringLiteral("NUMBER"), QStringLiteral("INTEGER"),
        QStringLiteral("BOOLEAN"), QStringLiteral("ARRAY"), QStringLiteral("OBJECT")};
    const QJsonValue type = schema.value(u"type");
    if (!type.isString()) {
        return QStringLiteral("* GenerateContentRequest.%1.type: must be specified\n").arg(path);
    }
    // The message echoes the type exactly as the caller wrote it.
    if (!kTypes.contains(type.toString().toUpper())) {
        return QStringLiteral("Invalid value at '%1.type' (type.googleapis.com/google.ai.generativelanguage.v1beta."
                              "Type), \"%2\"")
            .arg(path, type.toString());
    }
    const QString upper = type.toString().toUpper();
    // An array needs an object "items", which is checked with ".items" added to the path.
    if (upper == u"ARRAY") {
        if (!schema.value(u"items").isObject()) {
            return QStringLiteral("* GenerateContentRequest.%1.items: missing field.\n").arg(path);
        }
        return geminiSchemaProblem(schema.value(u"items").toObject(), path + QStringLiteral(".items"));
    }
    if (upper == u"OBJECT") {
        const QJsonObject properties = schema.value(u"properties").toObject();
        // An OBJECT node with no properties, or a non-object "properties", is refused.
        if (properties.isEmpty()) {
            return QStringLiteral("* GenerateContentRequest.%1.properties: should be non-empty for OBJECT type\n")
                .arg(path);
        }
        // Sorted key order again. A property path looks like
        // generation_config.response_schema.properties["price"].
        for (auto it = properties.begin(); it != properties.end(); ++it) {
            if (auto problem = geminiSchemaProblem(
                    it.value().toObject(), path + QStringLiteral(".properties[\"%1\"]").arg(it.key()))) {
                return problem;
            }
        }
        // Every "required" entry must name a defined property. A non-string entry reads as empty
        // and is reported with an empty name.
        for (const QJsonValue& name : schema.value(u"required").toArray()) {
            if (!properties.contains(name.toString())) {
                return QStringLiteral("* GenerateContentRequest.%1.required[%2]: property is not defined\n")
                    .arg(path, name.toString());
            }
        }
    }
    return std::nullopt;
}

// A missing or non-object generationConfig reads as empty and gives a plain reading.
StructuredReading readGeminiConfig(const QJsonObject& body)
{
    StructuredReading reading;
    const QJsonObject config = body.value(u"generationConfig").toObject();
    const bool hasMime = config.contains(u"responseMimeType");
    const bool hasSchema = config.contains(u"responseSchema");
    if (!hasMime && !hasSchema) {
        return reading;
    }
    static const QStringList kMimeTypes = {QStringLiteral("text/plain"), QStringLiteral("application/json"),
        QStringLiteral("application/xml"), QStringLiteral("application/yaml"), QStringLiteral("text/x.enum")};
    // A missing or non-string mime type counts as text/plain.
    const QString mime = config.value(u"responseMimeType").toString(QStringLiteral("text/plain"));
    if (!kMimeTypes.contains(mime)) {
        reading.problem = geminiProblem(
            QStringLiteral("* GenerateContentRequest.generation_config.response_mime_type: allowed mimetypes are "
                           "`text/plain`, `application/json`, `application/xml`, `application/yaml` and "
                           "`text/x.enum`.\n"));
        return reading;
    }
    if (hasSchema) {
        // A schema sent without any mime type fails here, because the default is text/plain.
        if (mime != u"application/json" && mime != u"text/x.enum") {
            reading.problem = geminiProblem(
                QStringLiteral("* GenerateContentRequest.generation_config.response_mime_type: response_mime_type must "
                               "be application/json or text/x.enum when response_schema is set.\n"));
            return reading;
        }
        // This mirrors the wording Gemini uses when responseSchema is a list, and is used for any
        // non-object value.
        if (!config.value(u"responseSchema").isObject()) {
            reading.problem = geminiProblem(
                QStringLiteral("Invalid JSON payload received. Unknown name \"responseSchema\" at 'generation_config': "
                               "Proto field is not repeating, cannot start list."));
            return reading;
        }
        if (auto problem = geminiSchemaProblem(
                config.value(u"responseSchema").toObject(), QStringLiteral("generation_config.response_schema"))) {
            reading.problem = geminiProblem(*problem);
            return reading;
        }
        reading.request.schema = true;
        reading.request.fields = propertiesOf(config.value(u"responseSchema").toObject());
    }
    // text/x.enum with a schema sets schema but not json. application/xml or yaml alone gives a
    // plain reading with no problem.
    reading.request.json = mime == u"application/json";
    return reading;
}

// ---- Ollama -------------------------------------------------------------------------------------

StructuredReading readOllamaFormat(const QJsonObject& body)
{
    // Absent, null and empty-string formats mean ordinary output.
    StructuredReading reading;
    const QJsonValue format = body.value(u"format");
    if (format.isUndefined() || format.isNull() || (format.isString() && format.toString().isEmpty())) {
        return reading;
    }
    // The only accepted string is "json", which asks for free JSON without a schema.
    if (format.isString()) {
        if (format.toString() != u"json") {
            reading.problem = StructuredProblem{
                400, QStringLiteral("invalid format: expected \"json\" or a JSON schema"), {}, {}, {}};
        } else {
            reading.request.json = true;
        }
        return reading;
    }
    // A schema must be an object with a string "type". Numbers, arrays and type-less objects are
    // refused.
    if (!format.isObject() || !format.toObject().value(u"type").isString()) {
        reading.problem = StructuredProblem{400, QStringLiteral("invalid JSON schema in format"), {}, {}, {}};
        return reading;
    }
    reading.request.json = true;
    reading.request.schema = true;
    reading.request.fields = propertiesOf(format.toObject());
    return reading;
}

} // namespace

// Routes to the reader of the given wire. OpenAI and Mistral share one reader. Any value outside
// the listed cases gets a default reading.
StructuredReading readStructuredRequest(AIWire wire, const QJsonObject& body)
{
    switch (wire) {
    case AIWire::openai:
    case AIWire::mistral:
        return readChatFormat(wire, body);
    case AIWire::claude:
        return readTools(body);
    case AIWire::gemini:
        return readGeminiConfig(body);
    case AIWire::ollama:
        return readOllamaFormat(body);
    }
    return {};
}

// Builds the error a provider returns when the model cannot honour the structured mode. Every case
// here answers 400, and only OpenAI fills param. Mistral, Claude and Gemini name the model, and
// Gemini adds the "models/" prefix.
StructuredProblem structuredModeRefusal(AIWire wire, const QString& model)
{
    switch (wire) {
    case AIWire::openai:
        return StructuredProblem{400,
            QStringLiteral(
                "Invalid parameter: 'response_format' of type 'json_schema' is not supported with this model."),
            QStringLiteral("response_format"), QString(), {}};
    case AIWire::mistral:
        return StructuredProblem{400,
            QStringLiteral("response_format of type json_schema is not supported by model '%1'").arg(model), {}, {},
            {}};
    case AIWire::claude:
        return StructuredProblem{400, QStringLiteral("'%1' does not support tool use.").arg(model), {}, {}, {}};
    case AIWire::gemini:
        return StructuredProblem{400, QStringLiteral("Json mode is not enabled for models/%1").arg(model), {}, {}, {}};
    case AIWire::ollama:
        return StructuredProblem{400,
            QStringLiteral("json: cannot unmarshal object into Go struct field GenerateRequest.format of type string"),
            {}, {}, {}};
    }
    return {};
}

} // namespace quiverly::sandbox
