// The scalar text forms of the Go standard library that users see: quoting
// and escaping, integer and boolean parsing with the parser's error texts,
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

// Appends a backslash and the letter that stands for c (n for a line feed,
// a b f r t v for the other C control escapes, the character itself for a
// backslash and both quotes) when that letter is one of `letters`, and says
// whether it did. Each writer passes the escapes its format knows.
bool AppendEscape(std::string& out, char32_t c, std::string_view letters);

// ASCII case: only the letters A-Z and a-z change; every other byte, UTF-8
// sequences included, stays as it is whatever the locale.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
std::string ToLowerAscii(std::string_view s);
std::string ToUpperAscii(std::string_view s);
// a and b equal but for the case of ASCII letters.
bool EqualFoldAscii(std::string_view a, std::string_view b);

// The double-quoted form of s with Go-style escapes: printable characters
// (IsPrint, base/unicode.h) as they are, \n \t and friends, \xNN for bytes
// that are not UTF-8, \uNNNN and \UNNNNNNNN for other non-printable
// characters. Used wherever a message quotes a value ("parsing \"x\"").
std::string Quote(std::string_view s);
// The code point in single quotes with the same escapes ('e', '\n', '\'').
std::string QuoteRune(char32_t rune);
// Quote and QuoteRune with every character outside printable ASCII escaped
// too ("\u00e9" for é).
std::string QuoteAscii(std::string_view s);
std::string QuoteRuneAscii(char32_t rune);

// The first character of s, which stands inside a literal quoted with quote:
// a code point, or an escape (\n \t and friends, \xNN and \NNN for a byte,
// \uNNNN and \UNNNNNNNN for a code point, \\ and the quote itself). Fails with
// "invalid syntax" for a bad escape or an unescaped quote.
struct UnquotedChar {
  char32_t value;
  bool multibyte;    // a code point rather than a byte
  std::size_t size;  // bytes of s it took
};
base::Result<UnquotedChar> UnquoteChar(std::string_view s, char quote);
// The text of a double-quoted literal with its escapes, bytes that are not
// UTF-8 becoming U+FFFD, or of a back-quoted one as it stands less its
// carriage returns. Fails with "invalid syntax".
base::Result<std::string> Unquote(std::string_view literal);

// Appends text with each control character that a terminal acts on instead
// of showing it (below 0x20 but the tab, and 0x7f) in one visible form:
// \a \b \f \n \r \v for those, \xNN for the others. Every other byte,
// backslashes and bytes that are not UTF-8 included, stays as it is.
void AppendEscapedControls(std::string& out, std::string_view text);
std::string EscapeControls(std::string_view text);

// The detail of a failed number read, as the Go parser's error tells it.
struct NumError : ErrorDetail {
  explicit NumError(bool range) : out_of_range(range) {}
  bool out_of_range;  // the text is a number that does not fit
};

// An integer text in the given radix (2 to 36), or with radix 0 by its
// prefix: 0x, 0o, 0b, a leading 0 for octal, otherwise decimal; with radix 0
// "_" may separate digits. bits (1 to 64) bounds the range. On failure the
// error text names the parser and quotes the input:
// `strconv.ParseInt: parsing "4.2": invalid syntax`, or "value out of range"
// when the number does not fit (see NumError).
base::Result<std::int64_t> ParseInt(std::string_view s, int radix = 10, int bits = 64);
// ParseInt(s, 10, 64) whose errors name "strconv.Atoi".
base::Result<std::int64_t> Atoi(std::string_view s);
// No sign; errors as ParseInt with "strconv.ParseUint".
base::Result<std::uint64_t> ParseUint(std::string_view s, int radix = 10, int bits = 64);
// A decimal or hexadecimal float text ("1.5", "-2e3", "0x1.8p1", "inf", "1_000.5"); a
// number too small for a float rounds to zero, one too large fails with
// "value out of range"; errors as ParseInt with "strconv.ParseFloat".
base::Result<double> ParseFloat(std::string_view s);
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
// The same for a 32-bit float.
DecimalDigits ShortestDigits(float v);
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
// v in one of the formatter's forms: 'e' or 'E' (-d.ddde+dd), 'f'
// (-ddd.ddd), 'g' or 'G' (e when the exponent is below -4 or not below the
// precision, 6 for the fewest digits; else f; no trailing zeros), 'x' or 'X'
// (-0x1.hhhp+dd, the mantissa normalised, subnormals too: 0x1p-1074), 'b'
// (-ddddp-ddd, the exact integer mantissa and binary exponent). precision
// counts the digits after the point (for g all significant digits; b ignores
// it), rounding half to even; -1 asks for the fewest digits that read back.
// NaN, +Inf and -Inf as such.
std::string FormatFloat(double v, char format, int precision);

}  // namespace base
