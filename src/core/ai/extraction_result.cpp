/*
 * Turns analysis outcomes into their two public shapes. fromRuleBased converts a rule-based
 * ExtractedProduct into an ExtractionResult whose data is a CBOR map with fixed keys. toJson
 * serialises any result, AI or rule-based, into one JSON object: the core keys are always present,
 * with null for absent values. usage, fieldSources and takenFromPage are added only when they hold
 * something.
 */
#include "ai/extraction_result.h"

#include <QCborArray>
#include <QJsonArray>

namespace quiverly
{

ExtractionResult ExtractionResult::fromRuleBased(const std::optional<ExtractedProduct>& product)
{
    ExtractionResult result;
    result.method = ExtractionMethod::ruleBased;
    // A missing product and one whose hasData() is false are handled alike. Each gives a ruleBased
    // result with no data and the error text, so hasData() on the result is false.
    if (!product || !product->hasData()) {
        result.error = QStringLiteral("No data extracted");
        return result;
    }
    QCborMap data;
    // An absent value leaves its key out of the map instead of storing null. A present but empty
    // string is still stored.
    const auto put = [&data](const char* key, const std::optional<QString>& value) {
        if (value) {
            data.insert(QString::fromLatin1(key), *value);
        }
    };
    put("name", product->name);
    put("description", product->description);
    put("sku", product->sku);
    // Both prices come from the cleaned accessors, not from the raw price fields.
    put("price", product->cleanPrice());
    put("currency", product->currency);
    put("regular_price", product->cleanRegularPrice());
    put("availability", product->availability);
    put("brand", product->brand);
    put("category", product->category);
    if (!product->imageUrls.isEmpty()) {
        data.insert(QStringLiteral("imageUrls"), QCborArray::fromStringList(product->imageUrls));
    }
    put("url", product->url);
    if (product->specifications) {
        QCborMap specifications;
        // Specifications become a nested map; if a name repeats, QCborMap::insert lets the later
        // value overwrite the earlier one.
        for (const auto& [name, value] : *product->specifications) {
            specifications.insert(name, value);
        }
        data.insert(QStringLiteral("specifications"), specifications);
    }
    result.data = data;
    // Only the field sources are copied over; providerName, provider, latencyMs and usage stay
    // unset on a rule-based result.
    result.fieldSources = product->fieldSources;
    return result;
}

QJsonObject ExtractionResult::toJson() const
{
    const auto orNull = [](const auto& value) -> QJsonValue {
        if (!value) {
            return QJsonValue::Null;
        }
        return QJsonValue(*value);
    };
    // method is "ai" only for ExtractionMethod::ai, and every other value is written as
    // "ruleBased". data goes through Qt's CBOR-to-JSON conversion.
    QJsonObject json{
        {QStringLiteral("method"), method == ExtractionMethod::ai ? QStringLiteral("ai") : QStringLiteral("ruleBased")},
        {QStringLiteral("providerName"), orNull(providerName)},
        {QStringLiteral("provider"), provider ? QJsonValue(aiProviderTypeName(*provider)) : QJsonValue::Null},
        {QStringLiteral("latencyMs"), latencyMs ? QJsonValue(*latencyMs) : QJsonValue::Null},
        {QStringLiteral("fallbackReason"), orNull(fallbackReason)},
        {QStringLiteral("error"), orNull(error)},
        {QStringLiteral("data"), data ? QJsonValue(data->toJsonObject()) : QJsonValue::Null},
    };
    // Unlike the core keys above, an absent usage leaves its key out entirely rather than writing
    // null. The same holds for empty fieldSources and takenFromPage.
    if (usage) {
        json.insert(QStringLiteral("usage"),
            QJsonObject{{QStringLiteral("inputTokens"), usage->inputTokens},
                {QStringLiteral("outputTokens"), usage->outputTokens}});
    }
    if (!fieldSources.isEmpty()) {
        QJsonObject sources;
        for (auto it = fieldSources.cbegin(); it != fieldSources.cend(); ++it) {
            // Each source enum is written as the text that fieldSourceName gives it.
            sources.insert(it.key(), fieldSourceName(it.value()));
        }
        json.insert(QStringLiteral("fieldSources"), sources);
    }
    if (!takenFromPage.isEmpty()) {
        json.insert(QStringLiteral("takenFromPage"), QJsonArray::fromStringList(takenFromPage));
    }
    return json;
}

} // namespace quiverly
