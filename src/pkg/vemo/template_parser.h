// The parser of the template language: a scanner cuts the source into items
// (text, delimiters and the words of actions), and a grammar reads them into
// the tree's nodes, checking that each variable is used where it is in
// scope. Errors read "template: NAME:LINE: ...", the line of the item read
// last.
#pragma once

#include "base/error.h"
#include "pkg/vemo/template_tree.h"

namespace pkg::vemo::template_internal {

// Fills tree.root from tree.source; tree.funcs names the functions beyond
// the built-in ones that the source may call.
base::Result<void> Parse(Tree& tree);

}  // namespace pkg::vemo::template_internal
