/*
 * Builds the canonical text of a request and signs it. StringToSign takes the date from the header
 * set, collects the service's own headers in sorted order, and appends the resource as ParseUri
 * splits it; signature then runs HMAC-SHA1 and base64 over that text. The Date header must
 * therefore be set, for instance from nowRFC1123, before signing, and a header or URI changed
 * afterwards no longer matches the signature.
 */
#include "vyl/signature.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/base64.h"
#include "base/clock.h"
#include "base/digest.h"
#include "base/strconv.h"
#include "base/url.h"

namespace vyl {

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A path that may go on the wire as written: only characters a URL path
// keeps, and well-formed escapes.
bool ValidEncoded(std::string_view path) {
  static constexpr std::string_view kKept = "-_.~!$&'()*+,;=:@/";
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    if (c == '%') {
      // Both digits must lie inside the path: "%4" at the end fails, while "%41" passes and the
      // index skips its digits.
      if (i + 2 >= path.size() || !IsHex(path[i + 1]) || !IsHex(path[i + 2])) return false;
      i += 2;
    } else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 kKept.find(c) != std::string_view::npos)) {
      return false;
    }
  }
  return true;
}

// Keeps fewer characters than ValidEncoded accepts: "!", "'", "(", ")" and "*" are escaped here.
// So "/a!" goes out unchanged as already valid, but "/a b!" is rewritten as "/a%20b%21".
std::string EscapePath(std::string_view path) {
  static constexpr std::string_view kKept = "-_.~$&+,/:;=@";
  std::string out;
  // Unsigned, so that a byte above 0x7F formats as two hex digits, 0xC3 as "%C3", and not as a
  // negative number.
  for (const unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        kKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Returns a view into s, which must outlive it. Whitespace inside the text stays.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' ||
                        s.front() == '\r' || s.front() == '\v' || s.front() == '\f')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' ||
                        s.back() == '\r' || s.back() == '\v' || s.back() == '\f')) {
    s.remove_suffix(1);
  }
  return s;
}

// A missing header reads as empty, so its line in the signed text stays in place, only blank.
std::string Value(const Header& header, const std::string& name) {
  const auto it = header.find(name);
  return it == header.end() ? std::string() : it->second;
}

// Keys with their values in order; pairs that do not decode are left out.
std::map<std::string, std::vector<std::string>> ParseQuery(std::string_view query) {
  std::map<std::string, std::vector<std::string>> values;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const size_t eq = pair.find('=');
    auto key = base::QueryUnescape(pair.substr(0, eq));
    // A key without "=" gets an empty value, so "a" is signed as "a=".
    auto value = base::QueryUnescape(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (!key || !value) continue;
    values[*key].push_back(std::move(*value));
  }
  return values;
}

}  // namespace

base::Result<ParsedUri> ParseUri(std::string_view uri) {
  // Runs before the fragment is cut, so a control character there is refused too. A line break let
  // through would add a line to the signed text.
  for (const unsigned char c : uri) {
    if (c < 0x20 || c == 0x7f) {
      return base::Fail(
          base::ErrorKind::kInvalidArgument,
          fmt::format("parse \"{}\": net/url: invalid control character in URL", std::string(uri)));
    }
  }
  // Cut before looking for "?", so a question mark inside the fragment does not start a query.
  uri = uri.substr(0, uri.find('#'));
  ParsedUri parsed;
  const size_t question = uri.find('?');
  std::string_view path = uri.substr(0, question);
  if (question != std::string_view::npos) {
    parsed.hasQuery = true;
    parsed.rawQuery = std::string(uri.substr(question + 1));
  }
  // A path that is already valid is kept byte for byte, so the "%2F" in "a%2Fb" stays an escape
  // and does not become a separator.
  if (ValidEncoded(path)) {
    parsed.escapedPath = std::string(path);
    return parsed;
  }
  const std::string text(path);
  // Checks the escapes before decoding, so std::stoi below sees two hex digits and cannot throw.
  // The error quotes at most three characters, fewer at the path's end.
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') continue;
    if (i + 2 >= path.size() || !IsHex(path[i + 1]) || !IsHex(path[i + 2])) {
      return base::Fail(
          base::ErrorKind::kInvalidArgument,
          fmt::format("parse \"{}\": invalid URL escape \"{}\"", std::string(uri),
                      std::string(path.substr(i, std::min<size_t>(3, path.size() - i)))));
    }
  }
  // Decodes the whole path and escapes it afresh, so escapes already present are not escaped
  // twice: "/a b%20c" becomes "/a%20b%20c".
  std::string decoded;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%') {
      decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += path[i];
    }
  }
  parsed.escapedPath = EscapePath(decoded);
  return parsed;
}

base::Result<std::string> StringToSign(std::string_view method, std::string_view uri,
                                       const Header& header) {
  // The lookup is case-sensitive: a header stored as "date" is not found.
  const auto date = header.find("Date");
  if (date == header.end()) {
    return base::Fail(base::ErrorKind::kInvalidArgument, "Can't find 'Date' header");
  }
  std::map<std::string, std::string> canonical;
  for (const auto& [name, value] : header) {
    // The map sorts by the trimmed, lower-case name. Names differing only in case share one entry
    // and the later one in Header's order wins: "x-log-a" replaces "X-Log-A".
    std::string key = base::ToLowerAscii(Trim(name));
    if (key.starts_with("x-log-") || key.starts_with("x-zot-")) {
      canonical[std::move(key)] = std::string(Trim(value));
    }
  }
  base::Result<ParsedUri> parsed = ParseUri(uri);
  if (!parsed) return base::Fail(parsed.error());
  std::string text = fmt::format("{}\n{}\n{}\n{}\n", method, Value(header, "Content-MD5"),
                                 Value(header, "Content-Type"), date->second);
  for (const auto& [key, value] : canonical) text += key + ":" + value + "\n";
  text += parsed->escapedPath;
  if (parsed->hasQuery) {
    text += '?';
    bool first = true;
    // The query is signed decoded and sorted by key: "b=2&a=x%20y" gives "a=x y&b=2".
    for (const auto& [key, values] : ParseQuery(parsed->rawQuery)) {
      if (!first) text += '&';
      first = false;
      for (const std::string& value : values) text += key + "=" + value;
    }
  }
  return text;
}

base::Result<std::string> signature(std::string_view accessKeySecret, std::string_view method,
                                    std::string_view uri, const Header& header) {
  base::Result<std::string> text = StringToSign(method, uri, header);
  if (!text) return base::Fail(text.error());
  base::Result<std::string> digest = base::HmacSha1(accessKeySecret, *text);
  if (!digest) return base::Fail(digest.error());
  return base::Base64Encode(*digest);
}

// Reads the clock on each call, so store the text once under "Date" and sign that.
std::string nowRFC1123() { return base::FormatHttpDate(base::CurrentClock().Now()); }

}  // namespace vyl
