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

}  // namespace pkg::vemo::template_internal
