#include "pkg/vemo/template_printf.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "base/strconv.h"
#include "pkg/vemo/template_data.h"

namespace pkg::vemo {
namespace {

using V = TemplateValue;

// One verb's flags, width and precision.
struct Spec {
  bool minus = false;
  bool plus = false;
  bool sharp = false;
  bool zero = false;
  bool space = false;
  bool has_width = false;
  bool has_prec = false;
  int width = 0;
  int prec = 0;
};

// Widths and precisions beyond this are refused, as the formatter does.
constexpr int kMaxNumber = 1000000;

std::size_t RuneCount(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += base::DecodeRune(s, i).size) ++n;
  return n;
}

// The first n code points of s.
std::string_view Runes(std::string_view s, int n) {
  std::size_t i = 0;
  for (int k = 0; k < n && i < s.size(); ++k) i += base::DecodeRune(s, i).size;
  return s.substr(0, i);
}

void Pad(std::string& out, std::string_view text, const Spec& f) {
  const std::size_t runes = RuneCount(text);
  if (!f.has_width || static_cast<std::size_t>(f.width) <= runes) {
    out += text;
    return;
  }
  const std::size_t fill = static_cast<std::size_t>(f.width) - runes;
  if (f.minus) {
    out += text;
    out.append(fill, ' ');
  } else {
    out.append(fill, f.zero ? '0' : ' ');
    out += text;
  }
}

void PadSpaces(std::string& out, std::string_view text, Spec f) {
  f.zero = false;
  Pad(out, text, f);
}

class Printer {
 public:
  explicit Printer(std::string& out) : out_(out) {}

  void Print(const V& v, char32_t verb, const Spec& f, bool nested) {
    if (v.is_null()) {
      // A null inside a list or map prints as <nil> whatever the verb.
      if (verb == 'v' || nested) return PadSpaces(out_, "<nil>", f);
      return BadVerb(v, verb, f);
    }
    if (v.is_boolean()) {
      if (verb == 't' || verb == 'v') return Pad(out_, v.get<bool>() ? "true" : "false", f);
      return BadVerb(v, verb, f);
    }
    if (v.is_number_integer() || v.is_number_unsigned()) return Integer(v, verb, f);
    if (v.is_number_float()) return Float(v, verb, f);
    if (v.is_string()) return String(v, verb, f);
    if (v.is_array()) {
      out_ += '[';
      for (std::size_t i = 0; i < v.size(); ++i) {
        if (i > 0) out_ += ' ';
        Print(v[i], verb, f, true);
      }
      out_ += ']';
      return;
    }
    if (template_internal::IsRecord(v)) {
      // A time prints as its text; a reference to nothing as the address 0.
      const std::string* text = template_internal::OwnText(v);
      if (text != nullptr && std::u32string_view(U"vsqxX").find(verb) != std::u32string_view::npos)
        return String(V(*text), verb, f);
      if (template_internal::IsNilPointer(v)) {
        if (std::u32string_view(U"bodxX").find(verb) != std::u32string_view::npos)
          return Integer(V(std::uint64_t{0}), verb, f);
        if (verb == 'v') return PadSpaces(out_, "<nil>", f);
        return BadVerb(v, verb, f);
      }
      out_ += FormatValue(v);
      return;
    }
    const std::vector<std::string> keys = template_internal::SortedKeys(v);
    out_ += "map[";
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i > 0) out_ += ' ';
      Print(V(keys[i]), verb, f, true);
      out_ += ':';
      Print(v[keys[i]], verb, f, true);
    }
    out_ += ']';
  }

  // "%!d(string=x)": the verb, the value's type and its %v form.
  void BadVerb(const V& v, char32_t verb, const Spec& f) {
    out_ += "%!";
    base::AppendRune(out_, verb);
    out_ += '(';
    if (v.is_null()) {
      out_ += "<nil>";
    } else {
      out_ += TypeName(v);
      out_ += '=';
      Print(v, 'v', f, false);
    }
    out_ += ')';
  }

 private:
  void Integer(const V& v, char32_t verb, const Spec& f) {
    const bool negative =
        v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0;
    const std::uint64_t u = v.is_number_unsigned() ? v.get<std::uint64_t>()
                            : negative ? 0 - static_cast<std::uint64_t>(v.get<std::int64_t>())
                                       : static_cast<std::uint64_t>(v.get<std::int64_t>());
    switch (verb) {
      case 'v':
      case 'd':
        return Digits(negative, u, 10, verb, f);
      case 'b':
        return Digits(negative, u, 2, verb, f);
      case 'o':
        return Digits(negative, u, 8, verb, f);
      case 'x':
      case 'X':
        return Digits(negative, u, 16, verb, f);
      case 'c':
      case 'q': {
        const char32_t r = negative || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)
                               ? base::kRuneError
                               : static_cast<char32_t>(u);
        std::string text;
        if (verb == 'c') {
          base::AppendRune(text, r);
        } else {
          text = base::QuoteRune(r);
        }
        return PadSpaces(out_, text, f);
      }
      case 'U': {
        std::string hex;
        std::uint64_t rest = u;
        do {
          hex.insert(hex.begin(), "0123456789ABCDEF"[rest % 16]);
          rest /= 16;
        } while (rest != 0);
        const std::size_t min_digits = f.has_prec ? static_cast<std::size_t>(f.prec) : 4;
        if (hex.size() < min_digits) hex.insert(0, min_digits - hex.size(), '0');
        std::string text = (negative ? "-U+" : "U+") + hex;
        if (f.sharp && !negative && u <= 0x10FFFF) {
          text += " '";
          base::AppendRune(text, static_cast<char32_t>(u));
          text += "'";
        }
        return PadSpaces(out_, text, f);
      }
      default:
        return BadVerb(v, verb, f);
    }
  }

  void Digits(bool negative, std::uint64_t u, unsigned radix, char32_t verb, const Spec& f) {
    const char* digits = verb == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    int prec = 0;
    if (f.has_prec) {
      prec = f.prec;
      // Precision 0 prints nothing for 0, but pads.
      if (prec == 0 && u == 0) return PadSpaces(out_, "", f);
    } else if (f.zero && f.has_width) {
      prec = f.width;
      if (negative || f.plus || f.space) --prec;
    }
    std::string num;
    do {
      num += digits[u % radix];
      u /= radix;
    } while (u != 0);
    if (static_cast<int>(num.size()) < prec) num.append(prec - num.size(), '0');
    if (f.sharp) {
      if (radix == 2) num += "b0";
      if (radix == 8 && num.back() != '0') num += '0';
      if (radix == 16) num += verb == 'X' ? "X0" : "x0";
    }
    if (negative) {
      num += '-';
    } else if (f.plus) {
      num += '+';
    } else if (f.space) {
      num += ' ';
    }
    std::reverse(num.begin(), num.end());
    PadSpaces(out_, num, f);
  }

  // The float's text with its sign first ("+1.5", "-0x1p+00", "+Inf").
  static std::string FloatText(double d, char32_t verb, int prec, bool sharp) {
    if (std::isnan(d)) return "+NaN";
    if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
    std::string text;
    if (verb == 'b') {
      int exponent = 0;
      const double mantissa = std::frexp(std::fabs(d), &exponent);
      std::uint64_t bits = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
      exponent -= 53;
      if (d == 0) exponent = -1074;
      text = std::to_string(bits) + "p" + (exponent >= 0 ? "+" : "") + std::to_string(exponent);
    } else if ((verb == 'g' || verb == 'G') && prec < 0 && !sharp) {
      text = base::FormatFloat(std::fabs(d));
      if (verb == 'G') text = base::ToUpperAscii(text);
    } else {
      std::string format = sharp ? "%#" : "%";
      if (prec >= 0) format += ".*";
      format += static_cast<char>(verb == 'x' ? 'a' : verb == 'X' ? 'A' : verb == 'F' ? 'f' : verb);
      char buf[512];
      // The format is made above from a fixed set of flags and one float verb.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      const int n = prec >= 0 ? std::snprintf(buf, sizeof buf, format.c_str(), prec, std::fabs(d))
                              : std::snprintf(buf, sizeof buf, format.c_str(), std::fabs(d));
#pragma GCC diagnostic pop
      text.assign(buf,
                  static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
      if (verb == 'x' || verb == 'X') {
        // The formatter writes at least two exponent digits: 0x1p+00.
        const std::size_t p = text.find_first_of("pP");
        if (p != std::string::npos && text.size() - p == 3) text.insert(p + 2, "0");
      }
    }
    return (std::signbit(d) ? "-" : "+") + text;
  }

  void Float(const V& v, char32_t verb, const Spec& f) {
    int prec = -1;
    switch (verb) {
      case 'v':
        verb = 'g';
        break;
      case 'b':
      case 'g':
      case 'G':
      case 'x':
      case 'X':
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
        prec = 6;
        break;
      default:
        return BadVerb(v, verb, f);
    }
    if (f.has_prec) prec = f.prec;
    std::string num = FloatText(v.get<double>(), verb, prec, f.sharp && verb != 'b');
    if (f.space && num[0] == '+' && !f.plus) num[0] = ' ';
    if (num[1] == 'I' || num[1] == 'N') {
      // Not numbers: no zero padding, and no sign before NaN unless asked for.
      if (num[1] == 'N' && !f.space && !f.plus) num.erase(0, 1);
      return PadSpaces(out_, num, f);
    }
    if (f.plus || num[0] != '+') {
      // Zero padding goes between the sign and the digits.
      if (f.zero && f.has_width && static_cast<std::size_t>(f.width) > num.size()) {
        out_ += num[0];
        out_.append(f.width - num.size(), '0');
        out_.append(num, 1);
        return;
      }
      return Pad(out_, num, f);
    }
    Pad(out_, std::string_view(num).substr(1), f);
  }

  void String(const V& v, char32_t verb, const Spec& f) {
    std::string_view s = v.get_ref<const std::string&>();
    switch (verb) {
      case 'v':
      case 's':
        return Pad(out_, f.has_prec ? Runes(s, f.prec) : s, f);
      case 'q': {
        if (f.has_prec) s = Runes(s, f.prec);
        if (f.sharp && CanBackquote(s)) return Pad(out_, "`" + std::string(s) + "`", f);
        return Pad(out_, base::Quote(s), f);
      }
      case 'x':
      case 'X': {
        if (f.has_prec && static_cast<std::size_t>(f.prec) < s.size()) s = s.substr(0, f.prec);
        const char* digits = verb == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        const char* prefix = verb == 'X' ? "0X" : "0x";
        std::string text;
        for (std::size_t i = 0; i < s.size(); ++i) {
          if (f.space && i > 0) text += ' ';
          if (f.sharp && (f.space || i == 0)) text += prefix;
          const auto b = static_cast<unsigned char>(s[i]);
          text += digits[b >> 4];
          text += digits[b & 0xF];
        }
        return Pad(out_, text, f);
      }
      default:
        return BadVerb(v, verb, f);
    }
  }

  static bool CanBackquote(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
      const base::Rune r = base::DecodeRune(s, i);
      if (r.value == base::kRuneError && r.size == 1) return false;
      if (r.value == '`' || r.value == 0xFEFF || r.value == 0x7F ||
          (r.value < ' ' && r.value != '\t')) {
        return false;
      }
      i += r.size;
    }
    return true;
  }

  std::string& out_;
};

// A decimal number of the format at i; false when there is none, or when it
// is too large, which leaves the rest of the format without a verb.
bool ParseNumber(std::string_view format, std::size_t& i, int& n) {
  const std::size_t start = i;
  n = 0;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
    if (n > kMaxNumber) {
      i = format.size();
      return false;
    }
    n = n * 10 + (format[i++] - '0');
  }
  return i > start;
}

// A width or precision taken from the arguments: an integer, else false.
bool IntegerArgument(const std::vector<V>& args, std::size_t& next, int& n) {
  if (next >= args.size()) return false;
  const V& v = args[next++];
  if (!v.is_number_integer()) return false;
  const auto i = v.get<std::int64_t>();
  if (i < -kMaxNumber || i > kMaxNumber) return false;
  n = static_cast<int>(i);
  return true;
}

}  // namespace

std::string Sprintf(std::string_view format, const std::vector<V>& args) {
  std::string out;
  Printer printer(out);
  std::size_t next = 0;
  const std::size_t end = format.size();
  for (std::size_t i = 0; i < end;) {
    const std::size_t literal = i;
    while (i < end && format[i] != '%') ++i;
    out.append(format.substr(literal, i - literal));
    if (i >= end) break;
    ++i;
    Spec f;
    for (; i < end; ++i) {
      const char c = format[i];
      if (c == '#') {
        f.sharp = true;
      } else if (c == '0') {
        f.zero = !f.minus;
      } else if (c == '+') {
        f.plus = true;
      } else if (c == '-') {
        f.minus = true;
        f.zero = false;
      } else if (c == ' ') {
        f.space = true;
      } else {
        break;
      }
    }
    if (i < end && format[i] == '*') {
      ++i;
      f.has_width = IntegerArgument(args, next, f.width);
      if (!f.has_width) {
        f.width = 0;
        out += "%!(BADWIDTH)";
      }
      if (f.width < 0) {
        f.width = -f.width;
        f.minus = true;
        f.zero = false;
      }
    } else {
      f.has_width = ParseNumber(format, i, f.width);
    }
    if (i + 1 < end && format[i] == '.') {
      ++i;
      if (i < end && format[i] == '*') {
        ++i;
        f.has_prec = IntegerArgument(args, next, f.prec);
        if (f.has_prec && f.prec < 0) {
          f.prec = 0;
          f.has_prec = false;
        }
        if (!f.has_prec) {
          f.prec = 0;
          out += "%!(BADPREC)";
        }
      } else {
        ParseNumber(format, i, f.prec);
        f.has_prec = true;
      }
    }
    if (i >= end) {
      out += "%!(NOVERB)";
      break;
    }
    const base::Rune verb = base::DecodeRune(format, i);
    i += verb.size;
    if (verb.value == '%') {
      out += '%';
      continue;
    }
    if (next >= args.size()) {
      out += "%!";
      base::AppendRune(out, verb.value);
      out += "(MISSING)";
      continue;
    }
    if (verb.value == 'v') {
      // %+v and %#v name fields and write Go syntax; plain values print as with %v.
      f.plus = false;
      f.sharp = false;
    }
    printer.Print(args[next++], verb.value, f, false);
  }
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (std::size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      if (args[k].is_null()) {
        out += "<nil>";
      } else {
        out += TypeName(args[k]);
        out += '=';
        printer.Print(args[k], 'v', Spec{}, false);
      }
    }
    out += ')';
  }
  return out;
}

}  // namespace pkg::vemo
