/*
 * Turns one member of a reply's JSON object into the text of a table cell; both cell functions
 * look the member up through MemberOf and answer missing or wrongly typed values with an empty
 * string.
 */
#include "vemocmd/table_cells.h"

#include <cmath>
#include <cstdint>

namespace vemocmd {

using base::Json;

const Json* MemberOf(const Json& element, const char* key) {
  if (!element.is_object()) return nullptr;
  auto it = element.find(key);
  return it == element.end() ? nullptr : &*it;
}

std::string TextCell(const Json& element, const char* key) {
  const Json* value = MemberOf(element, key);
  return value && value->is_string() ? value->get<std::string>() : "";
}

std::string IntegerCell(const Json& element, const char* key) {
  const Json* value = MemberOf(element, key);
  if (!value || !value->is_number()) return "";
  if (!value->is_number_float()) return value->dump();
  // Past the 64-bit range the whole number is written as a float text.
  double whole = std::trunc(value->get<double>());
  // 9.2e18 lies just under the int64_t limit of about 9.22e18, so the cast stays defined; -3.7
  // becomes "-3".
  if (std::fabs(whole) < 9.2e18) return std::to_string(static_cast<std::int64_t>(whole));
  return base::FormatJsonFloat(whole);
}

}  // namespace vemocmd
