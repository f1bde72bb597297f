#pragma once

#include "html/html_document.h"

#include <QList>

struct myhtml_tree;
struct myhtml_tree_node;

namespace quiverly
{

class CompiledSelectorSet;

namespace selector_detail
{

// Matches every selector of `set` that has a fast form over the elements below `top`, in one
// pre-order walk, appending the matches (document order, no duplicates) to `results` at the
// selector's index; entries without a fast form are left as they are. Every node's user-data slot
// must hold its pre-order position (1 to `nodeCount`).
void matchInOneWalk(myhtml_tree* tree, myhtml_tree_node* top, qsizetype nodeCount, const CompiledSelectorSet& set,
    bool firstOnly, QList<QList<HtmlElement>>& results);

} // namespace selector_detail

} // namespace quiverly
