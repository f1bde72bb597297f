/*
 * Parses the simple selector forms into Complex and Compound structures with a Parser that
 * advances one position index over the text. Each CompiledSelectorSet entry pairs a selector with
 * the library's compiled form and, when the parse succeeds, with the parsed form. parseGroup
 * splits on commas, parseComplex reads compounds joined by combinators, and parseCompound reads a
 * type followed by id, class, attribute and pseudo-class suffixes. Any character the parser does
 * not recognise makes the whole result absent rather than partial, so a selector is either fully
 * parsed or left entirely to the library.
 */
#include "html/compiled_selector_set.h"

namespace quiverly
{

namespace selector_detail
{

namespace
{

bool isIdentChar(QChar c)
{
    // Letters and digits are tested as Unicode classes. Backslash escapes are not handled, so a
    // selector that contains one ends an identifier early and parses as absent.
    return c.isLetterOrNumber() || c == u'-' || c == u'_';
}

class Parser
{
public:
    explicit Parser(const QString& text)
        : m_text(text)
    {
    }

    // "a, b > c" gives two Complex entries. A trailing comma in "a," makes the next compound
    // empty, and empty text likewise gives absent.
    std::optional<QList<Complex>> parseGroup()
    {
        QList<Complex> group;
        while (true) {
            skipSpaces();
            auto complex = parseComplex();
            if (!complex) {
                return std::nullopt;
            }
            group.append(*complex);
            skipSpaces();
            if (atEnd()) {
                break;
            }
            if (peek() != u',') {
                return std::nullopt;
            }
            ++m_pos;
        }
        return group;
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // At the end this returns a null QChar, which matches none of the characters the callers test,
    // so every loop stops there.
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }
    void skipSpaces()
    {
        while (!atEnd() && peek().isSpace()) {
            ++m_pos;
        }
    }

    // This returns empty when the current character cannot start an identifier; every caller
    // treats empty as a parse failure.
    QByteArray ident()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && isIdentChar(peek())) {
            ++m_pos;
        }
        return m_text.mid(start, m_pos - start).toUtf8();
    }

    std::optional<Complex> parseComplex()
    {
        Complex complex;
        Compound::Combinator pending = Compound::Combinator::None;
        while (true) {
            auto compound = parseCompound();
            if (!compound) {
                return std::nullopt;
            }
            // The combinator read before this compound is stored on it, so the first compound
            // always carries None.
            compound->toLeft = pending;
            complex.compounds.append(*compound);
            // Whitespace counts as a descendant combinator only when some was actually skipped.
            // "a>b" and "a > b" give Child, "a b" gives Descendant, and "a+b" reaches neither
            // branch and gives absent. "a ~ b" sets Descendant and then fails because no compound
            // starts at '~'.
            const qsizetype before = m_pos;
            skipSpaces();
            if (atEnd() || peek() == u',') {
                return complex;
            }
            if (peek() == u'>') {
                ++m_pos;
                skipSpaces();
                pending = Compound::Combinator::Child;
            } else if (m_pos > before) {
                pending = Compound::Combinator::Descendant;
            } else {
                return std::nullopt;
            }
        }
    }

    std::optional<Compound> parseCompound()
    {
        Compound compound;
        bool any = false;
        if (peek() == u'*') {
            ++m_pos;
            any = true;
        } else if (peek().isLetter()) {
            // A type name must start with a letter and is lowered; '*' leaves the tag empty, which
            // matches any element.
            compound.tag = ident().toLower();
            any = true;
        }
        while (!atEnd()) {
            const QChar c = peek();
            if (c == u'.') {
                ++m_pos;
                const QByteArray name = ident();
                if (name.isEmpty()) {
                    return std::nullopt;
                }
                compound.classes.append(name);
            } else if (c == u'#') {
                ++m_pos;
                compound.id = ident();
                if (compound.id.isEmpty()) {
                    return std::nullopt;
                }
            } else if (c == u'[') {
                ++m_pos;
                auto test = parseAttribute();
                if (!test) {
                    return std::nullopt;
                }
                compound.attributes.append(*test);
            } else if (c == u':') {
                ++m_pos;
                auto pseudo = parsePseudo();
                if (!pseudo) {
                    return std::nullopt;
                }
                compound.pseudos.append(*pseudo);
            } else {
                break;
            }
            // Every accepted suffix counts, so ".x" or "[href]" with no type is a valid compound.
            any = true;
        }
        // A compound with nothing in it, for example at a leading ',' or '>', gives absent.
        if (!any) {
            return std::nullopt;
        }
        return compound;
    }

    std::optional<AttributeTest> parseAttribute()
    {
        skipSpaces();
        AttributeTest test;
        // The attribute name is lowered, and a bare "[href]" keeps the default Exists operator.
        test.name = ident().toLower();
        if (test.name.isEmpty()) {
            return std::nullopt;
        }
        skipSpaces();
        if (peek() == u']') {
            ++m_pos;
            return test;
        }
        const QChar op = peek();
        if (op == u'=') {
            test.op = AttributeTest::Op::Equals;
            ++m_pos;
        } else {
            static const QString ops = QStringLiteral("*^$~|");
            // The two-character operators need '=' directly after their sign: "[a*=b]" is
            // accepted, but "[a* =b]" or "[a!=b]" gives absent.
            if (!ops.contains(op) || m_pos + 1 >= m_text.size() || m_text.at(m_pos + 1) != u'=') {
                return std::nullopt;
            }
            test.op = op == u'*' ? AttributeTest::Op::Contains
                : op == u'^'     ? AttributeTest::Op::Prefix
                : op == u'$'     ? AttributeTest::Op::Suffix
                : op == u'~'     ? AttributeTest::Op::Word
                                 : AttributeTest::Op::Dash;
            m_pos += 2;
        }
        skipSpaces();
        const QChar quote = peek();
        if (quote == u'"' || quote == u'\'') {
            // A quoted value runs to the next quote of the same kind and is lowered. Backslashes
            // are kept as ordinary text.
            const qsizetype end = m_text.indexOf(quote, m_pos + 1);
            if (end < 0) {
                return std::nullopt;
            }
            test.value = m_text.mid(m_pos + 1, end - m_pos - 1).toLower().toUtf8();
            m_pos = end + 1;
        } else {
            // An unquoted value must be a single identifier: in "[x=1.5]" the value stops at '.',
            // which is not ']', so the result is absent.
            test.value = ident().toLower();
            if (test.value.isEmpty()) {
                return std::nullopt;
            }
        }
        skipSpaces();
        if (peek() != u']') {
            return std::nullopt;
        }
        ++m_pos;
        // An empty value never matches these forms in browsers; the library agrees only for some.
        if (test.value.isEmpty() && test.op != AttributeTest::Op::Equals) {
            return std::nullopt;
        }
        return test;
    }

    // The four argument-less pseudo-classes carry 0. Any other name, such as nth-child or hover,
    // gives absent and is left to the library.
    std::optional<std::pair<Compound::Pseudo, int>> parsePseudo()
    {
        const QByteArray name = ident().toLower();
        if (name == "first-child") {
            return std::pair{Compound::Pseudo::FirstChild, 0};
        }
        if (name == "last-child") {
            return std::pair{Compound::Pseudo::LastChild, 0};
        }
        if (name == "first-of-type") {
            return std::pair{Compound::Pseudo::FirstOfType, 0};
        }
        if (name == "last-of-type") {
            return std::pair{Compound::Pseudo::LastOfType, 0};
        }
        // Only a plain positive integer directly inside the parentheses is accepted:
        // "nth-last-child(2)" gives 2, while "(0)", "( 2)" and "(2n+1)" give absent.
        if (name == "nth-last-child" && peek() == u'(') {
            ++m_pos;
            const qsizetype start = m_pos;
            while (!atEnd() && peek().isDigit()) {
                ++m_pos;
            }
            bool ok = false;
            const int n = m_text.mid(start, m_pos - start).toInt(&ok);
            if (!ok || n < 1 || peek() != u')') {
                return std::nullopt;
            }
            ++m_pos;
            return std::pair{Compound::Pseudo::NthLastChild, n};
        }
        return std::nullopt;
    }

    // This holds a reference to the text, so a Parser must not outlive its string;
    // parseSimpleSelectorGroup uses a temporary within the call.
    const QString& m_text;
    qsizetype m_pos = 0;
};

} // namespace

std::optional<QList<Complex>> parseSimpleSelectorGroup(const QString& text)
{
    return Parser(text).parseGroup();
}

} // namespace selector_detail

// Entries are appended in the order of `selectors`, one per text, so entry(i) and texts()[i]
// always describe the same selector.
CompiledSelectorSet::CompiledSelectorSet(const QStringList& selectors)
    : m_texts(selectors)
{
    m_selectors.reserve(selectors.size());
    for (const QString& text : selectors) {
        Entry entry;
        // CssSelector::get returns an object it keeps for the life of the process, so the stored
        // pointer stays valid.
        entry.library = &CssSelector::get(text);
        // Only selectors the library accepts take the fast path, so both paths agree on what exists.
        if (entry.library->isValid()) {
            entry.fast = selector_detail::parseSimpleSelectorGroup(text);
        }
        m_selectors.append(entry);
    }
}

} // namespace quiverly
