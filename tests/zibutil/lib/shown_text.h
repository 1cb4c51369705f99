// What a terminal shows of a console line as the monitors print it.
#pragma once

#include <string>

namespace zibutil {

// The text after the last take-back of the line before it (a carriage
// return, the cursor up and an erase to the end of the screen), or after the
// last carriage return; the text itself when it has neither.
inline std::string Shown(const std::string& text) {
  const std::size_t erase = text.rfind("\x1b[J");
  if (erase != std::string::npos) return text.substr(erase + 3);
  const std::size_t cr = text.rfind('\r');
  return cr == std::string::npos ? text : text.substr(cr + 1);
}

}  // namespace zibutil
