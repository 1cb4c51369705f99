#include "base/strconv.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace base {
namespace {

// Characters outside letters, marks, numbers, punctuation and symbols (plus
// the ASCII blank) that quoting must escape; unassigned code points are
// treated as printable.
bool IsPrint(char32_t r) {
  if (r < 0x20 || (r >= 0x7F && r <= 0xA0)) return false;
  static constexpr struct {
    char32_t lo, hi;
  } kNotPrint[] = {
      {0x00AD, 0x00AD}, {0x061C, 0x061C}, {0x1680, 0x1680}, {0x180E, 0x180E},    {0x2000, 0x200F},
      {0x2028, 0x202F}, {0x205F, 0x206F}, {0x3000, 0x3000}, {0xD800, 0xDFFF},    {0xE000, 0xF8FF},
      {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xFFFE, 0xFFFF}, {0xF0000, 0x10FFFF},
  };
  for (const auto& range : kNotPrint) {
    if (r >= range.lo && r <= range.hi) return false;
  }
  return true;
}

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, std::uint32_t v, int width) {
  for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

std::unexpected<base::Error> NumError(std::string_view func, std::string_view s,
                                      std::string_view what) {
  return base::Fail(base::ErrorKind::kInvalidArgument,
                    std::string(func) + ": parsing " + Quote(s) + ": " + std::string(what));
}

}  // namespace

Rune DecodeRune(std::string_view s, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  const std::size_t left = s.size() - pos;
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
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

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s, i);
    if (r.value == kRuneError && r.size == 1) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[i]), 2);
    } else if (r.value == '"' || r.value == '\\') {
      out += '\\';
      out += static_cast<char>(r.value);
    } else if (IsPrint(r.value)) {
      out.append(s.substr(i, r.size));
    } else {
      switch (r.value) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (r.value < 0x20 || r.value == 0x7F) {
            out += "\\x";
            AppendHex(out, r.value, 2);
          } else if (r.value < 0x10000) {
            out += "\\u";
            AppendHex(out, r.value, 4);
          } else {
            out += "\\U";
            AppendHex(out, r.value, 8);
          }
      }
    }
    i += r.size;
  }
  out += '"';
  return out;
}

namespace {

// Reads a run of decimal digits into value, stopping at the first character
// that is not a digit (syntax) or the first digit that overflows 64 bits.
std::string_view Digits(std::string_view s, std::uint64_t& value) {
  if (s.empty()) return "invalid syntax";
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return "invalid syntax";
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return "value out of range";
    value = value * 10 + digit;
  }
  return {};
}

}  // namespace

base::Result<std::int64_t> ParseInt(std::string_view s, std::string_view func) {
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  std::uint64_t magnitude = 0;
  if (const auto error = Digits(digits, magnitude); !error.empty()) return NumError(func, s, error);
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (magnitude > kMax + (negative ? 1 : 0)) return NumError(func, s, "value out of range");
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

base::Result<std::uint64_t> ParseUint(std::string_view s) {
  std::uint64_t value = 0;
  if (const auto error = Digits(s, value); !error.empty())
    return NumError("strconv.ParseUint", s, error);
  return value;
}

base::Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False")
    return false;
  return NumError("strconv.ParseBool", s, "invalid syntax");
}

DecimalDigits ShortestDigits(double v) {
  DecimalDigits d;
  d.negative = std::signbit(v);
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
  if (exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  d.point = exponent + 1;
  return d;
}

DecimalDigits IntegerDigits(bool negative, std::uint64_t magnitude) {
  DecimalDigits d;
  d.negative = negative;
  if (magnitude == 0) return d;
  d.digits = std::to_string(magnitude);
  d.point = static_cast<int>(d.digits.size());
  while (d.digits.back() == '0') d.digits.pop_back();
  return d;
}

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

std::string FormatDefault(const DecimalDigits& d) {
  const int exponent = d.digits == "0" ? 0 : d.point - 1;
  return exponent < -4 || exponent > 5 ? FormatExponent(d) : FormatPlain(d);
}

std::string FormatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  return FormatDefault(ShortestDigits(v));
}

}  // namespace base
