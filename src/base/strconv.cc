/*
 * Converts between text and values: quoted literals, integers, floating-point numbers, booleans
 * and UTF-8 code points. Quoting decodes text with DecodeRune and writes code points through
 * AppendQuotedRune; Unquote goes the other way, one UnquoteChar at a time. The integer parsers
 * share ReadUnsigned, whose reason Refuse turns into an error with the function and the quoted
 * input. Shortest decimal output passes through DecimalDigits, a digit string plus the position of
 * its point, which the plain, exponent and default layouts read. Binary forms and fixed precisions
 * bypass it. No state is kept between calls.
 */
#include "base/strconv.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <system_error>

#include "base/unicode.h"

namespace base {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// Writes exactly `width` digits, highest first, padding with zeros and dropping any higher bits:
// 0x1f with width 4 gives 001f.
void AppendHex(std::string& out, std::uint32_t v, int width) {
  for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) out += kLowerHex[(v >> shift) & 0xF];
}

constexpr std::string_view kSyntax = "invalid syntax";
constexpr std::string_view kRange = "value out of range";
constexpr char kHexDigits[] = "0123456789abcdefABCDEF";
constexpr char kHexMantissa[] = "0123456789abcdefABCDEF.";

// Quoting the input keeps control characters and bad bytes out of the message. The attached
// NumError records whether the failure was one of range, so a caller can tell it from bad syntax
// without reading the text.
std::unexpected<base::Error> Refuse(std::string_view func, std::string_view s,
                                    std::string_view what) {
  return base::Fail(base::ErrorKind::kInvalidArgument,
                    std::string(func) + ": parsing " + Quote(s) + ": " + std::string(what),
                    std::make_shared<const NumError>(what == kRange));
}

// The escape of a code point that quoting does not show as it is: a C
// escape letter, \xNN below 0x20 and for 0x7f, else \uNNNN or \UNNNNNNNN.
void AppendRuneEscape(std::string& out, char32_t r) {
  if (AppendEscape(out, r, "abfnrtv")) return;
  if (r < 0x20 || r == 0x7F) {
    out += "\\x";
    AppendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    AppendHex(out, r, 4);
  } else {
    out += "\\U";
    AppendHex(out, r, 8);
  }
}

// r as it stands between two quote characters: the quote and the backslash
// escaped, and with ascii everything outside printable ASCII too.
void AppendQuotedRune(std::string& out, char32_t r, char quote, bool ascii) {
  // Surrogates and values above 0x10FFFF have no valid UTF-8 form, so they are replaced before
  // anything is written.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r == static_cast<unsigned char>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
  } else if (IsPrint(r) && (!ascii || r < 0x80)) {
    AppendRune(out, r);
  } else {
    AppendRuneEscape(out, r);
  }
}

std::string QuoteWith(std::string_view s, char quote, bool ascii) {
  std::string out(1, quote);
  for (std::size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s, i);
    // Size 1 marks a byte that is not valid UTF-8, since a valid sequence for a non-ASCII code
    // point takes at least two. Such a byte is written as \xNN, which keeps its value, while a
    // kRuneError properly encoded in the text takes the other branch.
    if (r.value == kRuneError && r.size == 1) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
    } else {
      AppendQuotedRune(out, r.value, quote, ascii);
    }
    i += r.size;
  }
  out += quote;
  return out;
}

std::unexpected<base::Error> BadSyntax() {
  return base::Fail(base::ErrorKind::kParse, std::string(kSyntax));
}

int UnhexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f') return AsciiLower(c) - 'a' + 10;
  return -1;
}

}  // namespace

base::Result<UnquotedChar> UnquoteChar(std::string_view s, char quote) {
  if (s.empty()) return BadSyntax();
  const char c = s[0];
  // An unescaped closing quote may not occur inside the literal. With a `quote` other than ' or
  // \", both pass as plain characters, but neither may then be escaped.
  if (c == quote && (quote == '\'' || quote == '"')) return BadSyntax();
  if (static_cast<unsigned char>(c) >= 0x80) {
    const Rune r = DecodeRune(s, 0);
    return UnquotedChar{r.value, true, r.size};
  }
  if (c != '\\') return UnquotedChar{static_cast<unsigned char>(c), false, 1};
  if (s.size() < 2) return BadSyntax();
  const char e = s[1];
  // The two strings run in parallel: the position of a letter in the first is the position of its
  // control character in the second.
  static constexpr std::string_view kLetters = "abfnrtv", kCodes = "\a\b\f\n\r\t\v";
  if (const auto at = kLetters.find(e); at != std::string_view::npos)
    return UnquotedChar{static_cast<unsigned char>(kCodes[at]), false, 2};
  if (e == 'x' || e == 'u' || e == 'U') {
    const std::size_t n = e == 'x' ? 2 : e == 'u' ? 4 : 8;
    if (s.size() < 2 + n) return BadSyntax();
    char32_t v = 0;
    for (std::size_t j = 0; j < n; ++j) {
      const int x = UnhexDigit(s[2 + j]);
      if (x < 0) return BadSyntax();
      // Eight hex digits fill the 32 bits exactly, so the shift loses nothing and the range test
      // below sees the full value.
      v = v << 4 | static_cast<char32_t>(x);
    }
    if (e == 'x') return UnquotedChar{v, false, 2 + n};
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return BadSyntax();
    return UnquotedChar{v, true, 2 + n};
  }
  if (e >= '0' && e <= '7') {
    if (s.size() < 4) return BadSyntax();
    char32_t v = static_cast<char32_t>(e - '0');
    for (std::size_t j = 2; j < 4; ++j) {
      if (s[j] < '0' || s[j] > '7') return BadSyntax();
      v = v << 3 | static_cast<char32_t>(s[j] - '0');
    }
    // Three octal digits reach 511, but the escape names one byte: \101 gives 65 and \377 gives
    // 255, while \400 is refused.
    if (v > 255) return BadSyntax();
    return UnquotedChar{v, false, 4};
  }
  if (e == '\\' || (e == quote && (e == '\'' || e == '"')))
    return UnquotedChar{static_cast<unsigned char>(e), false, 2};
  return BadSyntax();
}

// Accepts double-quoted and backquoted literals; single-quoted ones are refused. The quotes must
// match at both ends, and the size test keeps a lone quote from counting as both.
base::Result<std::string> Unquote(std::string_view literal) {
  if (literal.size() < 2 || literal.front() != literal.back()) return BadSyntax();
  const char quote = literal.front();
  const std::string_view body = literal.substr(1, literal.size() - 2);
  if (quote == '`') {
    if (body.find('`') != std::string_view::npos) return BadSyntax();
    std::string out(body);
    // Backquoted text has no escapes and may span lines, but carriage returns are dropped from it.
    std::erase(out, '\r');
    return out;
  }
  if (quote != '"' || body.find('\n') != std::string_view::npos) return BadSyntax();
  // most literals hold no escape and only ASCII: their text is the body
  if (body.find_first_of("\\\"") == std::string_view::npos &&
      std::ranges::all_of(body, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(body);
  }
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size();) {
    // Each call gets the rest of the body, so an escape cut short by the closing quote fails here:
    // a body ending in a single backslash has no second character to read. An inner unescaped
    // double quote fails as well.
    auto c = UnquoteChar(body.substr(i), '"');
    if (!c) return base::Fail(c.error());
    if (c->multibyte) {
      AppendRune(out, c->value);
    } else {
      out += static_cast<char>(c->value);
    }
    i += c->size;
  }
  return out;
}

// Decodes the code point at `pos`, which must lie inside `s`. Anything ill-formed, including a
// sequence cut off by the end of the text, yields kRuneError with size 1, so a caller that adds
// the size moves on by one byte and tries again from there.
Rune DecodeRune(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  const std::size_t left = s.size() - pos;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  // Tests the bound before reading the byte. The narrower ranges passed for the second byte keep
  // out overlong forms (after 0xE0 and 0xF0), surrogates (after 0xED) and values above 0x10FFFF
  // (after 0xF4).
  const auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < left && byte(i) >= lo && byte(i) <= hi;
  };
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
    return {static_cast<char32_t>((b0 & 0x1F) << 6 | (byte(1) & 0x3F)), 2};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (cont(1, lo, hi) && cont(2)) {
      return {static_cast<char32_t>((b0 & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F)),
              3};
    }
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (cont(1, lo, hi) && cont(2) && cont(3)) {
      return {static_cast<char32_t>((b0 & 0x07) << 18 | (byte(1) & 0x3F) << 12 |
                                    (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F)),
              4};
    }
  }
  return {kRuneError, 1};
}

// Encodes without checking, so the caller must supply a valid code point. 0xE9 becomes the bytes
// C3 A9: its top bits go into the lead byte, and each following byte carries six more.
void AppendRune(std::string& out, char32_t r) {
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

// Appends a backslash and letter when `c` has a short escape that `letters` permits. Otherwise it
// returns false and leaves `out` untouched, so the caller can fall back to a numeric escape.
bool AppendEscape(std::string& out, char32_t c, std::string_view letters) {
  static constexpr struct {
    char32_t c;
    char letter;
  } kEscapes[] = {
      {'\a', 'a'}, {'\b', 'b'}, {'\f', 'f'},  {'\n', 'n'}, {'\r', 'r'},
      {'\t', 't'}, {'\v', 'v'}, {'\\', '\\'}, {'"', '"'},  {'\'', '\''},
  };
  for (const auto& e : kEscapes) {
    if (e.c != c) continue;
    if (letters.find(e.letter) == std::string_view::npos) return false;
    out += '\\';
    out += e.letter;
    return true;
  }
  return false;
}

std::string Quote(std::string_view s) { return QuoteWith(s, '"', false); }

std::string QuoteAscii(std::string_view s) { return QuoteWith(s, '"', true); }

// Copies runs of ordinary text whole and breaks them only at control characters; tabs stay as they
// are. Backslashes are not doubled, so the result is meant for reading and need not unquote to the
// input.
void AppendEscapedControls(std::string& out, std::string_view text) {
  auto control = [](char c) {
    return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7f';
  };
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!control(text[i])) continue;
    out.append(text.substr(plain, i - plain));
    if (!AppendEscape(out, static_cast<unsigned char>(text[i]), "abfnrv")) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(text[i]), 2);
    }
    // The next run starts after the escaped character; the final append writes whatever follows
    // the last one.
    plain = i + 1;
  }
  out.append(text.substr(plain));
}

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscapedControls(out, text);
  return out;
}

std::string QuoteRune(char32_t rune) {
  std::string out = "'";
  AppendQuotedRune(out, rune, '\'', false);
  return out + "'";
}

std::string QuoteRuneAscii(char32_t rune) {
  std::string out = "'";
  AppendQuotedRune(out, rune, '\'', true);
  return out + "'";
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string ToUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

namespace {

// Underscores may stand only between digits, or between a base prefix and a digit.
bool UnderscoreOk(std::string_view s) {
  // Holds the kind of the previous character: ^ at the start, 0 for a digit or base prefix, _ for
  // an underscore, ! for anything else. So 0x_1 and 1_000 pass, while _1, 1__0, 1_ and 1_.5 fail.
  char saw = '^';
  std::size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (AsciiLower(s[1]) == 'b' || AsciiLower(s[1]) == 'o' || AsciiLower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = AsciiLower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f')) {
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

// Reads text without a sign; stops at the first character that is not a digit
// of the radix (syntax) or the first digit that overflows `bits` (range); an
// empty reason when it succeeded.
std::string_view ReadUnsigned(std::string_view s, int radix, int bits, std::uint64_t& value) {
  value = 0;
  if (s.empty()) return kSyntax;
  const bool by_prefix = radix == 0;
  const std::string_view whole = s;
  if (by_prefix) {
    radix = 10;
    if (s[0] == '0') {
      // A prefix needs at least one character after it. The bare text 0x therefore falls to the
      // octal case, where x is no digit and gives a syntax error. A lone 0 leaves nothing to read
      // there and yields 0, and 010 yields 8.
      if (s.size() >= 3 && AsciiLower(s[1]) == 'b') {
        radix = 2;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && AsciiLower(s[1]) == 'o') {
        radix = 8;
        s.remove_prefix(2);
      } else if (s.size() >= 3 && AsciiLower(s[1]) == 'x') {
        radix = 16;
        s.remove_prefix(2);
      } else {
        radix = 8;
        s.remove_prefix(1);
      }
    }
  } else if (radix < 2 || radix > 36) {
    return kSyntax;
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t max_value = bits >= 64 ? kMax : (std::uint64_t{1} << bits) - 1;
  // The smallest value whose product with the radix no longer fits 64 bits. For radix 10 it is
  // 1844674407370955162; the value just below it can still be multiplied, but adding a digit above
  // 5 then wraps, which the `next < value` test catches.
  const std::uint64_t cutoff = kMax / static_cast<std::uint64_t>(radix) + 1;
  bool underscores = false;
  for (const char c : s) {
    int digit = 0;
    if (c == '_' && by_prefix) {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z') {
      digit = AsciiLower(c) - 'a' + 10;
    } else {
      return kSyntax;
    }
    if (digit >= radix) return kSyntax;
    if (value >= cutoff) return kRange;
    value *= static_cast<std::uint64_t>(radix);
    const std::uint64_t next = value + static_cast<std::uint64_t>(digit);
    if (next < value || next > max_value) return kRange;
    value = next;
  }
  // Checked only after all digits are read, on the text with its prefix, because an underscore may
  // directly follow the prefix. An overflow found earlier is reported first.
  if (underscores && !UnderscoreOk(whole)) return kSyntax;
  return {};
}

// Sizes outside 1 to 64 mean 64, which keeps the shifts by `bits` and `bits - 1` in range.
int BitSize(int bits) { return bits <= 0 || bits > 64 ? 64 : bits; }

base::Result<std::int64_t> ParseSigned(std::string_view func, std::string_view s, int radix,
                                       int bits) {
  bits = BitSize(bits);
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  const std::string_view error = ReadUnsigned(digits, radix, bits, magnitude);
  if (error == kSyntax) return Refuse(func, s, kSyntax);
  // The negative side reaches one further than the positive: with 8 bits the cutoff is 128, so
  // -128 passes while 128 is out of range.
  const std::uint64_t cutoff = std::uint64_t{1} << (bits - 1);
  if (error == kRange || (!negative && magnitude >= cutoff) || (negative && magnitude > cutoff)) {
    return Refuse(func, s, kRange);
  }
  // Negating as unsigned is defined even for the smallest value, whose magnitude has no positive
  // signed counterpart.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

}  // namespace

base::Result<std::int64_t> ParseInt(std::string_view s, int radix, int bits) {
  return ParseSigned("strconv.ParseInt", s, radix, bits);
}

base::Result<std::int64_t> Atoi(std::string_view s) {
  return ParseSigned("strconv.Atoi", s, 10, 64);
}

// Takes no sign: a leading + or - is not a digit and gives a syntax error.
base::Result<std::uint64_t> ParseUint(std::string_view s, int radix, int bits) {
  std::uint64_t value = 0;
  if (const auto error = ReadUnsigned(s, radix, BitSize(bits), value); !error.empty()) {
    return Refuse("strconv.ParseUint", s, error);
  }
  return value;
}

// Strips what std::from_chars does not take, namely underscores, a leading plus and the 0x prefix,
// then requires it to consume all the rest. The sign is put back at the end, so -0 keeps its sign.
// Errors quote the original text, not the stripped one.
base::Result<double> ParseFloat(std::string_view s) {
  std::string_view body = s;
  std::string digits;  // s without the underscores that may separate its digits
  if (s.find('_') != std::string_view::npos) {
    if (!UnderscoreOk(s)) return Refuse("strconv.ParseFloat", s, kSyntax);
    std::ranges::remove_copy(s, std::back_inserter(digits), '_');
    body = digits;
  }
  const bool negative = body.starts_with('-');
  if (negative || body.starts_with('+')) body.remove_prefix(1);
  auto format = std::chars_format::general;
  if (body.size() > 2 && body[0] == '0' && AsciiLower(body[1]) == 'x') {
    // A hexadecimal mantissa needs at least one digit and a 'p' exponent.
    body.remove_prefix(2);
    const std::size_t p = body.find_first_of("pP");
    const std::string_view mantissa = body.substr(0, p);
    if (p == std::string_view::npos ||
        mantissa.find_first_of(kHexDigits) == std::string_view::npos ||
        mantissa.find_first_not_of(kHexMantissa) != std::string_view::npos) {
      return Refuse("strconv.ParseFloat", s, kSyntax);
    }
    format = std::chars_format::hex;
  } else if (body.empty() || body[0] == '+' || body[0] == '-') {
    return Refuse("strconv.ParseFloat", s, kSyntax);
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, format);
  if (end != body.data() + body.size() ||
      (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    return Refuse("strconv.ParseFloat", s, kSyntax);
  }
  if (ec == std::errc::result_out_of_range) {
    // strtod tells overflow (infinity) from underflow, which rounds to zero.
    const std::string text = (format == std::chars_format::hex ? "0x" : "") + std::string(body);
    const double rounded = std::strtod(text.c_str(), nullptr);
    if (std::isinf(rounded)) return Refuse("strconv.ParseFloat", s, kRange);
    value = rounded;
  }
  return negative ? -value : value;
}

base::Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False")
    return false;
  return Refuse("strconv.ParseBool", s, kSyntax);
}

namespace {

template <std::floating_point F>
DecimalDigits ShortestDigitsOf(F v) {
  DecimalDigits d;
  d.negative = std::signbit(v);
  // Zero keeps the default digits; the formatters recognise it by the digit string 0.
  if (v == 0) return d;
  // Scientific form gives the shortest round-trip digits: "d.ddde+XX".
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = text.find('e');
  d.digits.clear();
  for (char c : text.substr(0, e)) {
    if (c != '.') d.digits += c;
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  int exponent = 0;
  std::string_view exp_text = text.substr(e + 1);
  // from_chars reads a minus but not a plus.
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  d.point = exponent + 1;
  return d;
}

}  // namespace

DecimalDigits ShortestDigits(double v) { return ShortestDigitsOf(v); }
// Kept apart from the double form because the shortest digits depend on the type: 0.1f gives the
// single digit 1, but widened to double it would need many more.
DecimalDigits ShortestDigits(float v) { return ShortestDigitsOf(v); }

DecimalDigits IntegerDigits(bool negative, std::uint64_t magnitude) {
  DecimalDigits d;
  d.negative = negative;
  // Zero must leave early, or the loop below would strip its only digit.
  if (magnitude == 0) return d;
  d.digits = std::to_string(magnitude);
  // Set before the trailing zeros go, so 1200 becomes digits 12 with point 4 and keeps its size.
  d.point = static_cast<int>(d.digits.size());
  while (d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Places the point by position: digits 12 with point 4 give 1200, 12345 with point 4 give 1234.5,
// and 5 with point -2 gives 0.005.
std::string FormatPlain(const DecimalDigits& d) {
  std::string out = d.negative ? "-" : "";
  const int n = static_cast<int>(d.digits.size());
  const bool zero = d.digits == "0";
  if (zero || d.point <= 0) {
    out += '0';
  } else {
    for (int i = 0; i < d.point; ++i) out += i < n ? d.digits[static_cast<std::size_t>(i)] : '0';
  }
  if (!zero && n > d.point) {
    out += '.';
    for (int i = d.point; i < 0; ++i) out += '0';
    out.append(d.digits, static_cast<std::size_t>(std::max(d.point, 0)));
  }
  return out;
}

// Puts the point after the first digit, so the exponent is one less than `point`; it has at least
// two digits, as in 1.2345e+03.
std::string FormatExponent(const DecimalDigits& d) {
  std::string out = d.negative ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  const int exponent = d.digits == "0" ? 0 : d.point - 1;
  out += exponent < 0 ? "e-" : "e+";
  const std::string exp_digits = std::to_string(std::abs(exponent));
  if (exp_digits.size() < 2) out += '0';
  out += exp_digits;
  return out;
}

// Uses the exponent form below 0.0001 and from a million up: 100000 stays plain, while 1000000
// becomes 1e+06.
std::string FormatDefault(const DecimalDigits& d) {
  const int exponent = d.digits == "0" ? 0 : d.point - 1;
  return exponent < -4 || exponent > 5 ? FormatExponent(d) : FormatPlain(d);
}

std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return FormatDefault(ShortestDigits(v));
}

namespace {

// The binary forms, from the mantissa and exponent of v = mantissa x 2^exponent.
std::string FormatBinary(double v, char format, int precision) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  constexpr int kMantissaBits = 52;
  constexpr std::uint64_t kHidden = std::uint64_t{1} << kMantissaBits;
  std::uint64_t mantissa = bits & (kHidden - 1);
  const int biased = static_cast<int>(bits >> kMantissaBits) & 0x7FF;
  // Subnormals have the exponent of the smallest normal number and no hidden bit.
  int exponent = (biased == 0 ? 1 : biased) - 1023 - kMantissaBits;
  if (biased != 0) mantissa |= kHidden;
  std::string out = std::signbit(v) ? "-" : "";
  if (format == 'b') {
    // The mantissa is printed as a whole decimal number, unnormalised: 1.0 gives
    // 4503599627370496p-52. A negative exponent brings its own sign.
    return out + std::to_string(mantissa) + (exponent >= 0 ? "p+" : "p") + std::to_string(exponent);
  }
  if (mantissa == 0) {
    exponent = 0;
  } else {
    // Normalise to a leading 1 followed by 52 bits (13 hex digits).
    const int shift = std::countl_zero(mantissa) - (63 - kMantissaBits);
    mantissa <<= shift;
    exponent += kMantissaBits - shift;
  }
  if (precision >= 0 && precision < 13) {
    // Rounds to `precision` hex digits, a tie going to the even neighbour. For 1.5 at precision 0
    // the rest is exactly half and the kept 1 is odd, so it becomes 2; the carry is then shifted
    // out and the exponent raised, giving 0x1p+01.
    const int dropped = (13 - precision) * 4;
    const std::uint64_t rest = mantissa & ((std::uint64_t{1} << dropped) - 1);
    const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
    mantissa >>= dropped;
    if (rest > half || (rest == half && (mantissa & 1) != 0)) ++mantissa;
    mantissa <<= dropped;
    if (mantissa >> (kMantissaBits + 1) != 0) {
      mantissa >>= 1;
      ++exponent;
    }
  }
  const char* digits = format == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  out += '0';
  out += format;
  out += static_cast<char>('0' + (mantissa >> kMantissaBits));
  std::string fraction;
  for (int shift = kMantissaBits - 4; shift >= 0; shift -= 4)
    fraction += digits[(mantissa >> shift) & 0xF];
  if (precision < 0) {
    // When all digits are zero the search returns npos, and adding 1 wraps to 0, so the whole
    // fraction is erased and no point is printed.
    fraction.erase(fraction.find_last_not_of('0') + 1);
  } else {
    fraction.resize(static_cast<std::size_t>(precision), '0');
  }
  if (!fraction.empty()) out += '.' + fraction;
  out += format == 'X' ? 'P' : 'p';
  out += exponent < 0 ? '-' : '+';
  const std::string exp_digits = std::to_string(std::abs(exponent));
  if (exp_digits.size() < 2) out += '0';
  return out + exp_digits;
}

}  // namespace

std::string FormatFloat(double v, char format, int precision) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  const char lower = AsciiLower(format);
  if (lower == 'x' || lower == 'b') return FormatBinary(v, format, precision);
  std::string out;
  // A negative precision asks for the fewest digits that read back as the same value; otherwise
  // to_chars rounds to the given precision. Formats other than e and f take the general form in
  // both cases.
  if (precision < 0) {
    const DecimalDigits d = ShortestDigits(v);
    out = lower == 'e' ? FormatExponent(d) : lower == 'f' ? FormatPlain(d) : FormatDefault(d);
  } else {
    const auto chars = lower == 'e'   ? std::chars_format::scientific
                       : lower == 'f' ? std::chars_format::fixed
                                      : std::chars_format::general;
    // Room for the 309 integer digits of the largest double, the point, the
    // requested digits and an exponent.
    out.resize(static_cast<std::size_t>(precision) + 330);
    const auto res = std::to_chars(out.data(), out.data() + out.size(), v, chars, precision);
    out.resize(static_cast<std::size_t>(res.ptr - out.data()));
  }
  // The digits are produced in lower case, so an upper-case format only needs the exponent letter
  // raised, as in 1E+06.
  return format == lower ? out : ToUpperAscii(out);
}

}  // namespace base
