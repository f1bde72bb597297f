#pragma once

#include "extraction/block_page.h"
#include "extraction/field_source.h"

#include <QByteArray>
#include <QCborMap>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace quiverly
{

// Where an extraction result came from.
enum class ExtractionMethod { ai, ruleBased };

// "ExtractionMethod.ai" / "ExtractionMethod.ruleBased", as written to logs and reports.
QString extractionMethodText(ExtractionMethod method);

// Technical characteristics, name → value, in insertion order; names are unique.
using Specifications = QList<QPair<QString, QString>>;

// Sets `name` to `value`, keeping the position of an existing equal name.
void setSpecification(Specifications& specs, const QString& name, const QString& value);

// The options a product is offered in (a size, a colour), name → values, both in page order; names
// are unique.
using VariantAttributes = QList<QPair<QString, QStringList>>;

// The result of every extraction path (rule-based, web view, AI). A value type: copies are
// independent and nothing changes it after it is built.
struct ExtractedProduct {
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QString> sku;
    // As found on the page: may hold currency signs, separators and words.
    std::optional<QString> price;
    std::optional<QString> currency;
    // The price before a reduction (struck through, "compare at", the offer's list price), as found
    // on the page; only kept when it is above the price. `price` is then what the product sells for.
    std::optional<QString> regularPrice;
    // Whether the product can be bought, as a schema.org name: "InStock", "OutOfStock", "PreOrder",
    // "BackOrder", "LimitedAvailability", "Discontinued" or "SoldOut".
    std::optional<QString> availability;
    std::optional<QString> brand;
    std::optional<QString> category;
    // Absolute links or data: links; never absent, may be empty.
    QStringList imageUrls;
    std::optional<QString> url;
    std::optional<Specifications> specifications;
    // The variant options the page offers; the other fields describe the default (first) variant.
    VariantAttributes attributes;
    // The source record (the JSON-LD product object or the AI response data), members in the
    // order they were written, nested maps included; empty otherwise.
    QCborMap rawData;
    // Field → where its value came from: the generic names ("name", "price", "imageUrls", …) for
    // the rule-based readings, the data's own keys for an AI answer. Empty when unknown.
    QMap<QString, FieldSource> fieldSources;
    // The provider whose answer holds the fields whose source is the AI.
    std::optional<QString> aiProvider;
    // Some of the AI's values were replaced by what the page's machine-readable data states.
    bool correctedFromPage = false;
    // The page stood in for the product (a bot check, a refusal, a consent wall, a missing page):
    // nothing else is filled.
    std::optional<BlockedPage> blocked;

    // The price as a number (PriceReader); absent when there is no price or it holds no amount.
    std::optional<double> numericPrice() const;
    // "12" for whole numbers, "12.50" otherwise, the price text unchanged when it does not parse.
    std::optional<QString> cleanPrice() const;
    // The same for the regular price.
    std::optional<QString> cleanRegularPrice() const;
    // Any of name, description, SKU or price present, or at least one image.
    bool hasData() const;
    // For logs: "ExtractedProduct(name: …, price: …, sku: …, brand: …, imageUrls: N images, specs: M)",
    // or "ExtractedProduct(blocked: KIND)" for a block page.
    QString toString() const;

    bool operator==(const ExtractedProduct&) const = default;
};

// The product as JSON (the command-line tool and debugging): absent fields are left out (the regular
// price and the availability as "regular_price" and "availability"), the field sources as
// "fieldSources" when known; a block page adds "blocked" (its kind's name) and "reason".
QJsonObject extractedProductToJson(const ExtractedProduct& product);
// A block page as the tools print it: {"blocked": KIND, "reason": TEXT}.
QJsonObject blockedPageToJson(const BlockedPage& blocked);
// The attributes as one compact JSON object whose members keep their page order.
QByteArray attributesJsonText(const VariantAttributes& attributes);

} // namespace quiverly
