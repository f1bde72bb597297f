// One walk of the tree for a whole selector set.
//
// Every condition a selector puts on a single element (an id, a class, an attribute test, and the
// tag when a compound has nothing else) becomes a numbered "feature". Entering an element, the walk
// reads its attributes once and lists the features it has; the selectors whose rightmost compound
// is keyed on one of them are tried on it. While the walk is inside an element, its features count
// as present among the ancestors, so a selector whose left-hand compounds need a feature no
// ancestor has is rejected before any matching. The remaining candidates are matched right to
// left with feature look-ups instead of attribute reads, and the "this part of the selector
// matches the node or an ancestor" answers are memoised per node, so that siblings share them.

#include "html/one_walk_matcher.h"

#include "html/compiled_selector_set.h"

#include <QHash>
#include <QVarLengthArray>

#include <myhtml/myhtml.h>
#include <myhtml/token.h>
#include <myhtml/tree.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace quiverly::selector_detail
{

namespace
{

bool isElement(const myhtml_tree_node_t* node)
{
    return node != nullptr && node->tag_id > MyHTML_TAG__DOCTYPE && node->tag_id != MyHTML_TAG__END_OF_FILE;
}

bool isHtmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// Splits `list` on HTML whitespace and compares each token with `word` regardless of letter case,
// as for a `~=` test. For example, "a  Foo b" contains "foo". Tokens are never empty, so an empty
// `word` is never found.
bool hasWord(QByteArrayView list, QByteArrayView word)
{
    qsizetype i = 0;
    const qsizetype n = list.size();
    while (i < n) {
        while (i < n && isHtmlSpace(list[i])) {
            ++i;
        }
        const qsizetype start = i;
        while (i < n && !isHtmlSpace(list[i])) {
            ++i;
        }
        if (i > start && list.sliced(start, i - start).compare(word, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// Attribute values compare regardless of letter case, as in the library's matcher; `test.value`
// is lower case.
bool valueMatches(QByteArrayView value, const AttributeTest& test)
{
    const QByteArrayView wanted(test.value);
    switch (test.op) {
    case AttributeTest::Op::Exists:
        return true;
    case AttributeTest::Op::Equals:
        return value.compare(wanted, Qt::CaseInsensitive) == 0;
    case AttributeTest::Op::Contains: {
        const qsizetype n = wanted.size();
        if (n == 0 || n > value.size()) {
            return false;
        }
        // Since `wanted` is lower case, folding only the value's character gives a cheap
        // first-character check before the full comparison at each offset.
        const char first = wanted[0];
        for (qsizetype i = 0; i + n <= value.size(); ++i) {
            if (asciiLower(value[i]) == first && value.sliced(i, n).compare(wanted, Qt::CaseInsensitive) == 0) {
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
        return hasWord(value, wanted);
    case AttributeTest::Op::Dash:
        // For example, with "en": "en-US" matches because value[2] is '-' and the first two
        // characters equal "en". "english" fails because value[2] is 'g'.
        return value.compare(wanted, Qt::CaseInsensitive) == 0
            || (value.size() > wanted.size() && value[wanted.size()] == '-'
                && value.first(wanted.size()).compare(wanted, Qt::CaseInsensitive) == 0);
    }
    // Reached only for an op value outside the listed cases.
    return false;
}

using FeatureList = QVarLengthArray<int, 8>;

// The lists are small, so a linear check is enough. It keeps each feature once per element, as
// collect() promises.
void addUnique(FeatureList& list, int feature)
{
    if (!list.contains(feature)) {
        list.append(feature);
    }
}

// The numbered single-element conditions of one selector set, and their evaluation on an element.
class FeatureTable
{
public:
    // Class names and identifiers match regardless of letter case only in quirks-mode documents,
    // as in browsers and in the library's matcher.
    explicit FeatureTable(bool foldCase)
        : m_foldCase(foldCase)
    {
    }

    // The number of distinct features handed out so far. matchInOneWalk sizes its per-feature
    // arrays with it once every selector is registered.
    int count() const { return m_count; }

    // The vector grows lazily, with -1 in new slots. For example, on an empty table, tag id 40
    // resizes it to 41 entries and slot 40 gets the next feature number. Asking for the same tag
    // again returns that same number.
    int tagFeature(myhtml_tag_id_t tag)
    {
        if (tag >= m_byTag.size()) {
            m_byTag.resize(size_t(tag) + 1, -1);
        }
        int& feature = m_byTag[tag];
        if (feature < 0) {
            feature = m_count++;
        }
        return feature;
    }

    // Records the name's length so that collectClasses() can skip class tokens of lengths that no
    // selector uses.
    int classFeature(const QByteArray& name)
    {
        m_classLengths |= lengthBit(name.size());
        return intern(m_byClass, fold(name));
    }

    int idFeature(const QByteArray& id) { return intern(m_byId, fold(id)); }

    // The key joins name, operator number and value with NUL separators, so identical tests share
    // one feature. Tests are also grouped by attribute name, so collect() looks up only the tests
    // for the attributes an element actually has.
    int attributeFeature(const AttributeTest& test)
    {
        const QByteArray key = test.name + '\0' + QByteArray::number(int(test.op)) + '\0' + test.value;
        const auto it = m_testIndex.constFind(key);
        if (it != m_testIndex.cend()) {
            return it.value();
        }
        const int feature = m_count++;
        m_testIndex.insert(key, feature);
        m_testsByName[test.name].append({test, feature});
        return feature;
    }

    // The features `node` has, each once.
    void collect(myhtml_tree_node_t* node, FeatureList& out) const
    {
        // The tag feature goes in first and without a duplicate check, because the list starts
        // empty.
        if (node->tag_id < m_byTag.size() && m_byTag[node->tag_id] >= 0) {
            out.append(m_byTag[node->tag_id]);
        }
        bool seenClass = false;
        bool seenId = false;
        myhtml_tree_attr_t* first = myhtml_node_attribute_first(node);
        for (myhtml_tree_attr_t* attr = first; attr; attr = myhtml_attribute_next(attr)) {
            size_t keyLength = 0;
            const char* key = myhtml_attribute_key(attr, &keyLength);
            // Attributes without a key contribute nothing.
            if (!key) {
                continue;
            }
            const QByteArrayView name(key, qsizetype(keyLength));
            size_t valueLength = 0;
            const char* valueData = myhtml_attribute_value(attr, &valueLength);
            const QByteArrayView value
                = valueData ? QByteArrayView(valueData, qsizetype(valueLength)) : QByteArrayView();
            // Only an element's first attribute of a name counts, as in attribute look-ups.
            if (name == QByteArrayView("class")) {
                // std::exchange returns the previous flag, so a second class attribute is skipped
                // entirely, attribute tests included.
                if (std::exchange(seenClass, true)) {
                    continue;
                }
                collectClasses(value, out);
            } else if (name == QByteArrayView("id")) {
                if (std::exchange(seenId, true)) {
                    continue;
                }
                // Skips folding and the allocation when no selector in the set uses an id.
                if (!m_byId.isEmpty()) {
                    const auto it = m_byId.constFind(fold(value.toByteArray()));
                    if (it != m_byId.cend()) {
                        addUnique(out, it.value());
                    }
                }
            }
            // class and id attributes also fall through to here, so tests such as [class~=x] see
            // them too.
            if (m_testsByName.isEmpty()) {
                continue;
            }
            // fromRawData wraps the key without copying it, just for this lookup.
            const auto tests = m_testsByName.constFind(QByteArray::fromRawData(key, qsizetype(keyLength)));
            // isRepeated() rescans earlier attributes, but only when tests exist for this name.
            // Elements with no tested attributes pay nothing for it.
            if (tests == m_testsByName.cend() || isRepeated(first, attr, name)) {
                continue;
            }
            for (const auto& [test, feature] : tests.value()) {
                if (valueMatches(value, test)) {
                    addUnique(out, feature);
                }
            }
        }
    }

private:
    QByteArray fold(const QByteArray& text) const { return m_foldCase ? text.toLower() : text; }

    // Length 3 maps to bit 3. Every length of 63 or more shares bit 63, so long names are always
    // looked up.
    static quint64 lengthBit(qsizetype length) { return quint64(1) << std::min<qsizetype>(length, 63); }

    int intern(QHash<QByteArray, int>& map, const QByteArray& key)
    {
        const auto it = map.constFind(key);
        if (it != map.cend()) {
            return it.value();
        }
        const int feature = m_count++;
        map.insert(key, feature);
        return feature;
    }

    // Tokenizes the class attribute on HTML whitespace and looks up each token that has a
    // plausible length, folding it into a stack buffer in quirks mode.
    void collectClasses(QByteArrayView classes, FeatureList& out) const
    {
        if (m_byClass.isEmpty()) {
            return;
        }
        qsizetype i = 0;
        const qsizetype n = classes.size();
        while (i < n) {
            while (i < n && isHtmlSpace(classes[i])) {
                ++i;
            }
            const qsizetype start = i;
            while (i < n && !isHtmlSpace(classes[i])) {
                ++i;
            }
            const qsizetype length = i - start;
            // For example, if the selectors use only ".nav" (length 3), the token "header" (length
            // 6) is skipped without a hash lookup.
            if (length == 0 || (m_classLengths & lengthBit(length)) == 0) {
                continue;
            }
            // `name` may point into this buffer, so the buffer must stay alive until the lookup
            // below.
            QVarLengthArray<char, 64> folded;
            const char* name = classes.data() + start;
            if (m_foldCase) {
                folded.resize(length);
                for (qsizetype k = 0; k < length; ++k) {
                    folded[k] = asciiLower(name[k]);
                }
                name = folded.constData();
            }
            const auto it = m_byClass.constFind(QByteArray::fromRawData(name, length));
            if (it != m_byClass.cend()) {
                addUnique(out, it.value());
            }
        }
    }

    // Tells whether an attribute with the same name comes before `attr` on the element. It is used
    // to ignore later duplicates.
    static bool isRepeated(myhtml_tree_attr_t* first, myhtml_tree_attr_t* attr, QByteArrayView name)
    {
        for (myhtml_tree_attr_t* earlier = first; earlier != attr; earlier = myhtml_attribute_next(earlier)) {
            size_t length = 0;
            const char* key = myhtml_attribute_key(earlier, &length);
            if (key && QByteArrayView(key, qsizetype(length)) == name) {
                return true;
            }
        }
        return false;
    }

    struct Test {
        AttributeTest test;
        int feature;
    };
    bool m_foldCase = false;
    int m_count = 0;
    std::vector<int> m_byTag; // tag id → feature, -1 for none
    QHash<QByteArray, int> m_byClass;
    QHash<QByteArray, int> m_byId;
    quint64 m_classLengths = 0; // one bit per class-name length in use (63: longer)
    // Maps a test's name/op/value key to its feature, so that repeated tests share one number.
    QHash<QByteArray, int> m_testIndex;
    // Attribute name → the tests on that attribute, each with its feature.
    QHash<QByteArray, QList<Test>> m_testsByName;
};

// One compound of a selector, as the walk tests it.
struct Step {
    myhtml_tag_id_t tag = MyHTML_TAG__UNDEF; // MyHTML_TAG__UNDEF: any element
    QVarLengthArray<int, 4> features; // all required on the element
    // Points into the set's compound, which outlives this call. A null value means the compound
    // has no pseudo-classes.
    const QList<std::pair<Compound::Pseudo, int>>* pseudos = nullptr;
    // The combinator joining this compound to the one on its left.
    Compound::Combinator toLeft = Compound::Combinator::None;
    int memoSlot = -1; // for steps left of a descendant combinator
};

// One complex selector of the set. `steps` runs left to right, and its last step is the subject.
// setIndex names the result list that matches go to.
struct Plan {
    qsizetype setIndex = 0;
    std::vector<Step> steps;
    QVarLengthArray<int, 4> ancestorFeatures; // each must be present on some ancestor
};

// Text and other non-element siblings are skipped, so the sibling-based pseudo-classes count only
// elements.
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

// Every listed pseudo-class must hold. NthLastChild counts following element siblings, but at most
// n of them, and matches only when exactly n-1 follow. For n=2: one later sibling gives after=1
// and matches, while three later siblings stop the count at 2 and fail.
bool pseudosMatch(myhtml_tree_node_t* node, const QList<std::pair<Compound::Pseudo, int>>& pseudos)
{
    for (const auto& [pseudo, n] : pseudos) {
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
        // "Of type" compares tag ids, so only siblings with the same tag interrupt.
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

// Keeps every element's feature list in flat arrays indexed by the node's position, plus one memo
// table per memo slot.
class Walker
{
public:
    // The arrays have nodeCount+1 entries because positions are read from each node's data field
    // and may range up to nodeCount.
    Walker(qsizetype nodeCount, int memoSlots)
        : m_featureStart(size_t(nodeCount) + 1, 0)
        , m_featureCount(size_t(nodeCount) + 1, 0)
        , m_memo(size_t(memoSlots))
        , m_nodeCount(nodeCount)
    {
    }

    // The position is the integer stored in the node's data pointer.
    static qsizetype positionOf(const myhtml_tree_node_t* node)
    {
        return qsizetype(reinterpret_cast<std::intptr_t>(node->data));
    }

    // Appends the list to one shared vector and records its offset and length under the node's
    // position. Positions never stored keep offset 0 and length 0, so their range is empty.
    void store(myhtml_tree_node_t* node, const FeatureList& features)
    {
        const auto position = size_t(positionOf(node));
        m_featureStart[position] = quint32(m_features.size());
        m_featureCount[position] = quint32(features.size());
        m_features.insert(m_features.end(), features.cbegin(), features.cend());
    }

    std::pair<const int*, const int*> featuresOf(const myhtml_tree_node_t* node) const
    {
        const auto position = size_t(positionOf(node));
        const int* begin = m_features.data() + m_featureStart[position];
        return {begin, begin + m_featureCount[position]};
    }

    // Matching starts from the last step, the subject, and moves leftwards.
    bool matches(myhtml_tree_node_t* node, const Plan& plan)
    {
        return matchFrom(node, plan, plan.steps.size() - 1) == Result::Match;
    }

private:
    // Callers compare only against Match, so both failure values count as "no match" to them.
    enum class Result { Match, NoMatch, FailsAllAncestors };

    // Tag and feature checks come first. Pseudo-classes go last because they walk siblings.
    bool stepMatches(myhtml_tree_node_t* node, const Step& step) const
    {
        if (step.tag != MyHTML_TAG__UNDEF && node->tag_id != step.tag) {
            return false;
        }
        if (!step.features.isEmpty()) {
            const auto [begin, end] = featuresOf(node);
            for (int feature : step.features) {
                if (std::find(begin, end, feature) == end) {
                    return false;
                }
            }
        }
        return !step.pseudos || pseudosMatch(node, *step.pseudos);
    }

    // Right to left; "fails for all ancestors" ends the search early, so that deeply nested pages
    // cost linear time per candidate.
    Result matchFrom(myhtml_tree_node_t* node, const Plan& plan, size_t index)
    {
        const Step& step = plan.steps[index];
        if (!stepMatches(node, step)) {
            return Result::NoMatch;
        }
        if (index == 0) {
            return Result::Match;
        }
        myhtml_tree_node_t* parent = node->parent;
        // With a child combinator, the parent must satisfy step index-1 itself. The document node
        // above the root is not an element, so nothing there can match.
        if (step.toLeft == Compound::Combinator::Child) {
            if (!isElement(parent)) {
                return Result::FailsAllAncestors;
            }
            return matchFrom(parent, plan, index - 1);
        }
        // Otherwise, steps 0..index-1 may match the parent or any higher element.
        return matchesAtOrAbove(parent, plan, index - 1) ? Result::Match : Result::FailsAllAncestors;
    }

    // Whether steps 0..index match `node` or one of its ancestors; memoised per node.
    bool matchesAtOrAbove(myhtml_tree_node_t* node, const Plan& plan, size_t index)
    {
        // Each step left of a descendant combinator has its own table, allocated on first use.
        std::vector<quint8>& memo = m_memo[size_t(plan.steps[index].memoSlot)];
        if (memo.empty()) {
            memo.assign(size_t(m_nodeCount) + 1, 0); // 0 unknown, 1 yes, 2 no
        }
        // Every node visited before the answer shares that answer. If a higher node matched, each
        // visited node has a match at or above it. If a known "no" was reached, none of the
        // visited nodes matched either. For example, if a walk from a div up through a section to
        // the body finds the match at the body, all three are marked 1, and a sibling of the div
        // later stops at the section.
        QVarLengthArray<myhtml_tree_node_t*, 64> chain;
        bool result = false;
        // The walk stops at the first non-element, which is the document node above the root.
        for (myhtml_tree_node_t* current = node; isElement(current); current = current->parent) {
            const quint8 known = memo[size_t(positionOf(current))];
            if (known != 0) {
                result = known == 1;
                break;
            }
            chain.append(current);
            if (matchFrom(current, plan, index) == Result::Match) {
                result = true;
                break;
            }
        }
        for (myhtml_tree_node_t* visited : chain) {
            memo[size_t(positionOf(visited))] = result ? 1 : 2;
        }
        return result;
    }

    // Every element's features, concatenated in the order store() was called.
    std::vector<int> m_features;
    std::vector<quint32> m_featureStart;
    std::vector<quint32> m_featureCount;
    // One table per memo slot, filled with 0/1/2 per position by matchesAtOrAbove().
    std::vector<std::vector<quint8>> m_memo;
    qsizetype m_nodeCount = 0;
};

// Reads every element's features into the walker's store. The elements' tokens and attributes
// lie apart from the tree nodes in memory, so they are fetched a few elements ahead.
void collectFeatures(myhtml_tree_node_t* top, const FeatureTable& table, Walker& walker)
{
    // First lists the elements under `top` in pre-order without recursion. `top` itself is
    // excluded.
    std::vector<myhtml_tree_node_t*> elements;
    for (myhtml_tree_node_t* node = top ? top->child : nullptr; node;) {
        if (isElement(node)) {
            elements.push_back(node);
        }
        if (node->child) {
            node = node->child;
            continue;
        }
        // Climbs until a node with a next sibling is found, stopping when the climb would reach
        // `top`.
        while (node && !node->next) {
            node = node->parent == top ? nullptr : node->parent;
        }
        node = node ? node->next : nullptr;
    }
    // Each element's token is fetched 8 iterations ahead. Its attribute list is fetched 4 ahead,
    // by which time that token has likely arrived.
    constexpr size_t kTokenAhead = 8;
    constexpr size_t kAttributeAhead = 4;
    FeatureList features;
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i + kTokenAhead < elements.size()) {
            __builtin_prefetch(elements[i + kTokenAhead]->token);
        }
        if (i + kAttributeAhead < elements.size()) {
            if (const myhtml_token_node_t* token = elements[i + kAttributeAhead]->token) {
                __builtin_prefetch(token->attr_first);
            }
        }
        // A single buffer is reused for every element. store() copies its contents out.
        features.clear();
        table.collect(elements[i], features);
        walker.store(elements[i], features);
    }
}

// The feature that stands for a compound in the candidate index and the ancestor filter: its id,
// else its first class, else its tag, else its first attribute test; -1 when it has none of these.
int keyFeature(const Compound& compound, const Step& step, FeatureTable& table)
{
    // This relies on the order in which matchInOneWalk fills step.features: id, then classes, then
    // attribute tests. first() is therefore the id when present. For example, "div.x" is keyed on
    // class x, "div" on div's tag feature, and "*" or ":first-child" gets -1.
    if (!compound.id.isEmpty() || !compound.classes.isEmpty() || !compound.attributes.isEmpty()) {
        return step.features.first();
    }
    if (!compound.tag.isEmpty()) {
        // Tag features are created only here, so collect() reports a tag only when some compound
        // is keyed on it.
        return table.tagFeature(step.tag);
    }
    return -1;
}

} // namespace

// Compiles the set into plans and a feature table, reads all element features once, and then walks
// the tree once, trying each element against the plans keyed on its features.
void matchInOneWalk(myhtml_tree* tree, myhtml_tree_node* top, qsizetype nodeCount, const CompiledSelectorSet& set,
    bool firstOnly, QList<QList<HtmlElement>>& results)
{
    // Quirks-mode documents compare classes and ids without regard to letter case.
    FeatureTable table(tree->compat_mode == MyHTML_TREE_COMPAT_MODE_QUIRKS);
    std::vector<Plan> plans;
    std::vector<std::vector<int>> bySubjectFeature;
    std::vector<int> universal;
    int memoSlots = 0;

    for (qsizetype i = 0; i < set.size(); ++i) {
        const CompiledSelectorSet::Entry& entry = set.entry(i);
        // Entries without a fast form get no plans here, so their result lists are not touched by
        // this call.
        if (!entry.fast) {
            continue;
        }
        // Each complex selector of a group becomes its own plan, and all of them share the entry's
        // setIndex.
        for (const Complex& complex : *entry.fast) {
            Plan plan;
            plan.setIndex = i;
            bool possible = true;
            int subjectKey = -1;
            for (qsizetype s = 0; s < complex.compounds.size(); ++s) {
                const Compound& compound = complex.compounds.at(s);
                Step step;
                if (!compound.tag.isEmpty()) {
                    step.tag = myhtml_tag_id_by_name(tree, compound.tag.constData(), size_t(compound.tag.size()));
                    // A tag the document has never seen matches nothing.
                    possible = possible && step.tag != MyHTML_TAG__UNDEF;
                }
                if (!compound.id.isEmpty()) {
                    step.features.append(table.idFeature(compound.id));
                }
                for (const QByteArray& name : compound.classes) {
                    step.features.append(table.classFeature(name));
                }
                for (const AttributeTest& test : compound.attributes) {
                    step.features.append(table.attributeFeature(test));
                }
                // Points into the set's own list rather than copying it.
                step.pseudos = compound.pseudos.isEmpty() ? nullptr : &compound.pseudos;
                step.toLeft = compound.toLeft;
                // A step gets a memo slot when the compound to its right is joined to it by a
                // descendant combinator.
                const bool leftOfDescendant = s + 1 < complex.compounds.size()
                    && complex.compounds.at(s + 1).toLeft == Compound::Combinator::Descendant;
                if (leftOfDescendant) {
                    step.memoSlot = memoSlots++;
                }
                if (possible) {
                    const int key = keyFeature(compound, step, table);
                    // The subject's key indexes the plan. Keys of the other compounds become
                    // ancestor requirements, which hold for a child combinator too, since a parent
                    // is an ancestor. For example, in "ul.menu > li a", the subject is keyed on
                    // tag a, and the plan needs class menu and tag li among the ancestors.
                    if (s + 1 == complex.compounds.size()) {
                        subjectKey = key;
                    } else if (key >= 0 && !plan.ancestorFeatures.contains(key)) {
                        plan.ancestorFeatures.append(key);
                    }
                }
                plan.steps.push_back(std::move(step));
            }
            // A plan with an unknown tag is dropped. Features it already registered stay numbered
            // but simply have no candidates.
            if (!possible) {
                continue;
            }
            const int index = int(plans.size());
            plans.push_back(std::move(plan));
            // Plans without a key are tried on every element.
            if (subjectKey < 0) {
                universal.push_back(index);
            } else {
                if (size_t(subjectKey) >= bySubjectFeature.size()) {
                    bySubjectFeature.resize(size_t(subjectKey) + 1);
                }
                bySubjectFeature[size_t(subjectKey)].push_back(index);
            }
        }
    }
    if (plans.empty()) {
        return;
    }
    // Resizing to the full count lets every feature read from an element index this vector,
    // including features used only as ancestor requirements.
    bySubjectFeature.resize(size_t(table.count()));

    // The walker is built only after every feature is registered, because collect() reads the
    // finished table.
    Walker walker(nodeCount, memoSlots);
    collectFeatures(top, table, walker);
    // For each feature, how many currently open elements have it.
    std::vector<int> ancestorCount(size_t(table.count()), 0);
    // All plans of an element are tried within one enter() call, and elements arrive in document
    // order. Comparing with the last element added per entry therefore keeps results unique. For
    // example, "a, .x" on an a element with class x adds it once.
    std::vector<myhtml_tree_node_t*> lastMatched(size_t(set.size()), nullptr);

    const auto tryPlans = [&](const std::vector<int>& indexes, myhtml_tree_node_t* node) {
        for (int index : indexes) {
            const Plan& plan = plans[size_t(index)];
            QList<HtmlElement>& found = results[plan.setIndex];
            // With firstOnly, an entry stops collecting after its first match.
            if ((firstOnly && !found.isEmpty()) || lastMatched[size_t(plan.setIndex)] == node) {
                continue;
            }
            bool possible = true;
            // A zero count means no open ancestor has the feature, so the plan cannot match and is
            // rejected before the right-to-left match.
            for (int feature : plan.ancestorFeatures) {
                if (ancestorCount[size_t(feature)] == 0) {
                    possible = false;
                    break;
                }
            }
            if (possible && walker.matches(node, plan)) {
                found.append(HtmlElement(node));
                lastMatched[size_t(plan.setIndex)] = node;
            }
        }
    };
    const auto enter = [&](myhtml_tree_node_t* node) {
        if (!isElement(node)) {
            return;
        }
        if (!universal.empty()) {
            tryPlans(universal, node);
        }
        const auto [begin, end] = walker.featuresOf(node);
        for (const int* feature = begin; feature != end; ++feature) {
            const std::vector<int>& candidates = bySubjectFeature[size_t(*feature)];
            if (!candidates.empty()) {
                tryPlans(candidates, node);
            }
        }
        // Counts are raised only after matching, so an element never counts as its own ancestor.
        for (const int* feature = begin; feature != end; ++feature) {
            ++ancestorCount[size_t(*feature)];
        }
    };
    // Undoes enter()'s counts when the walk leaves the element's subtree.
    const auto leave = [&](myhtml_tree_node_t* node) {
        if (!isElement(node)) {
            return;
        }
        const auto [begin, end] = walker.featuresOf(node);
        for (const int* feature = begin; feature != end; ++feature) {
            --ancestorCount[size_t(*feature)];
        }
    };

    // Pre-order with an exit step for every node, without recursion (pages nest deeply).
    myhtml_tree_node_t* node = top ? top->child : nullptr;
    while (node) {
        enter(node);
        if (node->child) {
            node = node->child;
            continue;
        }
        // After a leaf, leaves it and then each finished parent until a node with a next sibling
        // is found.
        while (node) {
            leave(node);
            if (node->next) {
                node = node->next;
                break;
            }
            node = node->parent;
            // `top` is never entered or left. Reaching it ends the walk.
            if (node == top) {
                node = nullptr;
            }
        }
    }
}

} // namespace quiverly::selector_detail
