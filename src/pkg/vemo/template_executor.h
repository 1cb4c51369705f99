// The executor of the template language: a walk of the parsed tree over the
// data that writes text and the values of actions. Errors read
// "template: NAME:LINE:COLUMN: executing "NAME" at <ACTION>: ...". A walk
// only reads the tree, so several may run on one tree at once.
#pragma once

#include <string>

#include "base/error.h"
#include "pkg/vemo/template_tree.h"

namespace pkg::vemo::template_internal {

base::Result<std::string> Execute(const Tree& tree, const TemplateValue& data);

}  // namespace pkg::vemo::template_internal
