// The table renderer on arbitrary cells: every line of a table has the same
// display width. Input: cells separated by '\t', rows by '\v'; the first row
// is the header, the first byte picks the options.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vemocmd/console/table.h"

namespace {

std::vector<std::string> Split(std::string_view text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == sep) {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  console::Table table;
  table.SetAutoWrapText((data[0] & 1) != 0);
  table.SetAutoMergeCells((data[0] & 2) != 0);
  table.SetColumnAlignment({static_cast<console::Align>((data[0] >> 2) % 4),
                            static_cast<console::Align>((data[0] >> 4) % 4)});
  auto rows = Split(input, '\v');
  table.SetHeader(Split(rows[0], '\t'));
  for (size_t i = 1; i < rows.size(); ++i) table.Append(Split(rows[i], '\t'));
  auto lines = Split(table.Render(), '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  for (const auto& line : lines) {
    if (console::DisplayWidth(line) != console::DisplayWidth(lines[0])) std::abort();
  }
  return 0;
}
