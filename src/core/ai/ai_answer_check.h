#pragma once

#include "ai/ai_field_definition.h"
#include "extraction/extracted_product.h"

#include <QCborMap>
#include <QMap>
#include <QString>

#include <optional>

namespace quiverly
{

// An AI answer after it was checked against the page it describes.
struct CheckedAnswer {
    QCborMap data;
    // Data key → where its value came from.
    QMap<QString, FieldSource> sources;
    // Keys whose AI value the page's machine-readable data replaced.
    QStringList takenFromPage;
};

// Checks an AI answer against the page the AI read, with the rule-based reading of the same
// download:
// - fields the AI left empty (absent, null, empty) are filled from the page's reading;
// - where the page's machine-readable data (JSON-LD offers, microdata, OpenGraph product tags)
//   states a price, currency or reference and the AI's value differs, the page's value wins;
// - picture addresses of the AI are kept only when the page names them.
// The data's keys are the asked fields' names; a field plays the part of a product field when its
// name is that field's generic name ("price") or the name a CRM gives it ("list_price").
class AIAnswerCheck
{
public:
    // `html` is the page's decoded text, `url` its address.
    static CheckedAnswer check(
        const QCborMap& answer, const QList<AIFieldDefinition>& fields, const QString& html, const QString& url);

    // Whether the page names the picture `address`: written whole, or by its path on the page's
    // own host (a relative link), or by host and path on another host (a link without scheme).
    static bool pageNamesPicture(const QString& address, const QString& html, const QString& pageUrl);

    // The product field a data key stands for ("name", "price", …), absent for other keys.
    static std::optional<QString> roleOf(const QString& key);
};

} // namespace quiverly
