#pragma once

#include "html/css_selector.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quiverly
{

namespace selector_detail
{

struct AttributeTest {
    enum class Op { Exists, Equals, Contains, Prefix, Suffix, Word, Dash };
    QByteArray name;
    QByteArray value; // lower case: attribute values compare case-insensitively
    Op op = Op::Exists;
};

struct Compound {
    enum class Combinator { None, Descendant, Child };
    enum class Pseudo { FirstChild, LastChild, NthLastChild, FirstOfType, LastOfType };
    QByteArray tag; // empty: any element
    QByteArray id;
    QList<QByteArray> classes;
    QList<AttributeTest> attributes;
    QList<std::pair<Pseudo, int>> pseudos;
    Combinator toLeft = Combinator::None; // how this compound relates to the one on its left
};

// One selector of a group, compounds from left to right.
struct Complex {
    QList<Compound> compounds;
};

// Parses the simple selector forms the program uses (type, id, class, attribute tests, the
// structural pseudo-classes, descendant and child combinators, groups). Anything else gives absent
// and the caller falls back to the library's matcher.
std::optional<QList<Complex>> parseSimpleSelectorGroup(const QString& text);

} // namespace selector_detail

// A fixed list of selectors compiled once, to be matched together in one walk of a document
// (HtmlDocument::matchEach). Selectors outside the fast forms are still answered, by the library's
// own matcher, one walk each.
class CompiledSelectorSet
{
public:
    explicit CompiledSelectorSet(const QStringList& selectors);

    qsizetype size() const { return m_selectors.size(); }
    const QStringList& texts() const { return m_texts; }

    struct Entry {
        const CssSelector* library = nullptr;
        std::optional<QList<selector_detail::Complex>> fast;
    };
    const Entry& entry(qsizetype index) const { return m_selectors.at(index); }

private:
    QStringList m_texts;
    QList<Entry> m_selectors;
};

} // namespace quiverly
