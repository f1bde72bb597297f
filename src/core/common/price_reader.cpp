/*
 * Finds the price in a piece of shop text and the currency written with it. read normalises the
 * text, asks the currency table for every marker, cuts each number out with readToken, then picks
 * the first number that has a marker beside it, or else the first number, and steps back to the
 * lower end of a range. The currency comes from that marker, else from the first free-standing
 * marker in the text or in the hint, resolved against the region; a number with a single
 * three-digit group is split only once that currency is known. currencyCode and regionFor give the
 * currency and the region on their own.
 */
#include "common/price_reader.h"

#include "common/currency_table_p.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace quiverly
{

namespace
{

using currency::findMarkers;
using currency::FoundMarker;
using currency::isDigit;
using currency::kDollar;
using currency::resolveCode;

bool isSpaceLike(QChar ch)
{
    // normalised maps these to a plain space, so later steps only test for ' ': "1 299" written
    // with a narrow no-break space groups like one written with a plain space.
    return ch.isSpace() || ch == u'\u00a0' || ch == u'\u2009' || ch == u'\u202f' || ch == u'\u2007' || ch == u'\u200a'
        || ch == u'\u2008';
}

// ASCII digits in place of other decimal digits (Arabic-Indic, full-width), blanks of every kind
// as plain blanks.
QString normalised(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar ch : text) {
        // Any decimal digit outside ASCII becomes its ASCII value, so readToken and the currency
        // table only test '0'–'9'; each character yields exactly one, keeping positions aligned
        // with the input.
        if (!isDigit(ch) && ch.isDigit() && ch.digitValue() >= 0) {
            result.append(QChar(u'0' + ch.digitValue()));
        } else if (isSpaceLike(ch)) {
            result.append(u' ');
        } else if (ch == u'\u066b') {
            // The Arabic decimal and thousands separators.
            result.append(u'.');
        } else if (ch == u'\u066c') {
            result.append(u',');
        } else {
            result.append(ch);
        }
    }
    return result;
}

// One number as read: its digits without separators, split into integer part and fraction, and its
// span in the normalised text.
struct Token {
    qsizetype start = 0;
    qsizetype end = 0;
    QString integerDigits;
    QString fraction;
    bool hasDecimal = false;
    // One separator followed by exactly three digits: thousands, unless the currency has three
    // decimals.
    bool threeDigitAmbiguity = false;
    bool percentage = false;
};

bool isGroupingSeparator(QChar ch)
{
    return ch == u' ' || ch == u'\'' || ch == u'\u2019';
}

struct Group {
    QChar separator; // before the digits; null for the first group
    QString digits;
    qsizetype end = 0; // just after the digits
};

// Reads the number starting at `start` (a digit, or a point or comma directly before one).
Token readToken(const QString& text, qsizetype start, QChar forcedDecimal)
{
    // The number is first split into groups of digits, each with the separator written before it,
    // then trimmed twice: at the first blank or apostrophe that does not group thousands, and
    // after deciding which separator, if any, is the decimal one.
    QList<Group> groups;
    qsizetype i = start;
    Group current;
    // A leading point or comma gives an empty first group, so ".50" reads as the groups "" and
    // ".50".
    if (!isDigit(text.at(i))) {
        groups.append(Group{QChar(), QString(), start});
        current.separator = text.at(i);
        ++i;
    }
    while (true) {
        while (i < text.size() && isDigit(text.at(i))) {
            current.digits.append(text.at(i));
            ++i;
        }
        current.end = i;
        groups.append(current);
        current = {};
        if (i + 1 >= text.size()) {
            break;
        }
        // "36. 24", "118, 99 TL", "35€ 99": cents set apart by one blank.
        if (i + 4 <= text.size() && text.at(i + 1) == u' ' && isDigit(text.at(i + 2)) && isDigit(text.at(i + 3))
            && (i + 4 == text.size() || !isDigit(text.at(i + 4)))
            && (text.at(i) == u'.' || text.at(i) == u',' || text.at(i) == u'€')) {
            // The euro sign is stored as '#', the separator later always taken as decimal; a point
            // or comma stays itself and is judged with the rest, so "36. 24" still reads 36.24, as
            // a single mark before two digits.
            current.separator = text.at(i) == u'€' ? QChar(u'#') : text.at(i);
            i += 2;
            continue;
        }
        // A separator continues the number only when a digit follows it directly; "12, 3" and
        // "12." end here.
        if (!isDigit(text.at(i + 1))) {
            break;
        }
        const QChar separator = text.at(i);
        const bool written = separator == u'.' || separator == u',' || isGroupingSeparator(separator);
        // "12€50" writes the cents after the sign.
        const bool signAsDecimal = (separator == u'€' || separator == forcedDecimal)
            && (separator == forcedDecimal
                || (i + 3 <= text.size() && isDigit(text.at(i + 2))
                    && (i + 3 == text.size() || !isDigit(text.at(i + 3)))));
        if (!written && !signAsDecimal) {
            break;
        }
        current.separator = signAsDecimal && separator != u'.' && separator != u',' ? QChar(u'#') : separator;
        ++i;
    }

    // Blanks and apostrophes only group thousands: "1 299,50", "1'049.95"; elsewhere they end the number.
    qsizetype keep = groups.size();
    // "1 299,50" keeps all its groups, but "1 2345" stops after "1" and "12345 678" after "12345":
    // a blank grouping needs a lead of one to three digits, exactly three digits after it, and
    // only grouping separators before it.
    for (qsizetype g = 1; g < groups.size(); ++g) {
        if (!isGroupingSeparator(groups.at(g).separator)) {
            continue;
        }
        const bool leadOk = g > 1 || (groups.at(0).digits.size() >= 1 && groups.at(0).digits.size() <= 3);
        bool previousIsThousands = true;
        for (qsizetype p = 1; p < g; ++p) {
            if (!isGroupingSeparator(groups.at(p).separator)) {
                previousIsThousands = false;
            }
        }
        if (groups.at(g).digits.size() != 3 || !leadOk || !previousIsThousands) {
            keep = g;
            break;
        }
    }
    groups.resize(keep);

    // The decimal separator: a forced one, else the last of two different kinds, else decided below.
    QList<qsizetype> marks; // indexes of groups preceded by '.', ',' or '#'
    for (qsizetype g = 1; g < groups.size(); ++g) {
        if (!isGroupingSeparator(groups.at(g).separator)) {
            marks.append(g);
        }
    }
    qsizetype decimalAt = -1;
    qsizetype cut = groups.size();
    const QChar decimalKind = forcedDecimal == u'.' || forcedDecimal == u',' ? forcedDecimal : QChar();
    for (qsizetype m : std::as_const(marks)) {
        // A '#' group, from the euro sign or from a forced sign other than a point or comma, wins
        // over every other rule.
        if (groups.at(m).separator == u'#') {
            decimalAt = m;
            break;
        }
    }
    // With a forced point or comma, the first group after it holds the decimals and the other kind
    // only groups, so with a forced point "1,299" reads 1299.
    if (decimalAt < 0 && !decimalKind.isNull()) {
        for (qsizetype m : std::as_const(marks)) {
            if (groups.at(m).separator == decimalKind) {
                decimalAt = m;
                break;
            }
        }
    }
    bool ambiguity = false;
    if (decimalAt < 0 && !marks.isEmpty() && decimalKind.isNull()) {
        // With no forced kind, the first mark of a kind different from the first mark is decimal:
        // "1.299,50" gives 1299.50 and "1,190.00" gives 1190.00.
        const QChar first = groups.at(marks.first()).separator;
        for (qsizetype m : std::as_const(marks)) {
            if (groups.at(m).separator != first) {
                decimalAt = m;
                break;
            }
        }
        if (decimalAt < 0) {
            if (marks.size() >= 2) {
                bool allThree = true;
                for (qsizetype m : std::as_const(marks)) {
                    allThree = allThree && groups.at(m).digits.size() == 3;
                }
                // Repeated points with some group not of three digits read like a version string;
                // repeated marks that all precede three digits, as in "1.299.000", stay one whole
                // number.
                if (first == u'.' && !allThree) {
                    // "2.0.1" is not a grouped number: read up to its second point.
                    cut = marks.at(1);
                    decimalAt = marks.first();
                }
            } else {
                // A single mark stays undecided when it precedes three digits, follows a nonzero
                // lead and ends the number, as in "1.299"; otherwise it is decimal, as in "1.29",
                // "0.500" or ".500".
                const QString& lead = groups.at(0).digits;
                const bool zeroLead = !lead.isEmpty() && lead.count(u'0') == lead.size();
                if (groups.at(marks.first()).digits.size() == 3 && !lead.isEmpty() && !zeroLead
                    && marks.first() == groups.size() - 1) {
                    ambiguity = true;
                } else {
                    decimalAt = marks.first();
                }
            }
        }
    }
    if (decimalAt >= 0) {
        // Anything after the decimals' own group ends the number.
        cut = std::min(cut, decimalAt + 1);
        for (qsizetype g = 1; g < decimalAt; ++g) {
            if (groups.at(g).separator == groups.at(decimalAt).separator && groups.at(g).separator != u'#') {
                cut = std::min(cut, g);
            }
        }
        if (cut <= decimalAt) {
            decimalAt = -1;
        }
    }
    groups.resize(cut);

    Token token;
    token.start = start;
    // Every group other than the decimal one is joined into integerDigits, so separators never
    // reach the digit strings.
    for (qsizetype g = 0; g < groups.size(); ++g) {
        if (g == decimalAt) {
            token.hasDecimal = true;
            token.fraction = groups.at(g).digits;
        } else {
            token.integerDigits += groups.at(g).digits;
        }
    }
    token.end = groups.isEmpty() ? start : groups.last().end;
    token.threeDigitAmbiguity = ambiguity;
    // "1.198,-" and "12.–": a whole amount; the mark belongs to the number.
    if (token.end + 1 < text.size() && (text.at(token.end) == u',' || text.at(token.end) == u'.')
        && (text.at(token.end + 1) == u'-' || text.at(token.end + 1) == u'\u2013'
            || text.at(token.end + 1) == u'\u2014')) {
        token.end += 2;
    }
    qsizetype after = token.end;
    while (after < text.size() && text.at(after) == u' ') {
        ++after;
    }
    // A '%' after the number, blanks allowed, marks a percentage, which read then skips: "20 %" is
    // never a price.
    token.percentage = after < text.size() && text.at(after) == u'%';
    return token;
}

// A leading point only counts when it is the start of a number, not a sentence's full stop.
bool startsNumber(const QString& text, qsizetype i)
{
    const QChar ch = text.at(i);
    if (isDigit(ch)) {
        // A digit right after another digit lies inside a number already read, so only the first
        // digit of a run starts one.
        return i == 0 || !isDigit(text.at(i - 1));
    }
    if ((ch == u'.' || ch == u',') && i + 1 < text.size() && isDigit(text.at(i + 1))) {
        // A point or comma starts a number only when no letter or digit comes before it: in "v.5"
        // it does not, in " .5" it does.
        return i == 0 || (!isDigit(text.at(i - 1)) && !text.at(i - 1).isLetterOrNumber());
    }
    return false;
}

bool onlyGlue(const QString& text, qsizetype from, qsizetype to)
{
    // Up to three blanks, colons or asterisks may sit between a free marker and its amount, as in
    // "EUR: 12".
    constexpr qsizetype kMaxGlue = 3;
    if (to - from > kMaxGlue) {
        return false;
    }
    for (qsizetype i = from; i < to; ++i) {
        const QChar ch = text.at(i);
        if (ch != u' ' && ch != u':' && ch != u'*') {
            return false;
        }
    }
    return true;
}

bool isFreeText(const QString& text)
{
    // Only whole words count, compared in lower case: "Free" matches, "freedom" does not.
    static const QStringList words = {QStringLiteral("free"), QStringLiteral("gratuit"), QStringLiteral("gratuite"),
        QStringLiteral("gratis"), QStringLiteral("kostenlos"), QStringLiteral("darmowa"), QStringLiteral("darmowe"),
        QStringLiteral("gratuito"), QStringLiteral("gratuita"), QStringLiteral("бесплатно")};
    QString word;
    // The trailing blank makes the last word get checked as well.
    const QString padded = text + u' ';
    for (const QChar ch : padded) {
        if (ch.isLetter()) {
            word.append(ch.toLower());
            continue;
        }
        if (words.contains(word)) {
            return true;
        }
        word.clear();
    }
    return false;
}

} // namespace

PriceReading PriceReader::read(QStringView input, const PriceHints& hints)
{
    // The input is capped at kMaxTextLength before normalising, so every position stored later
    // refers to this capped, normalised text.
    const QString text = normalised(input.left(kMaxTextLength));
    PriceReading reading;
    const QList<FoundMarker> markers = findMarkers(text);

    QList<Token> tokens;
    const QChar forced = hints.decimalSeparator;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!startsNumber(text, i)) {
            continue;
        }
        Token token = readToken(text, i, forced);
        // Moves the loop past the token; max keeps the loop moving forward even when a token ends
        // where it starts.
        i = std::max(i, token.end - 1);
        // Numbers with too many integer digits, empty numbers and percentages are dropped, but
        // their text is still skipped.
        if (token.integerDigits.size() > kMaxIntegerDigits
            || (token.integerDigits.isEmpty() && token.fraction.isEmpty()) || token.percentage) {
            continue;
        }
        tokens.append(token);
    }

    const auto adjacentMarker = [&text, &markers](const Token& token) -> const FoundMarker* {
        // "NZD $100.70", "$1,190.00 AUD": a code names the dollar.
        const FoundMarker* found = nullptr;
        for (const FoundMarker& marker : markers) {
            const bool before = marker.end <= token.start
                && (marker.attachedOnly ? marker.end == token.start : onlyGlue(text, marker.end, token.start));
            const bool after = marker.start >= token.end
                && (marker.attachedOnly ? marker.start == token.end : onlyGlue(text, token.end, marker.start));
            // A dollar sign may be replaced by any later adjacent marker, while the first other
            // marker found is kept: in "$1,190.00 AUD" the code after the amount wins.
            if ((before || after) && (!found || found->code == kDollar)) {
                found = &marker;
            }
        }
        // "NZD $100.70": the code written just before the sign names it.
        if (found && found->code == kDollar) {
            for (const FoundMarker& marker : markers) {
                if (marker.end <= found->start && !marker.attachedOnly && marker.code != kDollar
                    && onlyGlue(text, marker.end, found->start)) {
                    return &marker;
                }
            }
        }
        return found;
    };
    const Token* chosen = nullptr;
    const FoundMarker* chosenMarker = nullptr;
    for (const Token& token : std::as_const(tokens)) {
        if (const FoundMarker* marker = adjacentMarker(token)) {
            chosen = &token;
            chosenMarker = marker;
            break;
        }
    }
    // When no number has a marker beside it, the first number is the price and no marker is tied
    // to it.
    if (!chosen && !tokens.isEmpty()) {
        chosen = &tokens.first();
    }
    // "From 26 to 50 €", "26 - 50 €": a range gives its lower end.
    if (chosen && chosen != &tokens.first()) {
        const Token* previous = chosen - 1;
        static const QRegularExpression connector(
            QStringLiteral(R"(^\s*(-|–|—|to|à|a|bis|до)\s*$)"), QRegularExpression::CaseInsensitiveOption);
        // Only a connector word or dash, with blanks, between the two numbers counts: in "26 - 50
        // €" the price becomes 26, while the € marker found for 50 is kept.
        if (connector.match(QStringView(text).mid(previous->end, chosen->start - previous->end)).hasMatch()) {
            chosen = previous;
        }
    }

    // Only markers written apart from any other amount name the currency of the whole text.
    std::optional<QString> code;
    // Takes the first marker not limited to touching an amount and records its text as written.
    const auto firstFree = [&code, &reading](const QList<FoundMarker>& found, const QString& in) {
        for (const FoundMarker& marker : found) {
            if (!marker.attachedOnly) {
                code = marker.code;
                reading.currencyText = in.mid(marker.start, marker.end - marker.start);
                return;
            }
        }
    };
    if (chosenMarker) {
        code = chosenMarker->code;
        reading.currencyNextToAmount = true;
        reading.currencyText = text.mid(chosenMarker->start, chosenMarker->end - chosenMarker->start);
    } else {
        firstFree(markers, text);
    }
    // The hint is searched only when the text itself names no currency, and then only for free
    // markers.
    if (!code && !hints.currencyHint.isEmpty()) {
        const QString hint = normalised(QStringView(hints.currencyHint).left(kMaxTextLength));
        firstFree(findMarkers(hint), hint);
    }
    if (code) {
        const QString resolved = resolveCode(*code, hints.region);
        if (!resolved.isEmpty()) {
            reading.currency = resolved;
        }
    }

    if (!chosen) {
        // With no number at all, a word meaning free gives an amount of 0.
        if (isFreeText(text)) {
            reading.amount = 0.0;
            reading.decimalText = QStringLiteral("0");
        }
        return reading;
    }
    QString integerDigits = chosen->integerDigits;
    QString fraction = chosen->fraction;
    bool hasDecimal = chosen->hasDecimal;
    // Only here does the currency settle an undecided "1.299": for a currency hasThreeDecimals
    // accepts it reads 1.299, otherwise 1299.
    if (chosen->threeDigitAmbiguity) {
        const bool threeDecimals = reading.currency && currency::hasThreeDecimals(*reading.currency);
        if (threeDecimals) {
            // The last three digits are decimals.
            fraction = integerDigits.right(3);
            integerDigits.chop(3);
            hasDecimal = true;
        }
    }
    reading.decimalText = hasDecimal ? integerDigits + u'.' + fraction : integerDigits;
    reading.amountStart = chosen->start;
    reading.amountEnd = chosen->end;
    bool ok = false;
    // A text without integer digits, such as ".50", gets a leading 0 before conversion.
    const double value = (integerDigits.isEmpty() ? u'0' + reading.decimalText : reading.decimalText).toDouble(&ok);
    // A failed or non-finite conversion clears the text and sets both positions to -1, and the
    // amount is not set.
    if (ok && std::isfinite(value)) {
        reading.amount = value;
    } else {
        reading.decimalText.clear();
        reading.amountStart = reading.amountEnd = -1;
    }
    return reading;
}

std::optional<double> PriceReader::amount(QStringView text)
{
    return read(text).amount;
}

std::optional<QString> PriceReader::currencyCode(QStringView text, const QString& region)
{
    const QString trimmed = text.trimmed().toString();
    // A three-letter code that isIsoCode accepts is matched in any case and returned in capitals,
    // so " eur " gives "EUR".
    if (trimmed.size() == 3 && currency::isIsoCode(trimmed.toUpper())) {
        return trimmed.toUpper();
    }
    // Any other text is read as a price with the region as its only hint, so a bare dollar sign
    // resolves to that region's dollar.
    return read(trimmed, {QString(), QChar(), region}).currency;
}

QString PriceReader::regionFor(const QString& pageUrl, const QString& language)
{
    // The country part of a language tag wins: "en-GB" and "pt_BR" give "gb" and "br".
    const QStringList parts = language.trimmed().toLower().split(QRegularExpression(QStringLiteral("[-_]")));
    if (parts.size() >= 2 && parts.at(1).size() == 2) {
        // A "uk" country part is mapped to "gb", as is a .uk domain below.
        return parts.at(1) == u"uk" ? QStringLiteral("gb") : parts.at(1);
    }
    const QString host = QUrl(pageUrl).host().toLower();
    const QString tld = host.section(u'.', -1);
    // Country domains that are commonly used as generic ones say nothing about the shop's country.
    static const QSet<QString> generic = {QStringLiteral("co"), QStringLiteral("io"), QStringLiteral("me"),
        QStringLiteral("tv"), QStringLiteral("ai"), QStringLiteral("fm")};
    // Only two-letter domains count, so "example.de" gives "de", while ".com" and the listed
    // generic domains fall through.
    if (tld.size() == 2 && !generic.contains(tld)) {
        return tld == u"uk" ? QStringLiteral("gb") : tld;
    }
    static const QHash<QString, QString> byLanguage = {
        {QStringLiteral("sv"), QStringLiteral("se")},
        {QStringLiteral("nb"), QStringLiteral("no")},
        {QStringLiteral("nn"), QStringLiteral("no")},
        {QStringLiteral("no"), QStringLiteral("no")},
        {QStringLiteral("da"), QStringLiteral("dk")},
        {QStringLiteral("is"), QStringLiteral("is")},
        {QStringLiteral("ja"), QStringLiteral("jp")},
        {QStringLiteral("zh"), QStringLiteral("cn")},
    };
    // Last, a bare language maps to a country, e.g. "sv" to "se"; any other language gives an
    // empty region.
    return parts.isEmpty() ? QString() : byLanguage.value(parts.first());
}

} // namespace quiverly
