/*
 * Reads JSON text with a hand-written recursive-descent parser so that object members keep their
 * written order. Parser walks a view of the text with one cursor. parseValue dispatches on the
 * next character to the object, array, string, literal or number reader; each advances the cursor
 * past what it read and returns nullopt on any error, and every caller passes that straight up.
 * scalarText turns the resulting leaf values back into text, sharing the number format of
 * valueText.
 */
#include "common/ordered_json.h"

#include "common/json_fields.h"

#include <QCborArray>
#include <QCborMap>
#include <QJsonValue>

namespace quiverly
{

namespace
{

// Holds a view of the text, not a copy, so the text must outlive the parser; each instance serves
// a single parse.
class Parser
{
public:
    Parser(QStringView text, int maxDepth)
        : m_text(text)
        , m_maxDepth(maxDepth)
    {
    }

    std::optional<QCborValue> parseDocument()
    {
        skipSpaces();
        auto value = parseValue(0);
        skipSpaces();
        // A valid value followed by anything but whitespace, as in "1 2" or "{}x", rejects the
        // whole text.
        if (!value || m_pos != m_text.size()) {
            return std::nullopt;
        }
        return value;
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // At the end peek gives a NUL, which no reader accepts: parseValue sends it to parseNumber,
    // which finds no digits and fails.
    char16_t peek() const { return atEnd() ? u'\0' : m_text[m_pos].unicode(); }

    void skipSpaces()
    {
        while (!atEnd()) {
            const char16_t c = peek();
            if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') {
                return;
            }
            ++m_pos;
        }
    }

    bool consume(QStringView word)
    {
        // Only the prefix is checked, so "trueish" reads "true" and leaves "ish" to fail at the
        // next separator check or the document-end check.
        if (m_text.sliced(m_pos).startsWith(word)) {
            m_pos += word.size();
            return true;
        }
        return false;
    }

    std::optional<QCborValue> parseValue(int depth)
    {
        // The top-level value has depth 0 and each nesting adds 1, so with maxDepth 0 "[]" parses
        // but "[1]" fails, because its element is read at depth 1.
        if (depth > m_maxDepth) {
            return std::nullopt;
        }
        switch (peek()) {
        case u'{':
            return parseObject(depth);
        case u'[':
            return parseArray(depth);
        case u'"': {
            auto text = parseString();
            return text ? std::optional<QCborValue>(QCborValue(*text)) : std::nullopt;
        }
        case u't':
            return consume(u"true") ? std::optional<QCborValue>(QCborValue(true)) : std::nullopt;
        case u'f':
            return consume(u"false") ? std::optional<QCborValue>(QCborValue(false)) : std::nullopt;
        case u'n':
            return consume(u"null") ? std::optional<QCborValue>(QCborValue(nullptr)) : std::nullopt;
        default:
            return parseNumber();
        }
    }

    std::optional<QCborValue> parseObject(int depth)
    {
        ++m_pos; // {
        QCborMap map;
        skipSpaces();
        if (peek() == u'}') {
            ++m_pos;
            return QCborValue(map);
        }
        while (true) {
            skipSpaces();
            // Requiring a quote here rejects a trailing comma such as {"a":1,} as well as unquoted
            // keys.
            if (peek() != u'"') {
                return std::nullopt;
            }
            auto key = parseString();
            if (!key) {
                return std::nullopt;
            }
            skipSpaces();
            if (peek() != u':') {
                return std::nullopt;
            }
            ++m_pos;
            skipSpaces();
            auto value = parseValue(depth + 1);
            if (!value) {
                return std::nullopt;
            }
            map.insert(*key, *value); // a repeated key keeps its place and takes the new value
            skipSpaces();
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            if (peek() == u'}') {
                ++m_pos;
                return QCborValue(map);
            }
            return std::nullopt;
        }
    }

    std::optional<QCborValue> parseArray(int depth)
    {
        ++m_pos; // [
        QCborArray array;
        skipSpaces();
        if (peek() == u']') {
            ++m_pos;
            return QCborValue(array);
        }
        while (true) {
            skipSpaces();
            // A trailing comma, as in [1,], reaches parseValue with ']' and fails in parseNumber.
            auto value = parseValue(depth + 1);
            if (!value) {
                return std::nullopt;
            }
            array.append(*value);
            skipSpaces();
            if (peek() == u',') {
                ++m_pos;
                continue;
            }
            if (peek() == u']') {
                ++m_pos;
                return QCborValue(array);
            }
            return std::nullopt;
        }
    }

    std::optional<char16_t> hexUnit()
    {
        if (m_pos + 4 > m_text.size()) {
            return std::nullopt;
        }
        char16_t unit = 0;
        for (qsizetype i = 0; i < 4; ++i) {
            const char16_t c = m_text[m_pos + i].unicode();
            const int digit = (c >= u'0' && c <= u'9') ? c - u'0'
                : (c >= u'a' && c <= u'f')             ? c - u'a' + 10
                : (c >= u'A' && c <= u'F')             ? c - u'A' + 10
                                                       : -1;
            if (digit < 0) {
                return std::nullopt;
            }
            unit = char16_t(unit * 16 + digit);
        }
        m_pos += 4;
        return unit;
    }

    std::optional<QString> parseString()
    {
        ++m_pos; // opening quote
        QString text;
        while (true) {
            if (atEnd()) {
                return std::nullopt;
            }
            const char16_t c = peek();
            ++m_pos;
            if (c == u'"') {
                return text;
            }
            // Raw control characters, tabs and newlines included, must be escaped inside a JSON
            // string.
            if (c < 0x20) {
                return std::nullopt;
            }
            if (c != u'\\') {
                text.append(QChar(c));
                continue;
            }
            if (atEnd()) {
                return std::nullopt;
            }
            const char16_t escape = peek();
            ++m_pos;
            switch (escape) {
            case u'"':
            case u'\\':
            case u'/':
                text.append(QChar(escape));
                break;
            case u'b':
                text.append(u'\b');
                break;
            case u'f':
                text.append(u'\f');
                break;
            case u'n':
                text.append(u'\n');
                break;
            case u'r':
                text.append(u'\r');
                break;
            case u't':
                text.append(u'\t');
                break;
            case u'u': {
                const auto unit = hexUnit();
                if (!unit) {
                    return std::nullopt;
                }
                text.append(QChar(*unit));
                break;
            }
            default:
                return std::nullopt;
            }
        }
    }

    std::optional<QCborValue> parseNumber()
    {
        const qsizetype start = m_pos;
        if (peek() == u'-') {
            ++m_pos;
        }
        const auto digits = [this] {
            const qsizetype from = m_pos;
            while (!atEnd() && peek() >= u'0' && peek() <= u'9') {
                ++m_pos;
            }
            return m_pos - from;
        };
        const qsizetype integerStart = m_pos;
        const qsizetype integerDigits = digits();
        // JSON forbids leading zeros and a bare sign or point: "01", "-", "+1" and ".5" fail,
        // while "0" and "-0" pass.
        if (integerDigits == 0 || (integerDigits > 1 && m_text[integerStart] == u'0')) {
            return std::nullopt;
        }
        bool whole = true;
        if (peek() == u'.') {
            ++m_pos;
            whole = false;
            // A point or an exponent must be followed by digits, so "1." and "1e" fail.
            if (digits() == 0) {
                return std::nullopt;
            }
        }
        if (peek() == u'e' || peek() == u'E') {
            ++m_pos;
            whole = false;
            if (peek() == u'+' || peek() == u'-') {
                ++m_pos;
            }
            if (digits() == 0) {
                return std::nullopt;
            }
        }
        const QStringView literal = m_text.sliced(start, m_pos - start);
        bool ok = false;
        // Integer syntax that overflows qint64, such as 9223372036854775808, makes toLongLong fail
        // and falls through to a double.
        if (whole) {
            const qint64 integer = literal.toLongLong(&ok);
            if (ok) {
                return QCborValue(integer);
            }
        }
        const double number = literal.toDouble(&ok);
        if (!ok) {
            return std::nullopt;
        }
        return QCborValue(number);
    }

    QStringView m_text;
    int m_maxDepth;
    qsizetype m_pos = 0;
};

} // namespace

// Each call builds a fresh Parser, so the cursor always starts at 0.
std::optional<QCborValue> parseOrderedJson(QStringView text, int maxDepth)
{
    return Parser(text, maxDepth).parseDocument();
}

QString scalarText(const QCborValue& value)
{
    if (value.isString()) {
        return value.toString();
    }
    if (value.isInteger()) {
        return QString::number(value.toInteger());
    }
    if (value.isDouble()) {
        // Going through valueText gives the same text as the QJsonDocument-based code: "2.0",
        // parsed as a double, prints "2".
        return valueText(QJsonValue(value.toDouble()));
    }
    if (value.isBool()) {
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    // Null, undefined, maps, arrays and other CBOR types all give an empty string.
    return {};
}

} // namespace quiverly
