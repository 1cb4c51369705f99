// What a terminal shows of a console line as the monitors print it.
#pragma once

#include <string>

namespace zibutil {

// The bytes that take back a console line whose text took `rows` rows below
// its first: a carriage return and an erase of the row, then the cursor up
// and an erase for each of the others.
inline std::string TakeBack(std::size_t rows) {
  std::string bytes = "\r\x1b[K";
  for (std::size_t row = 0; row < rows; ++row) bytes += "\x1b[A\x1b[K";
  return bytes;
}

// The text after the last take-back of the line before it, or after the
// last carriage return; the text itself when it has neither.
inline std::string Shown(const std::string& text) {
  const std::size_t erase = text.rfind("\x1b[K");
  if (erase != std::string::npos) return text.substr(erase + 3);
  const std::size_t cr = text.rfind('\r');
  return cr == std::string::npos ? text : text.substr(cr + 1);
}

}  // namespace zibutil
