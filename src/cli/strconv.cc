/*
 * Parses signed integer texts the way Go does and puts a code point in single quotes. ParseInt
 * strips the sign, lets ParseUnsigned turn the remaining digits into a magnitude, and then applies
 * the signed range itself. Underscores are skipped while digits are accumulated, and UnderscoreOk
 * judges their placement afterwards on the text that still has its base prefix.
 */
#include "cli/strconv.h"

#include <fmt/format.h>

#include "base/strconv.h"

namespace cli {
namespace {

base::Result<int64_t> NumError(const char* func, std::string_view text, const char* reason) {
  return base::Fail(base::ErrorKind::kInvalidArgument,
                    fmt::format("strconv.{}: parsing {}: {}", func, base::Quote(text), reason));
}

char Lower(char c) { return static_cast<char>(c | 0x20); }

// Underscores may stand only between digits, or between a base prefix and a digit.
bool UnderscoreOk(std::string_view s) {
  // saw holds the class of the previous character: '^' at the start, '0' for a digit or base
  // prefix, '_' for an underscore, '!' for anything else. So "0x_1F" passes, while "_1", "1__0"
  // and "1_" fail.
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
    // A prefix counts only when something follows it. "0x1F" is read in base 16 as 31 and "017" in
    // base 8 as 15. A bare "0x" takes the octal branch, where 'x' is no valid digit, and "0"
    // leaves no digits, so the result stays 0.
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
  // Shifting a 64-bit value by 64 is undefined, so the full width has its own case.
  const uint64_t max_value = bits >= 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  // The smallest value whose product with base no longer fits 64 bits; testing against it keeps
  // the multiplication below from wrapping.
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
    // The addition can still wrap: 18446744073709551610 plus 9 would become 3, which is less than
    // value.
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

std::string QuoteRune(char32_t rune) {
  if (rune == '\'') return "'\\''";
  if (rune == '"') return "'\"'";
  std::string text;
  base::AppendRune(text, rune);
  const std::string quoted = base::Quote(text);
  return "'" + quoted.substr(1, quoted.size() - 2) + "'";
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
  // Only a syntax error ends here. On overflow magnitude is the unsigned maximum, which the signed
  // check below turns down: with 8 bits, "300" yields 255, and 255 >= 128.
  if (ParseUnsigned(digits, base, bits, magnitude) == UintStatus::kSyntax) {
    return NumError(kFunc, text, "invalid syntax");
  }
  const uint64_t cutoff = uint64_t{1} << (bits - 1);
  if ((!negative && magnitude >= cutoff) || (negative && magnitude > cutoff)) {
    return NumError(kFunc, text, "value out of range");
  }
  // Negating in unsigned arithmetic lets a magnitude of 2^63 become the smallest int64_t without
  // signed overflow.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

}  // namespace cli
