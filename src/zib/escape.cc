#include "zib/escape.h"

#include "base/url.h"

namespace zib {

std::string escapeKey(std::string_view key) {
  std::string out;
  // The query escape leaves "+" only for blanks; a "+" of the key is %2B.
  for (char c : base::QueryEscape(key)) {
    if (c == '+') {
      out += "%20";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace zib
