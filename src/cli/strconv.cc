#include "cli/strconv.h"

#include <fmt/format.h>

namespace cli {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes one UTF-8 sequence at text[i]; sets width to the bytes it spans.
char32_t DecodeRune(std::string_view text, size_t i, size_t& width) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  width = 1;
  if (b0 < 0x80) return b0;
  size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 0;
  if (n == 0 || b0 > 0xF4 || i + n > text.size()) return kInvalid;
  char32_t r = b0 & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return kInvalid;
    r = (r << 6) | (b & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (r < kMin[n] || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return kInvalid;
  width = n;
  return r;
}

// Go's strconv.IsPrint for ASCII exactly; beyond it, printable unless a
// space, format or non-character code point.
bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r < 0xA1 || r == 0xAD) return false;
  if (r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F)) return false;
  if ((r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0xFEFF) return false;
  return (r & 0xFFFE) != 0xFFFE && !(r >= 0xFFF9 && r <= 0xFFFB);
}

void AppendUtf8(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

void AppendEscaped(std::string& out, char32_t r, char quote) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (IsPrint(r)) {
    AppendUtf8(out, r);
    return;
  }
  switch (r) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (r < ' ' || r == 0x7F) {
    out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
  } else if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) {
    out += "\\ufffd";
  } else if (r < 0x10000) {
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
  } else {
    out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
  }
}

base::Result<int64_t> NumError(const char* func, std::string_view text, const char* reason) {
  return base::Fail(base::ErrorKind::kInvalidArgument,
                    fmt::format("strconv.{}: parsing {}: {}", func, Quote(text), reason));
}

char Lower(char c) { return static_cast<char>(c | 0x20); }

// Underscores may stand only between digits, or between a base prefix and a digit.
bool UnderscoreOk(std::string_view s) {
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

enum class UintStatus { kOk, kSyntax, kRange };

// Go's ParseUint on text without a sign; on overflow value is the maximum.
UintStatus ParseUnsigned(std::string_view s, int base, int bits, uint64_t& value) {
  value = 0;
  if (s.empty()) return UintStatus::kSyntax;
  const bool base0 = base == 0;
  const std::string_view s0 = s;
  if (base0) {
    base = 10;
    if (s[0] == '0') {
      if (s.size() >= 3 && Lower(s[1]) == 'b') {
        base = 2;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
        base = 8;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
        base = 16;
        s.remove_prefix(2);
      } else {
        base = 8;
        s.remove_prefix(1);
      }
    }
  } else if (base < 2 || base > 36) {
    return UintStatus::kSyntax;
  }
  const uint64_t max_value = bits >= 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  const uint64_t cutoff = UINT64_MAX / static_cast<uint64_t>(base) + 1;
  bool underscores = false;
  for (char c : s) {
    int digit;
    if (c == '_' && base0) {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      digit = Lower(c) - 'a' + 10;
    } else {
      value = 0;
      return UintStatus::kSyntax;
    }
    if (digit >= base) {
      value = 0;
      return UintStatus::kSyntax;
    }
    if (value >= cutoff) {
      value = max_value;
      return UintStatus::kRange;
    }
    value *= static_cast<uint64_t>(base);
    uint64_t next = value + static_cast<uint64_t>(digit);
    if (next < value || next > max_value) {
      value = max_value;
      return UintStatus::kRange;
    }
    value = next;
  }
  if (underscores && !UnderscoreOk(s0)) {
    value = 0;
    return UintStatus::kSyntax;
  }
  return UintStatus::kOk;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    size_t width;
    char32_t r = DecodeRune(text, i, width);
    if (r == kInvalid) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[i]));
    } else {
      AppendEscaped(out, r, '"');
    }
    i += width;
  }
  out += '"';
  return out;
}

std::string QuoteRune(char32_t rune) {
  std::string out = "'";
  AppendEscaped(out, rune, '\'');
  out += '\'';
  return out;
}

base::Result<int64_t> ParseInt(std::string_view text, int base, int bits) {
  constexpr const char* kFunc = "ParseInt";
  if (text.empty()) return NumError(kFunc, text, "invalid syntax");
  if (bits <= 0 || bits > 64) bits = 64;
  std::string_view digits = text;
  bool negative = false;
  if (digits[0] == '+') {
    digits.remove_prefix(1);
  } else if (digits[0] == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  uint64_t magnitude;
  if (ParseUnsigned(digits, base, bits, magnitude) == UintStatus::kSyntax) {
    return NumError(kFunc, text, "invalid syntax");
  }
  const uint64_t cutoff = uint64_t{1} << (bits - 1);
  if ((!negative && magnitude >= cutoff) || (negative && magnitude > cutoff)) {
    return NumError(kFunc, text, "value out of range");
  }
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

base::Result<bool> ParseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" ||
      text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" ||
      text == "False") {
    return false;
  }
  return base::Fail(base::ErrorKind::kInvalidArgument,
                    fmt::format("strconv.ParseBool: parsing {}: invalid syntax", Quote(text)));
}

}  // namespace cli
