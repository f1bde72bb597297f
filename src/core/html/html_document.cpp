#include "html/html_document.h"

#include "html/compiled_selector_set.h"
#include "html/one_walk_matcher.h"

#include <QHash>

#include <modest/finder/finder.h>
#include <mycss/mycss.h>
#include <mycss/selectors/init.h>
#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace quiverly
{

namespace
{

// The parser, the CSS engine and the finder are created once per process and kept: compiled
// selectors live in the CSS engine's memory, and the application runs everything on one thread.
struct Engines {
    myhtml_t* html = nullptr;
    mycss_t* css = nullptr;
    mycss_entry_t* cssEntry = nullptr;
    modest_finder_t* finder = nullptr;

    Engines()
    {
        html = myhtml_create();
        myhtml_init(html, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0);
        css = mycss_create();
        mycss_init(css);
        cssEntry = mycss_entry_create();
        mycss_entry_init(css, cssEntry);
        finder = modest_finder_create_simple();
    }
};

Engines& engines()
{
    static Engines instance;
    return instance;
}

// Pre-order successor of `node` inside the subtree of `root`.
myhtml_tree_node_t* nextInSubtree(myhtml_tree_node_t* node, const myhtml_tree_node_t* root)
{
    if (node->child) {
        return node->child;
    }
    while (node && node != root) {
        if (node->next) {
            return node->next;
        }
        node = node->parent;
    }
    return nullptr;
}

// The tree builder checks the stack of open elements for every tag, so its cost grows with the sum
// of the nesting depths. Pages beyond this budget (tens of thousands of unclosed elements) are cut
// where the budget runs out; real pages stay two orders of magnitude below it.
constexpr qint64 kMaxNestingWork = 40'000'000;

// The tag name in lower case when it is short enough to be one of the names below, else empty.
std::string_view shortLowerName(QByteArrayView name, char (&buffer)[8])
{
    if (name.size() >= qsizetype(sizeof buffer)) {
        return {};
    }
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name[i];
        buffer[i] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
    }
    return {buffer, size_t(name.size())};
}

bool isVoidOrSelfClosing(std::string_view lower)
{
    static constexpr std::string_view kNames[] = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
        "meta", "param", "source", "track", "wbr", "p", "li", "option", "td", "th", "tr", "dt", "dd"};
    return !lower.empty() && std::find(std::begin(kNames), std::end(kNames), lower) != std::end(kNames);
}

// The length of the page prefix the parser may take: a quick approximation of the open-element
// stack, skipping comments and script or style text.
qsizetype parseableLength(const QByteArray& html)
{
    const char* data = html.constData();
    const qsizetype size = html.size();
    qint64 depth = 0;
    qint64 work = 0;
    qsizetype i = 0;
    while (true) {
        const char* lt = static_cast<const char*>(std::memchr(data + i, '<', size_t(size - i)));
        if (!lt) {
            return size;
        }
        i = lt - data;
        if (i + 1 >= size) {
            return size;
        }
        const char next = data[i + 1];
        if (next == '!') {
            if (i + 3 < size && data[i + 2] == '-' && data[i + 3] == '-') {
                const QByteArrayView rest(data + i + 4, size - i - 4);
                const qsizetype end = rest.indexOf("-->");
                if (end < 0) {
                    return size;
                }
                i += 4 + end + 3;
            } else {
                ++i;
            }
            continue;
        }
        const bool closing = next == '/';
        qsizetype nameStart = i + (closing ? 2 : 1);
        qsizetype nameEnd = nameStart;
        while (nameEnd < size && QChar::isLetterOrNumber(uchar(data[nameEnd]))) {
            ++nameEnd;
        }
        if (nameEnd == nameStart) {
            ++i;
            continue;
        }
        char buffer[8];
        const std::string_view lower = shortLowerName(QByteArrayView(data + nameStart, nameEnd - nameStart), buffer);
        if (closing) {
            depth = std::max<qint64>(0, depth - 1);
        } else if (lower == "script" || lower == "style") {
            // The text runs to the matching end tag, in any letter case.
            const QByteArrayView name(lower.data(), qsizetype(lower.size()));
            qsizetype at = nameEnd;
            while (true) {
                const char* close = static_cast<const char*>(std::memchr(data + at, '<', size_t(size - at)));
                if (!close || close + 2 + name.size() > data + size) {
                    return size;
                }
                at = close - data + 1;
                if (close[1] == '/' && QByteArrayView(close + 2, name.size()).compare(name, Qt::CaseInsensitive) == 0) {
                    break;
                }
            }
            i = at + 1 + name.size();
            continue;
        } else if (!isVoidOrSelfClosing(lower)) {
            work += ++depth;
            if (work > kMaxNestingWork) {
                return i;
            }
        }
        i = nameEnd;
    }
}

} // namespace

// ---- HtmlElement

QString HtmlElement::tagName() const
{
    if (!m_node) {
        return {};
    }
    size_t length = 0;
    const char* name = myhtml_tag_name_by_id(m_node->tree, m_node->tag_id, &length);
    return name ? QString::fromUtf8(name, qsizetype(length)).toLower() : QString();
}

std::optional<QString> HtmlElement::attribute(QStringView name) const
{
    if (!m_node) {
        return std::nullopt;
    }
    const QByteArray key = name.toUtf8().toLower();
    myhtml_tree_attr_t* attr = myhtml_attribute_by_key(m_node, key.constData(), size_t(key.size()));
    if (!attr) {
        return std::nullopt;
    }
    size_t length = 0;
    const char* value = myhtml_attribute_value(attr, &length);
    return value ? QString::fromUtf8(value, qsizetype(length)) : QString();
}

bool HtmlElement::hasAttribute(QStringView name) const
{
    return attribute(name).has_value();
}

QString HtmlElement::text() const
{
    if (!m_node) {
        return {};
    }
    QByteArray bytes;
    for (myhtml_tree_node_t* node = m_node; node; node = nextInSubtree(node, m_node)) {
        if (node->tag_id == MyHTML_TAG__TEXT) {
            size_t length = 0;
            const char* text = myhtml_node_text(node, &length);
            if (text) {
                bytes.append(text, qsizetype(length));
            }
        }
    }
    return QString::fromUtf8(bytes);
}

// ---- CssSelector

const CssSelector& CssSelector::get(const QString& selector)
{
    static QHash<QString, std::shared_ptr<CssSelector>> cache;
    const auto it = cache.constFind(selector);
    if (it != cache.cend()) {
        return *it.value();
    }
    Engines& e = engines();
    const QByteArray utf8 = selector.toUtf8();
    mystatus_t status = 0;
    mycss_selectors_list_t* list = mycss_selectors_parse(
        mycss_entry_selectors(e.cssEntry), MyENCODING_UTF_8, utf8.constData(), size_t(utf8.size()), &status);
    if (list && (status != 0 || (list->flags & MyCSS_SELECTORS_FLAGS_SELECTOR_BAD))) {
        list = nullptr; // kept in the engine's memory pool until exit
    }
    auto compiled = std::make_shared<CssSelector>(selector, list);
    cache.insert(selector, compiled);
    return *compiled;
}

// ---- HtmlDocument

namespace
{

// The last document's tree, emptied, for the next page: a tree keeps its memory pools, and
// reusing them spares the next parse from faulting in tens of megabytes of fresh memory.
// Trees of very large pages are freed instead, so that one huge page does not stay resident.
constexpr qsizetype kSpareTreeMaxInput = 4 * 1024 * 1024;

myhtml_tree_t*& spareTree()
{
    static myhtml_tree_t* spare = nullptr;
    return spare;
}

} // namespace

HtmlDocument::HtmlDocument(const QByteArray& utf8Html)
{
    m_tree = std::exchange(spareTree(), nullptr);
    if (!m_tree) {
        m_tree = myhtml_tree_create();
        myhtml_tree_init(m_tree, engines().html);
    }
    m_keepTree = utf8Html.size() <= kSpareTreeMaxInput;
    myhtml_parse(m_tree, MyENCODING_UTF_8, utf8Html.constData(), size_t(parseableLength(utf8Html)));
}

HtmlDocument::~HtmlDocument()
{
    if (m_tree) {
        myhtml_tree_t*& spare = spareTree();
        if (m_keepTree && !spare) {
            myhtml_tree_clean(m_tree);
            spare = m_tree;
        } else {
            myhtml_tree_destroy(m_tree);
        }
    }
}

HtmlElement HtmlDocument::root() const
{
    return HtmlElement(myhtml_tree_get_document(m_tree));
}

HtmlElement HtmlDocument::body() const
{
    return HtmlElement(myhtml_tree_get_node_body(m_tree));
}

void HtmlDocument::buildOrderIndex() const
{
    myhtml_tree_node_t* top = myhtml_tree_get_document(m_tree);
    std::intptr_t index = 0;
    for (myhtml_tree_node_t* node = top; node; node = nextInSubtree(node, top)) {
        // The node's user-data slot holds its position: nothing else in the program uses it.
        node->data = reinterpret_cast<void*>(++index);
    }
    m_nodeCount = qsizetype(index);
    m_orderValid = true;
}

int HtmlDocument::orderOf(myhtml_tree_node* node) const
{
    if (!m_orderValid) {
        buildOrderIndex();
    }
    return int(reinterpret_cast<std::intptr_t>(node->data));
}

QList<HtmlElement> HtmlDocument::runSelector(const CssSelector& selector, HtmlElement scope) const
{
    QList<HtmlElement> result;
    if (!selector.isValid()) {
        return result;
    }
    myhtml_tree_node_t* base = scope ? scope.node() : myhtml_tree_get_document(m_tree);
    if (!base) {
        return result;
    }
    myhtml_collection_t* collection = nullptr;
    modest_finder_by_selectors_list(engines().finder, base, selector.list(), &collection);
    if (!collection) {
        return result;
    }
    result.reserve(qsizetype(collection->length));
    for (size_t i = 0; i < collection->length; ++i) {
        myhtml_tree_node_t* node = collection->list[i];
        // The library also reports the scope element itself; querySelector looks below it.
        if (scope && node == base) {
            continue;
        }
        result.append(HtmlElement(node));
    }
    myhtml_collection_destroy(collection);
    if (result.size() > 1) {
        std::sort(result.begin(), result.end(),
            [this](const HtmlElement& a, const HtmlElement& b) { return orderOf(a.node()) < orderOf(b.node()); });
        result.erase(std::unique(result.begin(), result.end()), result.end());
    }
    return result;
}

HtmlElement HtmlDocument::querySelector(const QString& selector, HtmlElement scope) const
{
    return querySelector(CssSelector::get(selector), scope);
}

QList<HtmlElement> HtmlDocument::querySelectorAll(const QString& selector, HtmlElement scope) const
{
    return querySelectorAll(CssSelector::get(selector), scope);
}

HtmlElement HtmlDocument::querySelector(const CssSelector& selector, HtmlElement scope) const
{
    const QList<HtmlElement> all = runSelector(selector, scope);
    return all.isEmpty() ? HtmlElement() : all.first();
}

QList<HtmlElement> HtmlDocument::querySelectorAll(const CssSelector& selector, HtmlElement scope) const
{
    return runSelector(selector, scope);
}

QList<QList<HtmlElement>> HtmlDocument::matchEach(const CompiledSelectorSet& set, bool firstOnly) const
{
    QList<QList<HtmlElement>> results(set.size());
    bool anyFast = false;
    for (qsizetype i = 0; i < set.size(); ++i) {
        const CompiledSelectorSet::Entry& entry = set.entry(i);
        if (entry.fast) {
            anyFast = true;
            continue;
        }
        results[i] = runSelector(*entry.library, {});
        if (firstOnly && results[i].size() > 1) {
            results[i].resize(1);
        }
    }
    if (anyFast) {
        if (!m_orderValid) {
            buildOrderIndex();
        }
        selector_detail::matchInOneWalk(m_tree, myhtml_tree_get_document(m_tree), m_nodeCount, set, firstOnly, results);
    }
    return results;
}

const QList<QList<HtmlElement>>& HtmlDocument::matchEachCached(const CompiledSelectorSet& set) const
{
    auto it = m_matchCache.find(&set);
    if (it == m_matchCache.end()) {
        it = m_matchCache.insert(&set, matchEach(set, false));
    }
    return it.value();
}

void HtmlDocument::remove(HtmlElement element)
{
    m_matchCache.clear();
    if (element && element.node()->tree == m_tree) {
        myhtml_node_delete_recursive(element.node());
    }
}

} // namespace quiverly
