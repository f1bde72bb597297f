// How the sandbox's Odoo records are searched: domains in Odoo's prefix notation, the operators of
// their leaves and the order of the results.
#include "odoo_common.h"
#include "odoo_model.h"

#include <QRegularExpression>

#include <algorithm>

namespace quiverly::sandbox
{

// Evaluates one leaf [field, operator, value] against one stored record. It reads the field
// through readValue, reduces the result to a list of comparable values plus one text, then
// dispatches on the lower-cased operator. A field unknown to the model or an unknown operator
// throws a ValueError OdooError.
bool OdooModel::matchesLeaf(const Model& m, const QJsonObject& data, const QJsonArray& leaf) const
{
    const QString fieldName = leaf.at(0).toString();
    const QString op = leaf.at(1).toString().toLower();
    const QJsonValue wanted = leaf.at(2);
    const Field* field = m.field(fieldName);
    if (!field) {
        throw OdooError{kValueError, QStringLiteral("Invalid field '%1' on model '%2'").arg(fieldName, m.name)};
    }
    const qint64 id = idValue(data.value(u"id"));
    const QJsonValue actual = readValue(m, *field, data, id);
    // The values a leaf compares with: ids for relations, the value itself otherwise.
    QJsonArray actualValues;
    QString actualText;
    // A many2one reads as an [id, name] pair. The id is what "=", "!=" and "in" compare with
    // numbers, and the name is the text that "like" and string equality use. An unset many2one
    // leaves both empty.
    if (field->type == Type::Many2one) {
        if (actual.isArray()) {
            actualValues.append(actual.toArray().at(0));
            actualText = actual.toArray().at(1).toString();
        }
    } else if (actual.isArray()) {
        actualValues = actual.toArray();
    } else if (!(actual.isBool() && !actual.toBool() && field->type != Type::Boolean)) {
        actualValues.append(actual);
        actualText = actual.isString() ? actual.toString() : repr(actual);
    }
    auto equals = [&](const QJsonValue& value) {
        // Comparing with false on a non-boolean field asks whether the field is unset, so ("name",
        // "=", false) holds only when actualValues is empty.
        if (value.isBool() && !value.toBool() && field->type != Type::Boolean) {
            return actualValues.isEmpty();
        }
        // A string compared with a many2one matches the related record's name exactly and
        // case-sensitively, not its id.
        if (value.isString() && field->type == Type::Many2one) {
            return actualText == value.toString();
        }
        for (const QJsonValue& candidate : actualValues) {
            // Numbers also match by their double values, on top of QJsonValue equality, so numeric
            // ids compare by value.
            if (candidate == value
                || (candidate.isDouble() && value.isDouble() && candidate.toDouble() == value.toDouble())) {
                return true;
            }
        }
        return false;
    };
    // Holds if any actual value satisfies the predicate against the wanted value. Numbers compare
    // numerically, and strings compare through the sign of QString::compare against 0,
    // case-sensitively. Mixed types, or an empty actualValues, never match.
    auto compare = [&](auto predicate) {
        for (const QJsonValue& candidate : actualValues) {
            if (candidate.isDouble() && wanted.isDouble() && predicate(candidate.toDouble(), wanted.toDouble())) {
                return true;
            }
            if (candidate.isString() && wanted.isString()
                && predicate(candidate.toString().compare(wanted.toString()), 0)) {
                return true;
            }
        }
        return false;
    };
    if (op == u"=") {
        return equals(wanted);
    }
    if (op == u"!=") {
        return !equals(wanted);
    }
    // "in" holds if any listed value equals the field. A wanted value that is not an array reads
    // as an empty list, which makes "in" false and "not in" true.
    if (op == u"in" || op == u"not in") {
        bool any = false;
        for (const QJsonValue& value : wanted.toArray()) {
            any = any || equals(value);
        }
        return op == u"in" ? any : !any;
    }
    if (op == u"like" || op == u"ilike" || op == u"not like" || op == u"not ilike" || op == u"=like"
        || op == u"=ilike") {
        // Every operator containing "ilike" ignores case; the others are case-sensitive.
        const Qt::CaseSensitivity cs = op.contains(u"ilike") ? Qt::CaseInsensitive : Qt::CaseSensitive;
        QString pattern = wanted.toString();
        bool found;
        if (op.startsWith(u'=')) {
            // The whole text against the SQL pattern: "%" any run of characters, "_" any one.
            QString expression;
            // Each character maps to a regex piece: "%" to ".*", "_" to "." and anything else
            // escaped. For example "A%_" becomes "A.*.", which matches "Ab" and "Abc" but not "A".
            for (const QChar c : std::as_const(pattern)) {
                expression += c == u'%' ? QStringLiteral(".*")
                    : c == u'_'         ? QStringLiteral(".")
                                        : QRegularExpression::escape(QString(c));
            }
            // DotMatchesEverythingOption lets "%" and "_" also match line breaks in the text.
            const QRegularExpression whole(QRegularExpression::anchoredPattern(expression),
                (cs == Qt::CaseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                           : QRegularExpression::NoPatternOption)
                    | QRegularExpression::DotMatchesEverythingOption);
            found = whole.match(actualText).hasMatch();
        } else {
            // For like and ilike, every "%" is dropped and the rest must appear anywhere in the
            // text. A "_" stays literal, so "%lamp%" looks for "lamp" and "a_b" looks for "a_b"
            // itself. An empty pattern matches any text.
            pattern.remove(QLatin1Char('%'));
            found = actualText.contains(pattern, cs);
        }
        // A field with no text has an empty actualText, so "like" with a non-empty pattern fails
        // and "not like" holds.
        return op.startsWith(u"not") ? !found : found;
    }
    if (op == u"<") {
        return compare([](auto a, auto b) { return a < b; });
    }
    if (op == u">") {
        return compare([](auto a, auto b) { return a > b; });
    }
    if (op == u"<=") {
        return compare([](auto a, auto b) { return a <= b; });
    }
    if (op == u">=") {
        return compare([](auto a, auto b) { return a >= b; });
    }
    throw OdooError{kValueError, QStringLiteral("Invalid leaf %1").arg(repr(leaf))};
}

bool OdooModel::matches(const Model& m, const QJsonObject& data, const QJsonArray& domain) const
{
    // Prefix notation: read from the end, operators combine what follows them; what is left is
    // joined with "&".
    QList<bool> stack;
    // Each leaf is evaluated once and the operators fold the results. For example, ["|", A, "&",
    // B, C] pushes C and then B, "&" replaces them with B&&C, A is pushed, and "|" leaves
    // A||(B&&C).
    for (qsizetype i = domain.size() - 1; i >= 0; --i) {
        const QJsonValue item = domain.at(i);
        if (item.isString()) {
            const QString op = item.toString();
            // A "!" on an empty stack, an "&" or "|" with fewer than two results, or any other
            // string falls through to the invalid-term error.
            if (op == u"!" && !stack.isEmpty()) {
                stack.last() = !stack.last();
                continue;
            }
            if ((op == u"&" || op == u"|") && stack.size() >= 2) {
                const bool a = stack.takeLast();
                const bool b = stack.takeLast();
                stack.append(op == u"&" ? (a && b) : (a || b));
                continue;
            }
            throw OdooError{kValueError, QStringLiteral("Invalid domain term %1").arg(repr(item))};
        }
        const QJsonArray leaf = item.toArray();
        // A non-array item, such as a number or object, reads as an empty array and is rejected
        // here.
        if (leaf.size() != 3 || !leaf.at(0).isString() || !leaf.at(1).isString()) {
            throw OdooError{kValueError, QStringLiteral("Invalid leaf %1").arg(repr(item))};
        }
        stack.append(matchesLeaf(m, data, leaf));
    }
    // An empty domain leaves no results, and all_of over nothing is true, so every record matches.
    return std::all_of(stack.begin(), stack.end(), [](bool b) { return b; });
}

// Filters the model's records by the domain, sorts them by the order string and then by id, and
// returns the ids between offset and limit.
QList<qint64> OdooModel::search(
    const Model& m, const QJsonArray& domain, qint64 offset, std::optional<qint64> limit, const QString& order) const
{
    bool mentionsActive = false;
    // Any leaf on "active", whatever its operator or value, turns off the implicit filter on
    // archived records below.
    for (const QJsonValue& item : domain) {
        mentionsActive = mentionsActive || (item.isArray() && item.toArray().at(0).toString() == u"active");
    }
    QList<QJsonObject> found;
    for (const QJsonObject& data : allRecords(m.name)) {
        // toBool(true) counts a record without an active value as active.
        if (m.hasActive() && !mentionsActive && !data.value(u"active").toBool(true)) {
            continue; // archived records are left out unless the domain asks about them
        }
        if (matches(m, data, domain)) {
            found.append(data);
        }
    }
    // "field [asc|desc], ..." ; id ascending by default.
    struct Key {
        QString field;
        bool descending;
    };
    QList<Key> keys;
    // Each comma-separated part is "field [direction]". A field unknown to the model throws, and
    // any second word other than "desc" (in any case) means ascending. For example "name desc,
    // list_price" yields name descending, list_price ascending, then id ascending.
    for (const QString& part : order.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList words = part.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty() || !m.field(words.first())) {
            throw OdooError{kValueError, QStringLiteral("Invalid \"order\" specified (%1).").arg(order)};
        }
        keys.append({words.first(), words.size() > 1 && words.at(1).toLower() == u"desc"});
    }
    // Appended after every requested key, so records equal on all of them come out by ascending
    // id.
    keys.append({QStringLiteral("id"), false});
    std::stable_sort(found.begin(), found.end(), [&keys](const QJsonObject& a, const QJsonObject& b) {
        for (const Key& key : keys) {
            const QJsonValue x = a.value(key.field);
            const QJsonValue y = b.value(key.field);
            int c = 0;
            // If either side is a number, both compare as doubles, with a non-numeric or missing
            // side counting as 0. Otherwise the values' texts compare case-insensitively, and a
            // missing value reads as empty text, which sorts first when ascending.
            if (x.isDouble() || y.isDouble()) {
                c = x.toDouble() < y.toDouble() ? -1 : (x.toDouble() > y.toDouble() ? 1 : 0);
            } else {
                c = x.toVariant().toString().compare(y.toVariant().toString(), Qt::CaseInsensitive);
            }
            if (c != 0) {
                // Descending flips which sign puts a before b.
                return key.descending ? c > 0 : c < 0;
            }
        }
        return false;
    });
    QList<qint64> ids;
    // An offset at or past the end gives an empty list. No limit means no cap, and a limit of 0
    // gives nothing. With 10 matches, offset 2 and limit 3 return the records at positions 2, 3
    // and 4.
    for (qsizetype i = offset; i < found.size() && (!limit || ids.size() < *limit); ++i) {
        ids.append(idValue(found.at(i).value(u"id")));
    }
    return ids;
}

} // namespace quiverly::sandbox
