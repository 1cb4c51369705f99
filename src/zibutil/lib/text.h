// Trimming of the library's names and values. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace zibutil {

// text without the characters of cut at both ends; white space by default.
inline std::string_view Trim(std::string_view text, std::string_view cut = " \t\n\v\f\r") {
  const size_t first = text.find_first_not_of(cut);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(cut) - first + 1);
}

}  // namespace zibutil
