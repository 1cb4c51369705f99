/*
 * Escapes object keys for request paths and decodes query-escaped reply text, adapting the base
 * URL helpers to the client's blanks and error texts.
 */
#include "zib/escape.h"

#include <fmt/format.h>

#include <cctype>

#include "base/url.h"

namespace zib {

std::string escapeKey(std::string_view key) {
  std::string out;
  // The query escape leaves "+" only for blanks; a "+" of the key is %2B.
  for (char c : base::QueryEscape(key)) {
    // The key "a b+c" arrives as "a+b%2Bc" and leaves as "a%20b%2Bc".
    if (c == '+') {
      out += "%20";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

base::Result<std::string> queryDecode(std::string_view text) {
  if (std::optional<std::string> decoded = base::QueryUnescape(text)) return *decoded;
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::size_t at = 0;
  // Decoding has already failed; this scan only finds the first bad escape to quote, so "a%2Gb"
  // reports "%2G".
  for (; at < text.size(); ++at) {
    if (text[at] != '%') continue;
    if (at + 2 >= text.size() || !hex(text[at + 1]) || !hex(text[at + 2])) break;
  }
  return base::Fail(base::ErrorKind::kParse,
                    fmt::format("zib: invalid URL escape \"{}\"", text.substr(at, 3)));
}

}  // namespace zib
