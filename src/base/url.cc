/*
 * Works byte by byte without regard to UTF-8: the escapers copy the bytes they may keep and send
 * the others through AppendEscaped, while QueryUnescape reads the hex digits back with HexValue.
 * CanonicalHeaderKey stands apart and only changes the case of ASCII letters.
 */
#include "base/url.h"

#include "base/strconv.h"

namespace base {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// c has to be unsigned: a negative char shifted right would index before kHex. The byte 0xE9 gives
// the indexes 14 and 9, so "%E9".
void AppendEscaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0f];
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string QueryEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

std::optional<std::string> QueryUnescape(std::string_view text) {
  if (text.find_first_of("+%") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      // Both digits must lie inside the text: in "a%4" i is 1 and i + 2 equals the size 3, so the
      // escape is cut short.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string PercentEscape(std::string_view text, std::string_view keep) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    // A "%" is escaped as "%25" unless keep holds it, so text that is already escaped gets escaped
    // twice.
    if (Unreserved(c) || keep.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

std::string PathSegmentEscape(std::string_view text) {
  return PercentEscape(text, "!$&'()*+,;=:@");
}

std::string CanonicalHeaderKey(std::string_view name) {
  static constexpr std::string_view kTokenExtras = "!#$%&'*+-.^_`|~";
  for (unsigned char c : name) {
    const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       kTokenExtras.find(static_cast<char>(c)) != std::string_view::npos;
    if (!token) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = upper ? AsciiUpper(c) : AsciiLower(c);
    // The first letter and each one after a hyphen become upper case, the others lower.
    upper = c == '-';
  }
  return out;
}

}  // namespace base
