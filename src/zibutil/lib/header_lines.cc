/*
 * Picks the reply headers to show and lays them out as text. HeaderLines returns a map, whose key
 * order becomes the order of the lines in FormatHeaderLines.
 */
#include "zibutil/lib/header_lines.h"

#include <fmt/format.h>

#include "base/console.h"
#include "base/strconv.h"
#include "zibutil/lib/local_time.h"
#include "zibutil/lib/text.h"

namespace zibutil {

std::map<std::string, std::string> HeaderLines(const zib::Header& headers,
                                               std::initializer_list<std::string_view> leftOut) {
  std::map<std::string, std::string> lines;
  for (const auto& [name, values] : headers) {
    bool dropped = false;
    for (std::string_view out : leftOut) dropped = dropped || base::EqualFoldAscii(name, out);
    // A name without values is dropped too, as front() needs one.
    if (dropped || values.empty()) continue;
    lines[name] = values.front();
  }
  if (auto modified = lines.find("Last-Modified"); modified != lines.end()) {
    modified->second = LocalHTTPDate(modified->second);
  }
  return lines;
}

std::string FormatHeaderLines(const std::map<std::string, std::string>& lines, int width) {
  std::string text;
  for (const auto& [name, value] : lines) {
    const std::string_view shown = base::ToLowerAscii(name) == "etag" ? Trim(value, "\"") : value;
    // The width applies to the escaped name: with width 6, "ETag" gets two spaces before the
    // colon. Longer names are not cut.
    text += fmt::format("{:<{}}: {}\n", base::OutText(name), width, base::OutText(shown));
  }
  return text;
}

}  // namespace zibutil
