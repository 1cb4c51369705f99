// Scalar text forms shared by the JSON module, JQ and the version check:
// quoting, integer and boolean parsing with the parser error texts users see,
// and the shortest float text of the default value format.
//
// All functions are pure and safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// The code point that starts at s[pos] and how many bytes it spans. Bytes that
// do not start a well-formed UTF-8 sequence (overlong forms, surrogates, values
// above U+10FFFF, truncated sequences) give kRuneError and a size of 1.
inline constexpr char32_t kRuneError = 0xFFFD;
struct Rune {
  char32_t value;
  std::size_t size;
};
Rune DecodeRune(std::string_view s, std::size_t pos);
void AppendRune(std::string& out, char32_t r);

// The double-quoted form of s with Go-style escapes: printable characters as
// they are, \n \t and friends, \xNN for bytes that are not UTF-8, \uNNNN and
// \UNNNNNNNN for other non-printable characters. Used wherever a message
// quotes a value ("parsing \"x\"").
std::string Quote(std::string_view s);

// Decimal integers with an optional sign. On failure the error text names the
// parser (func, e.g. "strconv.ParseInt" or "strconv.Atoi") and the quoted
// input: `strconv.ParseInt: parsing "4.2": invalid syntax`, or "value out of
// range" when the number does not fit.
base::Result<std::int64_t> ParseInt(std::string_view s, std::string_view func = "strconv.ParseInt");
// Digits only, no sign; errors as ParseInt with "strconv.ParseUint".
base::Result<std::uint64_t> ParseUint(std::string_view s);
// "1", "t", "T", "TRUE", "true", "True" and their false counterparts;
// anything else fails with `strconv.ParseBool: parsing "yes": invalid syntax`.
base::Result<bool> ParseBool(std::string_view s);

// A finite number as its significant decimal digits (no leading or trailing
// zeros; "0" for zero) and the position of the decimal point relative to the
// first digit: value = 0.DIGITS x 10^point.
struct DecimalDigits {
  bool negative = false;
  std::string digits = "0";
  int point = 0;
};
// The fewest digits that read back to the same double (v must be finite).
DecimalDigits ShortestDigits(double v);
// All digits of an integer, so that values beyond 2^53 keep every digit.
DecimalDigits IntegerDigits(bool negative, std::uint64_t magnitude);

// Plain notation ("1500", "0.00015", "-0").
std::string FormatPlain(const DecimalDigits& d);
// Exponent notation: first digit, "." and the rest when there is a rest, "e",
// the exponent's sign and at least two exponent digits ("1e+06", "2.5e-07").
std::string FormatExponent(const DecimalDigits& d);
// The default value text: plain when the decimal exponent (point - 1) is from
// -4 to 5, else exponent notation. 123456 -> "123456", 1000000 -> "1e+06",
// 0.0001 -> "0.0001", 0.00001 -> "1e-05".
std::string FormatDefault(const DecimalDigits& d);
// FormatDefault of the shortest digits; NaN, +Inf and -Inf as such.
std::string FormatFloat(double v);

}  // namespace base
