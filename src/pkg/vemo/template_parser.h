// The parser of the template language: the source cut into text and actions,
// each action's pipeline read into the tree's nodes. Errors read
// "template: NAME:LINE: ...".
#pragma once

#include "base/error.h"
#include "pkg/vemo/template_tree.h"

namespace pkg::vemo::template_internal {

// Fills tree.root from tree.source; tree.funcs names the functions beyond
// the built-in ones that the source may call.
base::Result<void> Parse(Tree& tree);

}  // namespace pkg::vemo::template_internal
