/*
 * Splits a URL by cutting pieces off the front and back of one string view, and stops with a parse
 * error at the first rule that is broken. ParseUrl removes the scheme, then the fragment, then the
 * query, then the authority, so what is left at the end is the path. RemoveEmptyPort works on
 * plain text by itself and does no checking.
 */
#include "cloudsdk/sdk/url.h"

#include <cctype>

#include "base/strconv.h"

namespace cloudsdk::sdk {
namespace {

base::Error ParseError(std::string_view url, const std::string& why) {
  return base::Error(base::ErrorKind::kParse, "parse \"" + std::string(url) + "\": " + why);
}

bool ValidEscapes(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // Both hex digits must lie inside the text: "%41" passes, while "%4" at the end fails before a
    // byte past it is read.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

base::Result<UrlParts> ParseUrl(std::string_view url) {
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return base::Fail(ParseError(url, "net/url: invalid control character in URL"));
    }
  }
  UrlParts parts;
  std::string_view rest = url;
  size_t colon = rest.find(':');
  // A scheme needs a letter first and at least one character before the colon.
  bool has_scheme = colon != std::string_view::npos && colon > 0 &&
                    std::isalpha(static_cast<unsigned char>(rest[0]));
  for (size_t i = 0; has_scheme && i < colon; ++i) {
    char c = rest[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      has_scheme = false;
    }
  }
  if (!has_scheme && colon != std::string_view::npos && colon < rest.find('/')) {
    return base::Fail(ParseError(url, "first path segment in URL cannot contain colon"));
  }
  if (has_scheme) {
    parts.scheme = base::ToLowerAscii(rest.substr(0, colon));
    rest.remove_prefix(colon + 1);
  }
  // The fragment goes before the query is looked for, so a "?" inside it starts no query: "/a#b?c"
  // has the path "/a" and an empty query.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (size_t question = rest.find('?'); question != std::string_view::npos) {
    parts.rawQuery = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The last "@" ends the user information, which is checked for valid escapes and then left out
    // of the host.
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      if (!ValidEscapes(authority.substr(0, at))) {
        return base::Fail(ParseError(url, "net/url: invalid userinfo"));
      }
      authority.remove_prefix(at + 1);
    }
    // A colon inside brackets belongs to an IPv6 address: "[::1]" has no port, "[::1]:80" has port
    // 80. An empty port, as in "host:", passes the digit check.
    size_t port_colon = authority.rfind(':');
    if (port_colon != std::string_view::npos &&
        (authority.find(']') == std::string_view::npos || authority.find(']') < port_colon)) {
      std::string_view port = authority.substr(port_colon + 1);
      for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
          return base::Fail(
              ParseError(url, "invalid port \":" + std::string(port) + "\" after host"));
        }
      }
    }
    parts.host = std::string(authority);
  }
  if (!ValidEscapes(rest)) {
    return base::Fail(ParseError(url, "invalid URL escape"));
  }
  // The path keeps its escapes as written; they are checked but not decoded.
  parts.path = rest.empty() ? "/" : std::string(rest);
  return parts;
}

std::string RemoveEmptyPort(std::string_view url) {
  std::string out(url);
  size_t start = out.find("://");
  if (start == std::string::npos) return out;
  size_t end = out.find_first_of("/?#", start + 3);
  if (end == std::string::npos) end = out.size();
  if (end > start + 3 && out[end - 1] == ':') out.erase(end - 1, 1);
  return out;
}

}  // namespace cloudsdk::sdk
