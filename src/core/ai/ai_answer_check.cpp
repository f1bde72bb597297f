/*
 * Reconciles an AI answer with the page the AI read. check() reads the page in two ways.
 * UrlProductExtractor::extractFromHtml gives a full rule-based reading, and statedByPage takes
 * price, currency and SKU only from the JSON-LD, microdata and OpenGraph readers. Each asked field
 * is then mapped to a product role through roleOf, and every non-empty answer member is marked as
 * AI-sourced. Picture lists are filtered through pageNamesPicture, price/currency/SKU values that
 * disagree are replaced by the stated ones, and empty roles are filled from the rule-based
 * reading. The result carries the corrected map, a source per key and the keys the page overrode.
 */
#include "ai/ai_answer_check.h"

#include "common/ordered_json.h"
#include "common/price_reader.h"
#include "extraction/url_product_extractor.h"
#include "fields/crm_field_mapper.h"
#include "html/html_document.h"

#include <QCborArray>
#include <QUrl>

#include <cmath>

namespace quiverly
{

namespace
{

// Two amounts closer than this are the same price.
constexpr double kSamePriceTolerance = 0.005;

// The eight product roles, in the order roleOf tries them; a key that matches several roles gets
// the first. pageValue reads each role by name, and category is the last, unconditional branch of
// its chain.
const QStringList& roles()
{
    static const QStringList names = {QStringLiteral("name"), QStringLiteral("description"), QStringLiteral("sku"),
        QStringLiteral("price"), QStringLiteral("currency"), QStringLiteral("brand"), QStringLiteral("category"),
        QStringLiteral("imageUrls")};
    return names;
}

// Absent, null, blank-after-trim strings and empty arrays count as empty. Numbers, booleans and
// maps never do, so an answered price of 0 is a real answer and is checked rather than filled.
bool isEmptyValue(const QCborValue& value)
{
    return value.isUndefined() || value.isNull() || (value.isString() && value.toString().trimmed().isEmpty())
        || (value.isArray() && value.toArray().isEmpty());
}

// Trimmed scalar text, so every comparison below ignores surrounding spaces.
QString textOf(const QCborValue& value)
{
    return scalarText(value).trimmed();
}

// The values the page's machine-readable data states, first reader that states one wins.
struct Stated {
    std::optional<QString> price;
    std::optional<QString> currency;
    std::optional<QString> sku;
};

// Readers are tried in the order JSON-LD, microdata, OpenGraph, and each field keeps the first
// value found. Currency is read only from the reading that supplied the accepted price. If that
// reading has no currency, the currency stays absent, because later readings no longer enter the
// price branch.
Stated statedByPage(const QString& html)
{
    // One parsed document is shared by the microdata and OpenGraph readers; the JSON-LD reader
    // works on the raw text.
    const HtmlDocument document(html.toUtf8());
    const std::optional<ExtractedProduct> readings[] = {
        UrlProductExtractor::_extractJsonLd(html),
        UrlProductExtractor::_extractMicrodata(document),
        UrlProductExtractor::_extractOpenGraph(document),
    };
    Stated stated;
    for (const std::optional<ExtractedProduct>& reading : readings) {
        if (!reading) {
            continue;
        }
        // A price only counts when it holds an amount.
        if (!stated.price && reading->price && PriceReader::amount(*reading->price)) {
            stated.price = reading->price;
            if (!stated.currency && reading->currency && !reading->currency->trimmed().isEmpty()) {
                stated.currency = reading->currency;
            }
        }
        if (!stated.sku && reading->sku && !reading->sku->trimmed().isEmpty()) {
            // The SKU is stored trimmed, while price and currency are kept as read.
            stated.sku = reading->sku->trimmed();
        }
    }
    return stated;
}

// An AI number is used as is; an AI string goes through PriceReader::amount like the page text.
// Example: page amount 29.99 and AI 29.994 differ by 0.004 and match, but 29.99 against 30.00 does
// not. If either side yields no amount, the prices count as different, so check replaces the AI
// value.
bool samePrice(const QCborValue& ai, const QString& page)
{
    const std::optional<double> stated = PriceReader::amount(page);
    const std::optional<double> answered
        = ai.isDouble() || ai.isInteger() ? std::optional<double>(ai.toDouble()) : PriceReader::amount(textOf(ai));
    return stated && answered && std::fabs(*stated - *answered) < kSamePriceTolerance;
}

// When both sides resolve to a currency code, the codes decide. Otherwise the trimmed texts are
// compared case-insensitively, so "eur" still matches "EUR".
bool sameCurrency(const QCborValue& ai, const QString& page)
{
    const std::optional<QString> stated = PriceReader::currencyCode(page);
    const std::optional<QString> answered = PriceReader::currencyCode(textOf(ai));
    if (stated && answered) {
        return *stated == *answered;
    }
    return textOf(ai).compare(page.trimmed(), Qt::CaseInsensitive) == 0;
}

// The rule-based value of a product field in the form the AI answers it: prices as numbers,
// pictures as a list.
QCborValue pageValue(const ExtractedProduct& product, const QString& role)
{
    // No pictures gives an undefined value, which isEmptyValue treats as empty, so nothing is
    // filled.
    if (role == u"imageUrls") {
        return product.imageUrls.isEmpty() ? QCborValue() : QCborValue(QCborArray::fromStringList(product.imageUrls));
    }
    if (role == u"price") {
        // The parsed number is preferred, so a filled price has the number type the schema asks
        // for; unparsable price text is kept as a string.
        if (const std::optional<double> amount = product.numericPrice()) {
            return QCborValue(*amount);
        }
        return product.price ? QCborValue(*product.price) : QCborValue();
    }
    // A pointer-to-member picks the field; any role not named in the chain reads category.
    const std::optional<QString> ExtractedProduct::*member = role == u"name" ? &ExtractedProduct::name
        : role == u"description"                                             ? &ExtractedProduct::description
        : role == u"sku"                                                     ? &ExtractedProduct::sku
        : role == u"currency"                                                ? &ExtractedProduct::currency
        : role == u"brand"                                                   ? &ExtractedProduct::brand
                                                                             : &ExtractedProduct::category;
    const std::optional<QString>& value = product.*member;
    return value && !value->trimmed().isEmpty() ? QCborValue(*value) : QCborValue();
}

// A stated price that replaces the AI's is stored as a number when it parses, otherwise as its
// text.
QCborValue priceValue(const QString& text)
{
    const std::optional<double> amount = PriceReader::amount(text);
    return amount ? QCborValue(*amount) : QCborValue(text);
}

} // namespace

// A key matches a role when it equals the generic name or that role's odoo or shopify CRM name.
// For each role, the generic name is tested before the CRM names, and roles are tried in roles()
// order.
std::optional<QString> AIAnswerCheck::roleOf(const QString& key)
{
    for (const QString& role : roles()) {
        if (key == role) {
            return role;
        }
        for (const QString& crm : {QStringLiteral("odoo"), QStringLiteral("shopify")}) {
            if (CrmFieldMapper::getCrmFieldName(crm, role) == key) {
                return role;
            }
        }
    }
    return std::nullopt;
}

bool AIAnswerCheck::pageNamesPicture(const QString& address, const QString& html, const QString& pageUrl)
{
    // An empty address is never named, even though an empty string occurs in every page.
    if (address.isEmpty()) {
        return false;
    }
    // Also searches with & written as &amp;, the way HTML attributes often escape query
    // separators. Example: "a.jpg?w=1&h=2" is found in a page that holds "a.jpg?w=1&amp;h=2".
    const auto written = [&html](const QString& text) {
        if (text.isEmpty()) {
            return false;
        }
        QString escaped = text;
        escaped.replace(u'&', QStringLiteral("&amp;"));
        return html.contains(text) || html.contains(escaped);
    };
    if (written(address)) {
        return true;
    }
    // Two forms of the path are tried: encoded path plus encoded query, and decoded path without
    // query.
    const QUrl picture(address);
    const QString path = picture.path(QUrl::FullyEncoded)
        + (picture.hasQuery() ? u'?' + picture.query(QUrl::FullyEncoded) : QString());
    const QString decodedPath = picture.path(QUrl::FullyDecoded);
    // A bare "/" or a path without a file name names nothing in particular.
    if (!picture.isValid() || decodedPath.size() <= 1) {
        return false;
    }
    // On the page's own host, the path alone counts as a relative link. On another host, host and
    // path must appear together: "//cdn.example/p.jpg" contains "cdn.example/p.jpg".
    const bool ownHost = picture.host().compare(QUrl(pageUrl).host(), Qt::CaseInsensitive) == 0;
    for (const QString& form : {path, decodedPath}) {
        if (ownHost ? written(form) : written(picture.host() + form)) {
            return true;
        }
    }
    return false;
}

CheckedAnswer AIAnswerCheck::check(
    const QCborMap& answer, const QList<AIFieldDefinition>& fields, const QString& html, const QString& url)
{
    CheckedAnswer checked;
    // Starts as a copy of the answer; the later steps only replace, insert or remove the keys of
    // role fields.
    checked.data = answer;
    // The full rule-based reading, used to fill empty roles and to name their sources.
    const std::optional<ExtractedProduct> reading = UrlProductExtractor::extractFromHtml(html.toUtf8(), url);
    const Stated stated = statedByPage(html);

    // The asked fields that play a product field's part, the first one per part.
    QList<std::pair<QString, QString>> roleKeys;
    QStringList seen;
    // Only the first asked field per role is checked or filled; if two fields map to price, the
    // second is left as answered.
    for (const AIFieldDefinition& field : fields) {
        const std::optional<QString> role = roleOf(field.name);
        if (role && !seen.contains(*role)) {
            seen.append(*role);
            roleKeys.append({*role, field.name});
        }
    }

    // Every non-empty member, asked or not, starts as AI-sourced; the steps below overwrite or
    // remove that source per key.
    for (auto it = answer.cbegin(); it != answer.cend(); ++it) {
        if (!isEmptyValue(it.value())) {
            checked.sources.insert(it.key().toString(), FieldSource::ai);
        }
    }
    // The source the reading recorded for the role, or pageText when there is no reading or it
    // records none.
    const auto fromPage = [&reading](const QString& role) {
        return reading ? reading->fieldSources.value(role, FieldSource::pageText) : FieldSource::pageText;
    };

    for (const auto& [role, key] : std::as_const(roleKeys)) {
        QCborValue value = answer.value(key);
        // A single string is treated as a one-element list; non-strings and addresses the page
        // does not name are dropped. When all are dropped, the key and its source are removed and
        // value becomes empty, so the fill step below can take the page's own pictures.
        if (role == u"imageUrls" && !isEmptyValue(value)) {
            QCborArray kept;
            const QCborArray images = value.isArray() ? value.toArray() : QCborArray{value};
            for (const QCborValue& image : images) {
                if (image.isString() && pageNamesPicture(image.toString().trimmed(), html, url)) {
                    kept.append(image.toString().trimmed());
                }
            }
            value = kept.isEmpty() ? QCborValue() : QCborValue(kept);
            if (!kept.isEmpty()) {
                checked.data.insert(key, kept);
            } else {
                checked.data.remove(key);
                checked.sources.remove(key);
            }
        }
        // Only price, currency and sku have stated values; every other role goes straight to the
        // fill step.
        const std::optional<QString>& statedText = role == u"price" ? stated.price
            : role == u"currency"                                   ? stated.currency
            : role == u"sku"                                        ? stated.sku
                                                                    : std::optional<QString>();
        // When a stated value meets a non-empty answer, a mismatch lets the page win: source
        // structuredData, key listed in takenFromPage. A match keeps the AI value and AI source.
        // In both cases the fill step is skipped.
        if (statedText && !isEmptyValue(value)) {
            const bool same = role == u"price" ? samePrice(value, *statedText)
                : role == u"currency"          ? sameCurrency(value, *statedText)
                                               : textOf(value).compare(*statedText, Qt::CaseInsensitive) == 0;
            if (!same) {
                checked.data.insert(key, role == u"price" ? priceValue(*statedText) : QCborValue(*statedText));
                checked.sources.insert(key, FieldSource::structuredData);
                checked.takenFromPage.append(key);
            }
            continue;
        }
        // An empty answer is filled from the rule-based reading, not from the stated values, even
        // for price, currency or SKU.
        if (isEmptyValue(value) && reading) {
            const QCborValue filled = pageValue(*reading, role);
            if (!isEmptyValue(filled)) {
                checked.data.insert(key, filled);
                checked.sources.insert(key, fromPage(role));
            }
        }
    }
    return checked;
}

} // namespace quiverly
