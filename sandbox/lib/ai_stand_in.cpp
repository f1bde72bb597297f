#include "ai_stand_in.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace quiverly::sandbox
{

namespace
{

// The suffix that marks text the prompt cut short; it is stripped before the JSON, Open Graph and
// page-text readers see the text.
const QString kTruncated = QStringLiteral("... [truncated]");
// Without a sentence or a price to end it, the name is at most this many words of the page text.
constexpr int kNameWords = 8;
// A name longer than this many words is a paragraph, not a name.
constexpr int kMaxNameWords = 16;
// How far back a cut JSON text is repaired, in members.
constexpr int kMaxRepairs = 64;

// One source's reading of the product; an empty string means the source said nothing. The price is
// kept as text until the answer is written.
struct Product {
    QString name;
    QString description;
    QString sku;
    QString price;
    QString currency;
    QString brand;
    QString category;
    QStringList images;

    // Fills what is still empty from `other`.
    void fillFrom(const Product& other)
    {
        // The images are not in this table and are merged separately below. Because only empty
        // fields are filled, the first source to give a value keeps it.
        const std::pair<QString*, const QString*> fields[]
            = {{&name, &other.name}, {&description, &other.description}, {&sku, &other.sku}, {&price, &other.price},
                {&currency, &other.currency}, {&brand, &other.brand}, {&category, &other.category}};
        for (const auto& [mine, theirs] : fields) {
            if (mine->isEmpty()) {
                *mine = *theirs;
            }
        }
        // Images are appended in order and without duplicates, after this product's own.
        for (const QString& image : other.images) {
            if (!images.contains(image)) {
                images.append(image);
            }
        }
    }
};

// Strings are trimmed and numbers written with up to 15 significant digits (1299.5 gives
// "1299.5"). An object gives its first non-empty name, url, contentUrl or @id, so a brand
// {"@type":"Brand","name":"Acme"} gives "Acme". An array gives its first element only, even if
// that is empty. Booleans and null give an empty string.
QString textOf(const QJsonValue& value)
{
    if (value.isString()) {
        return value.toString().trimmed();
    }
    if (value.isDouble()) {
        return QString::number(value.toDouble(), 'g', 15);
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (const char* key : {"name", "url", "contentUrl", "@id"}) {
            const QString text = textOf(object.value(QLatin1String(key)));
            if (!text.isEmpty()) {
                return text;
            }
        }
        return {};
    }
    if (value.isArray() && !value.toArray().isEmpty()) {
        return textOf(value.toArray().at(0));
    }
    return {};
}

// A JSON object, also when the prompt cut its text short: the members after the last complete one
// are dropped and the open brackets closed.
QJsonObject tolerantObject(QString text)
{
    // Removing the marker lets the repair see where the JSON itself stops.
    if (text.endsWith(kTruncated)) {
        text.chop(kTruncated.size());
    }
    QJsonParseError error;
    const QJsonDocument whole = QJsonDocument::fromJson(text.toUtf8(), &error);
    // An intact text is returned at once; a document that is an array, not an object, yields an
    // empty object.
    if (error.error == QJsonParseError::NoError) {
        return whole.object();
    }
    // Every member separator outside strings, with the brackets open there.
    QList<std::pair<qsizetype, QString>> cuts;
    QString open;
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Inside a string, commas and brackets are ignored; a backslash makes the next character
        // literal, so an escaped quote does not end the string.
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == u'\\') {
                escaped = true;
            } else if (c == u'"') {
                inString = false;
            }
            continue;
        }
        if (c == u'"') {
            inString = true;
        } else if (c == u'{' || c == u'[') {
            open.append(c);
        } else if ((c == u'}' || c == u']') && !open.isEmpty()) {
            open.chop(1);
        } else if (c == u',') {
            cuts.append({i, open});
        }
    }
    // Tries cutting at each comma, from the last one back, for at most kMaxRepairs commas. For
    // example, {"a":1,"b":{"c":2,"d": is cut at the comma before "d", where "{{" is open, and
    // becomes {"a":1,"b":{"c":2}}.
    for (qsizetype n = cuts.size() - 1; n >= 0 && n >= cuts.size() - kMaxRepairs; --n) {
        QString repaired = text.left(cuts.at(n).first);
        const QString& brackets = cuts.at(n).second;
        // Brackets are closed in the reverse of their opening order.
        for (qsizetype i = brackets.size() - 1; i >= 0; --i) {
            repaired += brackets.at(i) == u'{' ? u'}' : u']';
        }
        const QJsonDocument document = QJsonDocument::fromJson(repaired.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            return document.object();
        }
    }
    // With no comma, or no cut that parses, the result is empty, and the readers then find
    // nothing.
    return {};
}

// Resolves a relative address against the page URL. Data URIs are dropped, and so is any result
// whose scheme is not http or https. With no page URL known, a relative address has no scheme and
// is dropped too.
QString absolute(const QString& address, const QUrl& page)
{
    if (address.isEmpty() || address.startsWith(u"data:")) {
        return {};
    }
    const QUrl resolved = page.resolved(QUrl(address));
    return resolved.scheme().startsWith(u"http") ? resolved.toString() : QString();
}

// Matches the words case-insensitively anywhere in the URL's path; the host and query are not
// examined.
bool isSitePicture(const QString& address)
{
    static const QRegularExpression kSite(
        QStringLiteral(R"(logo|icon|sprite|banner|placeholder|avatar|badge|payment|flag)"),
        QRegularExpression::CaseInsensitiveOption);
    return kSite.match(QUrl(address).path()).hasMatch();
}

// A single value is treated as a one-element list. Each item goes through textOf, so an
// ImageObject gives its url or contentUrl, and duplicates after resolution are skipped.
QStringList imagesOf(const QJsonValue& image, const QUrl& page)
{
    QStringList images;
    for (const QJsonValue& item : image.isArray() ? image.toArray() : QJsonArray{image}) {
        const QString address = absolute(textOf(item), page);
        if (!address.isEmpty() && !images.contains(address)) {
            images.append(address);
        }
    }
    return images;
}

// The SKU is the first non-empty of sku, mpn, productID and gtin13. The price is the first
// non-empty of price and lowPrice, then priceSpecification's price.
Product fromJsonLd(const QJsonObject& product, const QUrl& page)
{
    Product found;
    found.name = textOf(product.value(u"name"));
    found.description = textOf(product.value(u"description"));
    for (const char* key : {"sku", "mpn", "productID", "gtin13"}) {
        if (found.sku.isEmpty()) {
            found.sku = textOf(product.value(QLatin1String(key)));
        }
    }
    const QJsonValue offers = product.value(u"offers");
    // Of an offers array only the first offer is read; an empty array gives an empty object.
    const QJsonObject offer = offers.isArray() ? offers.toArray().at(0).toObject() : offers.toObject();
    for (const char* key : {"price", "lowPrice"}) {
        if (found.price.isEmpty()) {
            found.price = textOf(offer.value(QLatin1String(key)));
        }
    }
    if (found.price.isEmpty()) {
        found.price = textOf(offer.value(u"priceSpecification").toObject().value(u"price"));
    }
    found.currency = textOf(offer.value(u"priceCurrency"));
    if (found.currency.isEmpty()) {
        found.currency = textOf(offer.value(u"priceSpecification").toObject().value(u"priceCurrency"));
    }
    found.brand = textOf(product.value(u"brand"));
    found.category = textOf(product.value(u"category"));
    found.images = imagesOf(product.value(u"image"), page);
    return found;
}

// Reads a line of "key: value" pairs joined by ", ".
Product fromOpenGraph(const QString& line, const QUrl& page)
{
    // Splits only at a ", " followed by an og: or product: key and ": ", so commas inside a value
    // stay in it.
    static const QRegularExpression kPairs(QStringLiteral(R"(, (?=(?:og|product):[^:,]+: ))"));
    QHash<QString, QString> tags;
    for (const QString& pair : line.split(kPairs)) {
        const qsizetype colon = pair.indexOf(QStringLiteral(": "));
        // A pair needs a non-empty key; the first occurrence of a key wins.
        if (colon > 0 && !tags.contains(pair.left(colon))) {
            tags.insert(pair.left(colon), pair.mid(colon + 2).trimmed());
        }
    }
    const auto first = [&tags](std::initializer_list<const char*> keys) {
        for (const char* key : keys) {
            const QString value = tags.value(QLatin1String(key));
            if (!value.isEmpty()) {
                return value;
            }
        }
        return QString();
    };
    Product found;
    found.name = first({"og:title"});
    // "Lamp | Shop" names the shop as well.
    const QString site = first({"og:site_name"});
    // "Orbit Lamp | Lumen" with site name "Lumen" becomes "Orbit Lamp"; each separator is tried in
    // turn.
    for (const QString& separator : {QStringLiteral(" | "), QStringLiteral(" - "), QStringLiteral(" – ")}) {
        if (!site.isEmpty() && found.name.endsWith(separator + site)) {
            found.name.chop(separator.size() + site.size());
        }
    }
    found.description = first({"og:description"});
    found.price = first({"product:price:amount", "og:price:amount"});
    found.currency = first({"product:price:currency", "og:price:currency"});
    found.brand = first({"product:brand", "og:brand"});
    found.sku = first({"product:retailer_item_id", "product:sku"});
    // Only the first image tag that has a value is used, resolved against the page.
    const QString image = absolute(first({"og:image", "og:image:url", "og:image:secure_url"}), page);
    if (!image.isEmpty()) {
        found.images.append(image);
    }
    return found;
}

// ---- the page text

const QRegularExpression& priceInText()
{
    // An amount with a currency before or after it; the amount may group its thousands.
    static const QRegularExpression pattern(QStringLiteral(
        R"rx((?:(€|\$|£|¥|₹|EUR|USD|GBP|CHF|JPY)\s?(\d{1,3}(?:[\s.,]\d{3})+(?:[.,]\d{1,2})?|\d+(?:[.,]\d{1,2})?)))rx"
        R"rx(|(?:(\d{1,3}(?:[\s.,]\d{3})+(?:[.,]\d{1,2})?|\d+(?:[.,]\d{1,2})?)\s?)rx"
        R"rx((€|\$|£|¥|₹|₽|EUR|USD|GBP|CHF|JPY|RUB|руб\.?)))rx"));
    // Groups 1 and 2 hold the sign and amount when the currency comes first, and groups 3 and 4
    // the amount and sign otherwise; the rouble forms are recognised only after the amount.
    return pattern;
}

QString currencyCode(const QString& sign)
{
    // Known symbols map to their codes, and anything else is upper-cased, so "eur" gives "EUR".
    // "$" is always USD.
    static const QHash<QString, QString> codes
        = {{QStringLiteral("€"), QStringLiteral("EUR")}, {QStringLiteral("$"), QStringLiteral("USD")},
            {QStringLiteral("£"), QStringLiteral("GBP")}, {QStringLiteral("¥"), QStringLiteral("JPY")},
            {QStringLiteral("₹"), QStringLiteral("INR")}, {QStringLiteral("₽"), QStringLiteral("RUB")},
            {QStringLiteral("руб"), QStringLiteral("RUB")}, {QStringLiteral("руб."), QStringLiteral("RUB")}};
    return codes.value(sign, sign.toUpper());
}

// "1.299,00" → "1299.00", "2 490,00" → "2490.00", "1,299" → "1299": the last separator followed by
// one or two digits is the decimal one.
QString plainAmount(QString amount)
{
    static const QRegularExpression kSpaces(QStringLiteral(R"(\s)"));
    // Spaces used as thousands separators are removed first, so "2 490,00" becomes "2490,00".
    amount.remove(kSpaces);
    // With neither separator present (both indices -1), the amount is returned unchanged.
    const qsizetype last = std::max(amount.lastIndexOf(u'.'), amount.lastIndexOf(u','));
    if (last < 0) {
        return amount;
    }
    const qsizetype decimals = amount.size() - last - 1;
    QString whole = amount.left(last);
    whole.remove(u'.');
    whole.remove(u',');
    // One or two digits after the last separator make it decimal. Three digits make it a grouping,
    // so "1,299" gives "1299". A trailing separator ("12.") has zero digits and is dropped.
    return decimals >= 1 && decimals <= 2 ? QString(whole + u'.' + amount.mid(last + 1))
                                          : QString(whole + amount.mid(last + 1));
}

bool startsUpper(const QString& word)
{
    // Digits and symbols count as neither upper- nor lower-case.
    return !word.isEmpty() && word.at(0).isUpper();
}

bool startsLower(const QString& word)
{
    return !word.isEmpty() && word.at(0).isLower();
}

bool isAcronym(const QString& word)
{
    // "USB" and "3D" count as acronyms; a single letter such as "A" does not, so an article is
    // never taken for one.
    return word.size() > 1 && word == word.toUpper() && word != word.toLower();
}

// Link texts of a breadcrumb written without spaces between them ("HomeStools").
bool isGluedBreadcrumb(const QString& word)
{
    // A word that starts with a home label and runs on past it, with a lower-case letter followed
    // by a capital somewhere: "HomeStools" is one, "Homeware" is not.
    static const QStringList kHomes = {QStringLiteral("Home"), QStringLiteral("Accueil"), QStringLiteral("Startseite"),
        QStringLiteral("Inicio"), QStringLiteral("Start"), QStringLiteral("Casa"), QStringLiteral("Главная")};
    const bool home = std::any_of(kHomes.cbegin(), kHomes.cend(),
        [&word](const QString& start) { return word.startsWith(start) && word.size() > start.size(); });
    if (!home) {
        return false;
    }
    for (qsizetype i = 1; i < word.size(); ++i) {
        if (word.at(i).isUpper() && word.at(i - 1).isLower()) {
            return true;
        }
    }
    return false;
}

Product fromPageText(const QString& text)
{
    Product found;
    // No-break and thin spaces separate words (and an amount from its currency) like spaces.
    QString plain = text;
    // Turns no-break and thin spaces into plain spaces, so the split and the price pattern treat
    // them as spaces.
    for (const char16_t space : {u'\u00A0', u'\u202F', u'\u2009'}) {
        plain.replace(QChar(space), u' ');
    }
    QStringList words = plain.split(u' ', Qt::SkipEmptyParts);
    // A leading breadcrumb: its glued link texts, or everything up to its last separator.
    qsizetype start = 0;
    constexpr qsizetype kBreadcrumbWords = 12;
    // Only the first twelve words are searched, and the text starts after the last separator word
    // found there. "Home › Lighting › Orbit Desk Lamp" starts at "Orbit".
    for (qsizetype i = 0; i < std::min(words.size(), kBreadcrumbWords); ++i) {
        const QString& word = words.at(i);
        if (word == u"›" || word == u"»" || word == u">" || word == u"/" || word == u"|") {
            start = i + 1;
        }
    }
    // At most one glued breadcrumb word is skipped, right where the text now starts.
    if (start < words.size() && isGluedBreadcrumb(words.at(start))) {
        ++start;
    }
    words = words.mid(start);
    const QString rest = words.join(u' ');

    // The first amount with a currency.
    qsizetype priceWord = words.size();
    const QRegularExpressionMatch price = priceInText().match(rest);
    if (price.hasMatch()) {
        const bool signFirst = !price.captured(1).isEmpty();
        found.price = plainAmount(signFirst ? price.captured(2) : price.captured(3));
        found.currency = currencyCode(signFirst ? price.captured(1) : price.captured(4));
        // The count of spaces before the match is the index of the word where the price begins,
        // because rest joins words with single spaces. "Orbit Desk Lamp €49" gives 3.
        priceWord = QStringView(rest).left(price.capturedStart()).count(u' ');
    }

    // The description's first sentence ends at the first full stop and starts at a capitalised word
    // that a lower-case word follows ("… Orbit A brass desk lamp …"): the first article among them,
    // else the last of them.
    qsizetype stop = -1;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        // The character before the mark must be a letter, so "€49." or "4.5" does not end the
        // sentence.
        if ((word.endsWith(u'.') || word.endsWith(u'!') || word.endsWith(u'?')) && word.size() > 1
            && word.at(word.size() - 2).isLetter()) {
            stop = i;
            break;
        }
    }
    static const QStringList kArticles = {QStringLiteral("A"), QStringLiteral("An"), QStringLiteral("The"),
        QStringLiteral("This"), QStringLiteral("Our"), QStringLiteral("Un"), QStringLiteral("Une"),
        QStringLiteral("Le"), QStringLiteral("La"), QStringLiteral("Les"), QStringLiteral("Ce"),
        QStringLiteral("Cette"), QStringLiteral("Der"), QStringLiteral("Die"), QStringLiteral("Das"),
        QStringLiteral("Ein"), QStringLiteral("Eine"), QStringLiteral("El"), QStringLiteral("Los"),
        QStringLiteral("Las"), QStringLiteral("Una"), QStringLiteral("Il"), QStringLiteral("Lo"), QStringLiteral("De"),
        QStringLiteral("Het"), QStringLiteral("Een")};
    qsizetype sentence = -1;
    // Starting at 1 keeps the first word for the name. Stopping before stop keeps i + 1 within the
    // words, and with no stop (-1) no sentence is found.
    for (qsizetype i = 1; i < stop; ++i) {
        if (startsUpper(words.at(i)) && !isAcronym(words.at(i)) && startsLower(words.at(i + 1))) {
            const bool article = kArticles.contains(words.at(i));
            // An article is taken and ends the search. Any other candidate replaces only an
            // earlier non-article, so the last one wins. In "Orbit Desk Lamp €49 Handmade in
            // Lisbon A brass desk lamp." the candidate "Handmade" gives way to "A".
            if (article || sentence < 0 || !kArticles.contains(words.at(sentence))) {
                sentence = i;
            }
            if (article) {
                break;
            }
        }
    }
    // The name ends where the price or the sentence begins, whichever comes first. If neither is
    // found, the first kNameWords words are used.
    qsizetype nameEnd = std::min<qsizetype>(priceWord, sentence >= 0 ? sentence : words.size());
    if (nameEnd == words.size()) {
        nameEnd = std::min<qsizetype>(words.size(), kNameWords);
    }
    // A price in the first word leaves the name empty, and a name of more than kMaxNameWords words
    // is cut to kNameWords words.
    if (nameEnd > 0 && nameEnd <= kMaxNameWords) {
        found.name = words.mid(0, nameEnd).join(u' ');
    } else if (nameEnd > kMaxNameWords) {
        found.name = words.mid(0, kNameWords).join(u' ');
    }
    if (sentence >= 0 && stop >= sentence) {
        // The description runs from the sentence's first word through the word with the full stop.
        found.description = words.mid(sentence, stop - sentence + 1).join(u' ');
    }

    // "SKU: ORB-1200." gives "ORB-1200": the code must start and end with a letter or digit, so
    // trailing punctuation is not part of it.
    static const QRegularExpression kLabelledSku(
        QStringLiteral(R"((?:SKU|Ref(?:erence)?|Réf(?:érence)?|Art(?:ikel)?-?Nr|Item(?: No)?|Model|Part No)\.?\s*:\s*)"
                       R"(([A-Za-z0-9][\w\-./]*[A-Za-z0-9]|[A-Za-z0-9]))"),
        QRegularExpression::CaseInsensitiveOption);
    // Case-sensitive and used only without a label: two or more capitals followed by hyphenated
    // parts, such as "ORB-1200-BR".
    static const QRegularExpression kShapedSku(QStringLiteral(R"(\b[A-Z]{2,}[A-Z0-9]*(?:-[A-Z0-9]+)+\b)"));
    QRegularExpressionMatch sku = kLabelledSku.match(rest);
    if (sku.hasMatch()) {
        found.sku = sku.captured(1);
    } else if ((sku = kShapedSku.match(rest)).hasMatch()) {
        found.sku = sku.captured(0);
    }
    // Only the one word after the label is taken, so "Brand: Lumen Works" gives "Lumen"; the
    // category is read the same way.
    static const QRegularExpression kBrand(
        QStringLiteral(R"((?:Brand|Marque|Marke|Marca)\s*:\s*(\S+))"), QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch brand = kBrand.match(rest); brand.hasMatch()) {
        found.brand = brand.captured(1);
    }
    static const QRegularExpression kCategory(
        QStringLiteral(R"((?:Category|Catégorie|Kategorie)\s*:\s*(\S+))"), QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch category = kCategory.match(rest); category.hasMatch()) {
        found.category = category.captured(1);
    }
    return found;
}

// The product value a requested field asks for, by the field's name and label, as a model matches
// them: "list_price (number): Sales Price" is the price, "default_code (string): Internal
// Reference" the reference. Absent for fields the product says nothing about (a cost, a weight).
std::optional<QString> roleOf(const QString& name, const QString& label)
{
    // Matching is by lower-case substring, so the order of the checks decides ties. Excluded words
    // come before price, so "standard_price" is no price. Currency comes before price, so "price
    // currency" is the currency. Name comes last, so "brand name" is the brand.
    const QString words = (name + u' ' + label).toLower();
    const auto has = [&words](std::initializer_list<const char*> keys) {
        return std::any_of(
            keys.begin(), keys.end(), [&words](const char* key) { return words.contains(QLatin1String(key)); });
    };
    if (has({"image", "picture", "photo"})) {
        return QStringLiteral("imageUrls");
    }
    if (has({"cost", "standard_price", "purchase", "weight", "qty", "quantity", "stock", "barcode", "ean", "gtin"})) {
        return std::nullopt;
    }
    if (has({"currency"})) {
        return QStringLiteral("currency");
    }
    if (has({"price", "prix", "preis"})) {
        return QStringLiteral("price");
    }
    if (has({"sku", "reference", "default_code", "ref", "article", "item number"})) {
        return QStringLiteral("sku");
    }
    if (has({"description", "body_html"})) {
        return QStringLiteral("description");
    }
    if (has({"brand", "vendor", "manufacturer", "marque"})) {
        return QStringLiteral("brand");
    }
    if (has({"categ", "product_type"})) {
        return QStringLiteral("category");
    }
    if (has({"name", "title"})) {
        return QStringLiteral("name");
    }
    return std::nullopt;
}

QJsonValue priceValue(const QString& text)
{
    // A parseable amount becomes a number, so "1.299,00" gives 1299. Anything else stays the
    // original text.
    bool numeric = false;
    const double amount = plainAmount(text).toDouble(&numeric);
    return numeric ? QJsonValue(amount) : QJsonValue(text);
}

QString standInAnswer(const QString& prompt, const std::optional<QList<QPair<QString, QString>>>& schemaFields)
{
    const QStringList lines = prompt.split(u'\n');
    QUrl page;
    Product jsonLd;
    Product microdata;
    Product openGraph;
    Product text;
    QStringList listed;
    QString metaDescription;
    // The requested fields, "- name (type[, required]): label".
    static const QRegularExpression kField(QStringLiteral(R"(^- (\S+) \(([^,)]+)(?:, required)?\): (.*)$)"));
    QList<std::pair<QString, QString>> fields;
    // A schema's fields replace the field lines in the prompt, which are then ignored.
    if (schemaFields) {
        for (const auto& [name, description] : *schemaFields) {
            fields.append({name, description});
        }
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (const QRegularExpressionMatch field = kField.match(line); field.hasMatch()) {
            if (!schemaFields) {
                fields.append({field.captured(1), field.captured(3)});
            }
        } else if (line == u"## Webpage URL" && i + 1 < lines.size()) {
            // The page URL must come before the metadata lines; those read earlier resolve against
            // an empty URL and lose their relative images.
            page = QUrl(lines.at(i + 1).trimmed());
        } else if (line.startsWith(u"JSON-LD: ")) {
            // A later line of the same kind replaces the earlier reading, so only the last JSON-LD
            // line counts.
            jsonLd = fromJsonLd(tolerantObject(line.mid(9)), page);
        } else if (line.startsWith(u"Microdata: ")) {
            const QJsonObject object = tolerantObject(line.mid(11));
            microdata = fromJsonLd(object, page);
            // Microdata carries its price at the top level; it overrides whatever the offers gave,
            // even with an empty value.
            microdata.price = textOf(object.value(u"price"));
            microdata.currency = textOf(object.value(u"priceCurrency"));
        } else if (line.startsWith(u"Open Graph: ")) {
            QString tags = line.mid(12);
            if (tags.endsWith(kTruncated)) {
                tags.chop(kTruncated.size());
            }
            openGraph = fromOpenGraph(tags, page);
        } else if (line.startsWith(u"Images found: ")) {
            // These images come after every source's own images.
            for (const QString& address : line.mid(14).split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
                const QString resolved = absolute(address.trimmed(), page);
                if (!resolved.isEmpty()) {
                    listed.append(resolved);
                }
            }
        } else if (line.startsWith(u"Meta description: ")) {
            metaDescription = line.mid(18).trimmed();
        } else if (line == u"## Page Text Content" && i + 1 < lines.size()) {
            // The page text is the single line after the heading.
            QString body = lines.at(i + 1);
            if (body.endsWith(kTruncated)) {
                body.chop(kTruncated.size());
            }
            text = fromPageText(body);
        }
    }

    Product product = jsonLd;
    product.fillFrom(microdata);
    product.fillFrom(openGraph);
    if (product.description.isEmpty()) {
        product.description = metaDescription;
    }
    // The page text is read only for what the metadata left open, and its price only with its
    // own currency.
    if (product.price.isEmpty()) {
        product.price = text.price;
        product.currency = product.currency.isEmpty() ? text.currency : product.currency;
    }
    // Clearing these keeps fillFrom from pairing the page text's currency with a metadata price.
    text.price.clear();
    text.currency.clear();
    product.fillFrom(text);
    for (const QString& address : std::as_const(listed)) {
        if (!product.images.contains(address)) {
            product.images.append(address);
        }
    }
    // Logos, icons and similar images are removed from every source after merging.
    product.images.removeIf(isSitePicture);
    if (!product.currency.isEmpty()) {
        product.currency = currencyCode(product.currency);
    }

    // Undefined marks "no value", as opposed to the null a schema gets.
    const QJsonValue none(QJsonValue::Undefined);
    // Any role not named here falls through to the category; only roles from roleOf reach this.
    const auto valueOf = [&product, &none](const QString& role) -> QJsonValue {
        if (role == u"imageUrls") {
            return product.images.isEmpty() ? none : QJsonValue(QJsonArray::fromStringList(product.images));
        }
        if (role == u"price") {
            return product.price.isEmpty() ? none : priceValue(product.price);
        }
        const QString value = role == u"name" ? product.name
            : role == u"description"          ? product.description
            : role == u"sku"                  ? product.sku
            : role == u"currency"             ? product.currency
            : role == u"brand"                ? product.brand
                                              : product.category;
        return value.isEmpty() ? none : QJsonValue(value);
    };
    // With neither a schema nor field lines, the eight default keys are requested, each matched by
    // its own name. A schema with no fields still gives "{}".
    if (fields.isEmpty() && !schemaFields) {
        for (const char* role : {"name", "description", "sku", "price", "currency", "brand", "category", "imageUrls"}) {
            fields.append({QString::fromLatin1(role), QString()});
        }
    }
    // The requested keys in their order; what the page does not say is left out.
    QList<std::pair<QString, QJsonValue>> members;
    QStringList usedRoles;
    for (const auto& [key, label] : std::as_const(fields)) {
        const std::optional<QString> role = roleOf(key, label);
        // Each role's value goes to the first field that claims it. A later "title" after "name"
        // gets nothing, or null under a schema.
        const QJsonValue value = role && !usedRoles.contains(*role) ? valueOf(*role) : none;
        if (role && !value.isUndefined()) {
            members.append({key, value});
            usedRoles.append(*role);
        } else if (schemaFields) {
            // A schema lists every member: what the page does not say is null.
            members.append({key, QJsonValue(QJsonValue::Null)});
        }
    }
    // Written member by member: a model writes its fields in this order, QJsonObject would sort them.
    QStringList parts;
    for (const auto& [key, value] : members) {
        // Wrapping a lone key or value in a one-element array lets QJsonDocument escape it; the
        // brackets are then cut, so ["x"] gives "x" with its quotes.
        const QByteArray encodedKey = QJsonDocument(QJsonArray{key}).toJson(QJsonDocument::Compact);
        const QByteArray encodedValue = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        parts.append(QString::fromUtf8(encodedKey.mid(1, encodedKey.size() - 2)) + u':'
            + QString::fromUtf8(encodedValue.mid(1, encodedValue.size() - 2)));
    }
    // The result reads, for example, {"name":"Orbit Desk Lamp","price":49}.
    return u'{' + parts.join(u',') + u'}';
}

} // namespace

QString standInProductJson(const QString& prompt)
{
    // Without a schema, the fields come from the prompt's field lines and unmatched ones are
    // omitted.
    return standInAnswer(prompt, std::nullopt);
}

QString standInProductJson(const QString& prompt, const QList<QPair<QString, QString>>& schemaFields)
{
    // With a schema, each pair is a field's name and description, and every field is written, null
    // where unmatched.
    return standInAnswer(prompt, schemaFields);
}

} // namespace quiverly::sandbox
