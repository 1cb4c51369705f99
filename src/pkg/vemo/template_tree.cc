/*
 * Writes the pieces of a message about a template: the place an offset falls on, and operands and
 * commands as text, where the two Text overloads call each other so that nested pipelines come out
 * whole.
 */
#include "pkg/vemo/template_tree.h"

#include <algorithm>
#include <string_view>

namespace pkg::vemo::template_internal {

std::string Where(const Tree& tree, std::size_t offset, bool column) {
  const std::string_view head(tree.source.data(), std::min(offset, tree.source.size()));
  const auto line = 1 + std::count(head.begin(), head.end(), '\n');
  auto where = "template: " + tree.name + ":" + std::to_string(line);
  if (column) {
    const auto nl = head.rfind('\n');
    where += ":" + std::to_string(nl == std::string_view::npos ? offset : offset - nl - 1);
  }
  return where;
}

std::string Text(const Arg& arg) {
  if (arg.kind != ArgKind::kSub) return arg.text;
  std::string text = arg.bare ? "" : "(";
  for (std::size_t i = 0; i < arg.sub->decl.size(); ++i) {
    text += (i > 0 ? ", " : "") + arg.sub->decl[i];
    if (i + 1 == arg.sub->decl.size()) text += " := ";
  }
  for (std::size_t i = 0; i < arg.sub->cmds.size(); ++i) {
    if (i > 0) text += " | ";
    text += Text(arg.sub->cmds[i]);
  }
  if (!arg.bare) text += ")";
  for (const auto& field : arg.chain) text += "." + field;
  return text;
}

std::string Text(const Command& cmd) {
  std::string text;
  for (const auto& arg : cmd.args) {
    if (!text.empty()) text += ' ';
    text += Text(arg);
  }
  return text;
}

}  // namespace pkg::vemo::template_internal
