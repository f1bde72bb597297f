#include "extraction/json_ld_repair.h"

#include <QVarLengthArray>

namespace quiverly
{

namespace
{

// The whitespace JSON allows between tokens.
bool isJsonSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Other spaces an editor or a template leaves between tokens (a no-break space, a byte order mark).
bool isOtherSpace(QChar c)
{
    return c.unicode() == 0xFEFF || (c.isSpace() && !isJsonSpace(c.unicode()));
}

// Whether `token` is written at `at`.
bool startsAt(QStringView text, qsizetype at, QLatin1StringView token)
{
    return text.size() - at >= token.size() && text.sliced(at, token.size()) == token;
}

// The escape of a control character inside a text: its short form when JSON has one.
void appendEscaped(QString& out, char16_t c)
{
    switch (c) {
    case u'\n':
        out += QLatin1StringView("\\n");
        return;
    case u'\r':
        out += QLatin1StringView("\\r");
        return;
    case u'\t':
        out += QLatin1StringView("\\t");
        return;
    case u'\b':
        out += QLatin1StringView("\\b");
        return;
    case u'\f':
        out += QLatin1StringView("\\f");
        return;
    default:
        break;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += QLatin1StringView("\\u00");
    out += QLatin1Char(kHex[(c >> 4) & 0xF]);
    out += QLatin1Char(kHex[c & 0xF]);
}

// Removes a comma written just before a closing brace or bracket (whitespace may stand between).
void dropTrailingComma(QString& out)
{
    qsizetype at = out.size() - 1;
    while (at >= 0 && isJsonSpace(out.at(at).unicode())) {
        --at;
    }
    if (at >= 0 && out.at(at) == u',') {
        out.remove(at, 1);
    }
}

// Where the comment starting at `at` ("//" or "/*") ends; -1 for a block comment never closed.
qsizetype commentEnd(QStringView text, qsizetype at)
{
    if (text.at(at + 1) == u'/') {
        qsizetype end = at + 2;
        while (end < text.size() && text.at(end) != u'\n' && text.at(end) != u'\r') {
            ++end;
        }
        return end;
    }
    const qsizetype close = text.indexOf(QLatin1StringView("*/"), at + 2);
    return close < 0 ? -1 : close + 2;
}

} // namespace

std::optional<QString> repairJsonLd(QStringView text)
{
    const qsizetype size = text.size();
    const qsizetype maxOut = 2 * size + 16;
    QString out;
    out.reserve(size + 16);
    // The opening brace or bracket of each value not closed yet.
    QVarLengthArray<char16_t, 64> open;
    // Values begun at the top level.
    qsizetype topValues = 0;
    bool inText = false;
    qsizetype i = 0;
    while (i < size) {
        if (out.size() > maxOut) {
            return std::nullopt;
        }
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (inText) {
            if (u == u'\\') {
                if (i + 1 >= size) {
                    return std::nullopt;
                }
                const char16_t next = text.at(i + 1).unicode();
                if (next == u'"' || next == u'\\' || next == u'/' || next == u'b' || next == u'f' || next == u'n'
                    || next == u'r' || next == u't' || next == u'u') {
                    out += c;
                    out += QChar(next);
                    i += 2;
                } else {
                    // "\'" and the like: the character itself.
                    ++i;
                }
                continue;
            }
            if (u == u'"') {
                inText = false;
            }
            if (u < 0x20) {
                appendEscaped(out, u);
            } else {
                out += c;
            }
            ++i;
            continue;
        }
        if (isJsonSpace(u)) {
            out += c;
            ++i;
            continue;
        }
        if (isOtherSpace(c)) {
            out += u' ';
            ++i;
            continue;
        }
        if (u == u'/' && i + 1 < size && (text.at(i + 1) == u'/' || text.at(i + 1) == u'*')) {
            const qsizetype end = commentEnd(text, i);
            if (end < 0) {
                return std::nullopt;
            }
            i = end;
            continue;
        }
        if (open.isEmpty()) {
            // Between values: the wrappers of the block, and the separators written after a value.
            bool skipped = false;
            for (const QLatin1StringView token : {QLatin1StringView("<![CDATA["), QLatin1StringView("]]>"),
                     QLatin1StringView("<!--"), QLatin1StringView("-->")}) {
                if (startsAt(text, i, token)) {
                    i += token.size();
                    skipped = true;
                    break;
                }
            }
            if (skipped) {
                continue;
            }
            if (u == u';' || u == u',' || u == u'}' || u == u']') {
                ++i;
                continue;
            }
            if (u != u'{' && u != u'[') {
                return std::nullopt;
            }
            if (topValues > 0) {
                out += u',';
            }
            ++topValues;
        }
        switch (u) {
        case u'"':
            inText = true;
            out += c;
            break;
        case u'{':
        case u'[':
            open.append(u);
            out += c;
            break;
        case u'}':
        case u']':
            // A closing sign that closes nothing open is dropped.
            if (open.last() == (u == u'}' ? u'{' : u'[')) {
                open.removeLast();
                dropTrailingComma(out);
                out += c;
            }
            break;
        default:
            out += c;
            break;
        }
        ++i;
    }
    if (inText || !open.isEmpty() || topValues == 0) {
        return std::nullopt;
    }
    if (topValues > 1) {
        out.prepend(u'[');
        out.append(u']');
    }
    if (out.size() > maxOut) {
        return std::nullopt;
    }
    return out;
}

} // namespace quiverly
