#include "html/html_document.h"

#include "html/compiled_selector_set.h"

#include <QHash>
#include <QVarLengthArray>

#include <modest/finder/finder.h>
#include <mycss/mycss.h>
#include <mycss/selectors/init.h>
#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace quiverly {

namespace {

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

bool isElement(const myhtml_tree_node_t* node)
{
    return node != nullptr && node->tag_id > MyHTML_TAG__DOCTYPE && node->tag_id != MyHTML_TAG__END_OF_FILE;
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

QByteArray rawAttribute(myhtml_tree_node_t* node, const char* name, size_t length)
{
    myhtml_tree_attr_t* attr = myhtml_attribute_by_key(node, name, length);
    if (!attr) {
        return {};
    }
    size_t valueLength = 0;
    const char* value = myhtml_attribute_value(attr, &valueLength);
    return value ? QByteArray::fromRawData(value, qsizetype(valueLength)) : QByteArray();
}

bool hasWord(QByteArrayView list, QByteArrayView word, bool caseInsensitive)
{
    qsizetype i = 0;
    const qsizetype n = list.size();
    while (i < n) {
        while (i < n && (list[i] == ' ' || list[i] == '\t' || list[i] == '\n' || list[i] == '\r' || list[i] == '\f')) {
            ++i;
        }
        const qsizetype start = i;
        while (i < n && !(list[i] == ' ' || list[i] == '\t' || list[i] == '\n' || list[i] == '\r' || list[i] == '\f')) {
            ++i;
        }
        if (i > start) {
            const QByteArrayView part = list.sliced(start, i - start);
            if (caseInsensitive ? part.compare(word, Qt::CaseInsensitive) == 0 : part == word) {
                return true;
            }
        }
    }
    return false;
}

using selector_detail::AttributeTest;
using selector_detail::Complex;
using selector_detail::Compound;

bool attributeMatches(myhtml_tree_node_t* node, const AttributeTest& test)
{
    myhtml_tree_attr_t* attr = myhtml_attribute_by_key(node, test.name.constData(), size_t(test.name.size()));
    if (!attr) {
        return false;
    }
    if (test.op == AttributeTest::Op::Exists) {
        return true;
    }
    size_t length = 0;
    const char* raw = myhtml_attribute_value(attr, &length);
    const QByteArrayView value = raw ? QByteArrayView(raw, qsizetype(length)) : QByteArrayView();
    const QByteArrayView wanted(test.value);
    switch (test.op) {
    case AttributeTest::Op::Exists:
        return true;
    case AttributeTest::Op::Equals:
        return value.compare(wanted, Qt::CaseInsensitive) == 0;
    case AttributeTest::Op::Contains: {
        // `wanted` is lower case; compare the first letter before the whole text.
        const qsizetype n = wanted.size();
        if (n == 0 || n > value.size()) {
            return false;
        }
        const char first = wanted[0];
        for (qsizetype i = 0; i + n <= value.size(); ++i) {
            const char c = value[i];
            if ((c == first || (c >= 'A' && c <= 'Z' && char(c + 32) == first))
                && value.sliced(i, n).compare(wanted, Qt::CaseInsensitive) == 0) {
                return true;
            }
        }
        return false;
    }
    case AttributeTest::Op::Prefix:
        return value.size() >= wanted.size() && value.first(wanted.size()).compare(wanted, Qt::CaseInsensitive) == 0;
    case AttributeTest::Op::Suffix:
        return value.size() >= wanted.size() && value.last(wanted.size()).compare(wanted, Qt::CaseInsensitive) == 0;
    case AttributeTest::Op::Word:
        return hasWord(value, wanted, true);
    case AttributeTest::Op::Dash:
        return value.compare(wanted, Qt::CaseInsensitive) == 0
            || (value.size() > wanted.size() && value[wanted.size()] == '-'
                && value.first(wanted.size()).compare(wanted, Qt::CaseInsensitive) == 0);
    }
    return false;
}

myhtml_tree_node_t* nextElementSibling(myhtml_tree_node_t* node)
{
    for (node = node->next; node; node = node->next) {
        if (isElement(node)) {
            return node;
        }
    }
    return nullptr;
}

myhtml_tree_node_t* previousElementSibling(myhtml_tree_node_t* node)
{
    for (node = node->prev; node; node = node->prev) {
        if (isElement(node)) {
            return node;
        }
    }
    return nullptr;
}

struct MatchContext {
    QHash<QByteArray, myhtml_tag_id_t> tagIds;
    // Per node (by document position) and per memo slot (one for each selector step left of a
    // descendant combinator): 0 unknown, 1 that step chain matches the node or an ancestor, 2 not.
    std::vector<quint8> atOrAbove;
    qsizetype slotCount = 0;
    // The slot of each step of the selector being matched (-1 for steps without one).
    const int* slots = nullptr;

    quint8& memo(myhtml_tree_node_t* node, int slot)
    {
        const auto position = qsizetype(reinterpret_cast<std::intptr_t>(node->data));
        return atOrAbove[size_t(position * slotCount + slot)];
    }
};

bool compoundMatches(myhtml_tree_node_t* node, const Compound& compound, const MatchContext& context)
{
    if (!compound.tag.isEmpty()) {
        const auto it = context.tagIds.constFind(compound.tag);
        if (it == context.tagIds.cend() || node->tag_id != it.value()) {
            return false;
        }
    }
    if (!compound.id.isEmpty() && QByteArrayView(rawAttribute(node, "id", 2)).compare(compound.id, Qt::CaseInsensitive) != 0) {
        return false;
    }
    if (!compound.classes.isEmpty()) {
        const QByteArray classes = rawAttribute(node, "class", 5);
        for (const QByteArray& name : compound.classes) {
            if (!hasWord(classes, name, true)) {
                return false;
            }
        }
    }
    for (const AttributeTest& test : compound.attributes) {
        if (!attributeMatches(node, test)) {
            return false;
        }
    }
    for (const auto& [pseudo, n] : compound.pseudos) {
        switch (pseudo) {
        case Compound::Pseudo::FirstChild:
            if (previousElementSibling(node)) {
                return false;
            }
            break;
        case Compound::Pseudo::LastChild:
            if (nextElementSibling(node)) {
                return false;
            }
            break;
        case Compound::Pseudo::NthLastChild: {
            int after = 0;
            for (myhtml_tree_node_t* s = nextElementSibling(node); s && after < n; s = nextElementSibling(s)) {
                ++after;
            }
            if (after != n - 1) {
                return false;
            }
            break;
        }
        case Compound::Pseudo::FirstOfType:
            for (myhtml_tree_node_t* s = previousElementSibling(node); s; s = previousElementSibling(s)) {
                if (s->tag_id == node->tag_id) {
                    return false;
                }
            }
            break;
        case Compound::Pseudo::LastOfType:
            for (myhtml_tree_node_t* s = nextElementSibling(node); s; s = nextElementSibling(s)) {
                if (s->tag_id == node->tag_id) {
                    return false;
                }
            }
            break;
        }
    }
    return true;
}

enum class MatchResult { Match, NoMatch, FailsAllAncestors };

// Right-to-left matching; "fails for all ancestors" stops the search early so that deeply nested
// pages cost linear time per candidate.
MatchResult matchFrom(myhtml_tree_node_t* node, const Complex& complex, qsizetype index, MatchContext& context);

// Whether compounds 0..index match `node` or one of its ancestors; memoized per node.
bool matchesAtOrAbove(myhtml_tree_node_t* node, const Complex& complex, qsizetype index, MatchContext& context)
{
    const int slot = context.slots[index];
    QVarLengthArray<myhtml_tree_node_t*, 64> chain;
    bool result = false;
    for (myhtml_tree_node_t* current = node; isElement(current); current = current->parent) {
        const quint8 known = context.memo(current, slot);
        if (known != 0) {
            result = known == 1;
            break;
        }
        chain.append(current);
        if (matchFrom(current, complex, index, context) == MatchResult::Match) {
            result = true;
            break;
        }
    }
    for (myhtml_tree_node_t* visited : chain) {
        context.memo(visited, slot) = result ? 1 : 2;
    }
    return result;
}

MatchResult matchFrom(myhtml_tree_node_t* node, const Complex& complex, qsizetype index, MatchContext& context)
{
    const Compound& compound = complex.compounds.at(index);
    if (!compoundMatches(node, compound, context)) {
        return MatchResult::NoMatch;
    }
    if (index == 0) {
        return MatchResult::Match;
    }
    myhtml_tree_node_t* parent = node->parent;
    if (compound.toLeft == Compound::Combinator::Child) {
        if (!isElement(parent)) {
            return MatchResult::FailsAllAncestors;
        }
        return matchFrom(parent, complex, index - 1, context);
    }
    // Siblings share ancestors: the memo answers each (ancestor, selector step) once per walk.
    return matchesAtOrAbove(parent, complex, index - 1, context) ? MatchResult::Match
                                                                 : MatchResult::FailsAllAncestors;
}

// The tree builder checks the stack of open elements for every tag, so its cost grows with the sum
// of the nesting depths. Pages beyond this budget (tens of thousands of unclosed elements) are cut
// where the budget runs out; real pages stay two orders of magnitude below it.
constexpr qint64 kMaxNestingWork = 40'000'000;

bool isVoidOrSelfClosing(QByteArrayView name)
{
    static const char* const kNames[] = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link",
                                         "meta", "param", "source", "track", "wbr", "p", "li", "option",
                                         "td", "th", "tr", "dt", "dd"};
    for (const char* candidate : kNames) {
        if (name.compare(QByteArrayView(candidate), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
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
        const QByteArrayView name(data + nameStart, nameEnd - nameStart);
        if (closing) {
            depth = std::max<qint64>(0, depth - 1);
        } else if (name.compare(QByteArrayView("script"), Qt::CaseInsensitive) == 0
                   || name.compare(QByteArrayView("style"), Qt::CaseInsensitive) == 0) {
            const QByteArray endTag = "</" + name.toByteArray().toLower();
            const qsizetype end = QByteArrayView(data + nameEnd, size - nameEnd).indexOf(endTag);
            if (end < 0) {
                return size;
            }
            i = nameEnd + end + endTag.size();
            continue;
        } else if (!isVoidOrSelfClosing(name)) {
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
    mycss_selectors_list_t* list = mycss_selectors_parse(mycss_entry_selectors(e.cssEntry), MyENCODING_UTF_8,
                                                         utf8.constData(), size_t(utf8.size()), &status);
    if (list && (status != 0 || (list->flags & MyCSS_SELECTORS_FLAGS_SELECTOR_BAD))) {
        list = nullptr; // kept in the engine's memory pool until exit
    }
    auto compiled = std::make_shared<CssSelector>(selector, list);
    cache.insert(selector, compiled);
    return *compiled;
}

// ---- HtmlDocument

HtmlDocument::HtmlDocument(const QByteArray& utf8Html)
{
    m_tree = myhtml_tree_create();
    myhtml_tree_init(m_tree, engines().html);
    myhtml_parse(m_tree, MyENCODING_UTF_8, utf8Html.constData(), size_t(parseableLength(utf8Html)));
}

HtmlDocument::~HtmlDocument()
{
    if (m_tree) {
        myhtml_tree_destroy(m_tree);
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
        std::sort(result.begin(), result.end(), [this](const HtmlElement& a, const HtmlElement& b) {
            return orderOf(a.node()) < orderOf(b.node());
        });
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

    struct Candidate {
        qsizetype setIndex;
        const Complex* complex;
        qsizetype firstSlot; // into `slotTable`
    };
    QList<int> slotTable;
    QList<Candidate> candidates;
    QHash<QByteArray, QList<int>> byId;
    QHash<QByteArray, QList<int>> byClass;
    QHash<QByteArray, QList<int>> byAttribute;
    QHash<myhtml_tag_id_t, QList<int>> byTag;
    QList<int> universal;
    MatchContext context;

    for (qsizetype i = 0; i < set.size(); ++i) {
        const CompiledSelectorSet::Entry& entry = set.entry(i);
        if (!entry.fast) {
            results[i] = runSelector(*entry.library, {});
            if (firstOnly && results[i].size() > 1) {
                results[i].resize(1);
            }
            continue;
        }
        for (const Complex& complex : *entry.fast) {
            for (const Compound& compound : complex.compounds) {
                if (!compound.tag.isEmpty() && !context.tagIds.contains(compound.tag)) {
                    const myhtml_tag_id_t id =
                        myhtml_tag_id_by_name(m_tree, compound.tag.constData(), size_t(compound.tag.size()));
                    context.tagIds.insert(compound.tag, id);
                }
            }
            const int candidate = int(candidates.size());
            candidates.append({i, &complex, slotTable.size()});
            for (qsizetype step = 0; step < complex.compounds.size(); ++step) {
                const bool needsSlot = step + 1 < complex.compounds.size()
                                    && complex.compounds.at(step + 1).toLeft == Compound::Combinator::Descendant;
                slotTable.append(needsSlot ? int(context.slotCount++) : -1);
            }
            const Compound& last = complex.compounds.constLast();
            if (!last.id.isEmpty()) {
                byId[last.id.toLower()].append(candidate);
            } else if (!last.classes.isEmpty()) {
                byClass[last.classes.first().toLower()].append(candidate);
            } else if (!last.tag.isEmpty()) {
                const myhtml_tag_id_t id = context.tagIds.value(last.tag);
                if (id != MyHTML_TAG__UNDEF) {
                    byTag[id].append(candidate);
                }
            } else if (!last.attributes.isEmpty()) {
                byAttribute[last.attributes.first().name].append(candidate);
            } else {
                universal.append(candidate);
            }
        }
    }
    if (candidates.isEmpty()) {
        return results;
    }
    if (!m_orderValid) {
        buildOrderIndex();
    }
    if (context.slotCount > 0) {
        context.atOrAbove.assign(size_t((m_nodeCount + 1) * context.slotCount), 0);
    }

    QList<myhtml_tree_node_t*> lastMatched(set.size(), nullptr);
    auto tryCandidates = [&](const QList<int>& list, myhtml_tree_node_t* node) {
        for (int index : list) {
            const Candidate& candidate = candidates.at(index);
            QList<HtmlElement>& found = results[candidate.setIndex];
            if ((firstOnly && !found.isEmpty()) || lastMatched.at(candidate.setIndex) == node) {
                continue;
            }
            context.slots = slotTable.constData() + candidate.firstSlot;
            if (matchFrom(node, *candidate.complex, candidate.complex->compounds.size() - 1, context)
                == MatchResult::Match) {
                found.append(HtmlElement(node));
                lastMatched[candidate.setIndex] = node;
            }
        }
    };

    myhtml_tree_node_t* top = myhtml_tree_get_document(m_tree);
    for (myhtml_tree_node_t* node = top; node; node = nextInSubtree(node, top)) {
        if (!isElement(node)) {
            continue;
        }
        if (!universal.isEmpty()) {
            tryCandidates(universal, node);
        }
        const auto tagIt = byTag.constFind(node->tag_id);
        if (tagIt != byTag.cend()) {
            tryCandidates(tagIt.value(), node);
        }
        for (myhtml_tree_attr_t* attr = myhtml_node_attribute_first(node); attr; attr = myhtml_attribute_next(attr)) {
            size_t keyLength = 0;
            const char* key = myhtml_attribute_key(attr, &keyLength);
            if (!key) {
                continue;
            }
            const QByteArray name = QByteArray::fromRawData(key, qsizetype(keyLength));
            if (!byAttribute.isEmpty()) {
                const auto it = byAttribute.constFind(name);
                if (it != byAttribute.cend()) {
                    tryCandidates(it.value(), node);
                }
            }
            size_t valueLength = 0;
            const char* valueData = myhtml_attribute_value(attr, &valueLength);
            if (!valueData) {
                continue;
            }
            if (keyLength == 2 && std::memcmp(key, "id", 2) == 0 && !byId.isEmpty()) {
                // Identifiers too match regardless of letter case in the library's matcher.
                const auto it = byId.constFind(QByteArray(valueData, qsizetype(valueLength)).toLower());
                if (it != byId.cend()) {
                    tryCandidates(it.value(), node);
                }
            } else if (keyLength == 5 && std::memcmp(key, "class", 5) == 0 && !byClass.isEmpty()) {
                const QByteArrayView classes(valueData, qsizetype(valueLength));
                qsizetype i = 0;
                while (i < classes.size()) {
                    while (i < classes.size() && QChar::isSpace(uchar(classes[i]))) {
                        ++i;
                    }
                    const qsizetype start = i;
                    while (i < classes.size() && !QChar::isSpace(uchar(classes[i]))) {
                        ++i;
                    }
                    if (i > start) {
                        // Class names match regardless of letter case, as in the library's matcher.
                        QVarLengthArray<char, 64> lower(i - start);
                        for (qsizetype k = start; k < i; ++k) {
                            const char c = classes[k];
                            lower[k - start] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
                        }
                        const auto it = byClass.constFind(QByteArray::fromRawData(lower.constData(), lower.size()));
                        if (it != byClass.cend()) {
                            tryCandidates(it.value(), node);
                        }
                    }
                }
            }
        }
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
