#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "html/css_selector.h"

#include <memory>
#include <optional>

struct myhtml_tree;
struct myhtml_tree_node;

namespace quiverly
{

class CompiledSelectorSet;

// One element of an HtmlDocument; a cheap handle that stays valid while its document lives and the
// element has not been removed. A default-constructed element is "no element".
class HtmlElement
{
public:
    HtmlElement() = default;
    explicit HtmlElement(myhtml_tree_node* node)
        : m_node(node)
    {
    }

    bool isNull() const { return m_node == nullptr; }
    explicit operator bool() const { return m_node != nullptr; }
    bool operator==(const HtmlElement& other) const { return m_node == other.m_node; }

    // Lower-case tag name ("img", "meta"); empty for no element.
    QString tagName() const;
    // The attribute's raw value; absent when there is no element or no such attribute.
    std::optional<QString> attribute(QStringView name) const;
    bool hasAttribute(QStringView name) const;
    // The concatenated text of every descendant text node (comments excluded), as in textContent.
    QString text() const;

    myhtml_tree_node* node() const { return m_node; }

private:
    myhtml_tree_node* m_node = nullptr;
};

// A parsed HTML document (UTF-8 input) with CSS selector queries. Results of a selector group come
// back in document order without duplicates, as in browsers. Documents belong to the thread that
// reads pages (the main thread): they share the parser engine and its spare tree.
class HtmlDocument
{
public:
    // Parses `utf8Html`. Parsing never fails: any byte sequence gives some tree.
    explicit HtmlDocument(const QByteArray& utf8Html);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    HtmlElement root() const;
    HtmlElement body() const;

    // First element (document order) matching `selector` inside `scope` (the whole document when
    // null). An invalid selector matches nothing.
    HtmlElement querySelector(const QString& selector, HtmlElement scope = {}) const;
    QList<HtmlElement> querySelectorAll(const QString& selector, HtmlElement scope = {}) const;
    HtmlElement querySelector(const CssSelector& selector, HtmlElement scope = {}) const;
    QList<HtmlElement> querySelectorAll(const CssSelector& selector, HtmlElement scope = {}) const;

    // For each selector of `set`, its matches over the whole document in document order (only the
    // first one with `firstOnly`), found in a single walk of the tree where the selector allows it.
    QList<QList<HtmlElement>> matchEach(const CompiledSelectorSet& set, bool firstOnly) const;

    // matchEach(set, false), computed once per document and set, so that several readers share
    // one walk of the tree.
    const QList<QList<HtmlElement>>& matchEachCached(const CompiledSelectorSet& set) const;

    // Removes the element and its subtree; handles to them become invalid.
    void remove(HtmlElement element);

    // Position in document order (pre-order), for sorting results.
    int orderOf(myhtml_tree_node* node) const;

    myhtml_tree* tree() const { return m_tree; }

private:
    QList<HtmlElement> runSelector(const CssSelector& selector, HtmlElement scope) const;
    void buildOrderIndex() const;

    myhtml_tree* m_tree = nullptr;
    bool m_keepTree = false;
    mutable bool m_orderValid = false;
    mutable qsizetype m_nodeCount = 0;
    mutable QHash<const CompiledSelectorSet*, QList<QList<HtmlElement>>> m_matchCache;
};

} // namespace quiverly
