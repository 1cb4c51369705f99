/*
 * Splits a configured endpoint into scheme, host and port, and escapes the text that DirectRequest
 * puts into a URL. Parsing never fails: text it does not recognise simply stays in the host.
 */
#include "vemocmd/core/endpoint.h"

#include <algorithm>
#include <cctype>

#include "base/strconv.h"
#include "base/url.h"

namespace core {

Endpoint ParseEndpoint(std::string_view text) {
  Endpoint e{"http", "", ""};
  auto lower_prefix = [&](std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return base::EqualFoldAscii(prefix, text.substr(0, prefix.size()));
  };
  if (lower_prefix("https://")) {
    e.scheme = "https";
    text.remove_prefix(8);
  } else if (lower_prefix("http://")) {
    text.remove_prefix(7);
  }
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  e.host = std::string(text);
  size_t colon = text.rfind(':');
  size_t bracket = text.rfind(']');
  // A colon inside brackets belongs to an IPv6 address. "[::1]" has its last colon before the "]"
  // and yields no port, while "[::1]:80" yields "80".
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || bracket < colon)) {
    std::string_view port = text.substr(colon + 1);
    if (!port.empty() &&
        std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
      e.port = std::string(port);
    }
  }
  return e;
}

std::string EscapePath(std::string_view path) { return base::PercentEscape(path, "/$&+,:;=@"); }

std::string EscapeQueryText(std::string_view text) {
  return base::PercentEscape(text, "!$'()*,/:;?@");
}

}  // namespace core
