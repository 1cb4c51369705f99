#include "pkg/vemo/template_printf.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "base/strconv.h"
#include "base/unicode.h"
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
  bool plus_v = false;  // %+v: a record's fields are named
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
      // A null inside a list or map is <nil> whatever the verb, unpadded.
      if (nested) {
        out_ += "<nil>";
        return;
      }
      if (verb == 'v') return Pad(out_, "<nil>", f);
      return BadVerb(v, verb, f);
    }
    // %w wraps errors only: any value, a list or map too, is one bad verb.
    if (verb == 'w' && !nested) return BadVerb(v, verb, f);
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
    if (template_internal::IsRecord(v)) return Record(v, verb, f, nested);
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
  // A record: its fields in order, each under the verb, named under %+v; a
  // time as its text under the text verbs; a reference to nothing as the
  // address 0.
  void Record(const V& v, char32_t verb, const Spec& f, bool nested) {
    const std::string* text = template_internal::OwnText(v);
    if (text != nullptr && std::u32string_view(U"vsqxX").find(verb) != std::u32string_view::npos)
      return String(V(*text), verb, f);
    if (template_internal::IsNilPointer(v)) {
      if (std::u32string_view(U"bodxX").find(verb) != std::u32string_view::npos)
        return Integer(V(std::uint64_t{0}), verb, f);
      if (verb == 'p') {
        // "0x0", and "0" under #.
        Spec address = f;
        address.sharp = !f.sharp;
        return Digits(false, 0, 16, 'x', address);
      }
      if (verb == 'v') return Pad(out_, "<nil>", f);
      return BadVerb(v, verb, f);
    }
    if (text != nullptr) {
      // Under the other verbs a time is its text as it stands.
      out_ += *text;
      return;
    }
    const bool pointer = v[kTypeKey].get_ref<const std::string&>().starts_with('*');
    // Only a reference has an address.
    if (verb == 'p' && !nested && !pointer) return BadVerb(v, verb, f);
    out_ += pointer ? "&{" : "{";
    bool first = true;
    for (const std::string& key : template_internal::SortedKeys(v)) {
      if (!first) out_ += ' ';
      first = false;
      if (f.plus_v) {
        out_ += key;
        out_ += ':';
      }
      Print(v[key], verb, f, true);
    }
    out_ += '}';
  }

  void Integer(const V& v, char32_t verb, const Spec& f) {
    // A signed value's bits: %c, %q and %U take -1 as 2^64-1.
    const std::uint64_t bits = v.is_number_unsigned()
                                   ? v.get<std::uint64_t>()
                                   : static_cast<std::uint64_t>(v.get<std::int64_t>());
    const bool negative = !v.is_number_unsigned() && v.get<std::int64_t>() < 0;
    const std::uint64_t u = negative ? 0 - bits : bits;
    switch (verb) {
      case 'v':
      case 'd':
        return Digits(negative, u, 10, verb, f);
      case 'b':
        return Digits(negative, u, 2, verb, f);
      case 'o':
      case 'O':
        return Digits(negative, u, 8, verb, f);
      case 'x':
      case 'X':
        return Digits(negative, u, 16, verb, f);
      case 'c':
      case 'q': {
        const char32_t r = bits > 0x10FFFF ? base::kRuneError : static_cast<char32_t>(bits);
        std::string text;
        if (verb == 'c') {
          base::AppendRune(text, r > 0xD7FF && r < 0xE000 ? base::kRuneError : r);
        } else {
          text = f.plus ? base::QuoteRuneAscii(r) : base::QuoteRune(r);
        }
        return Pad(out_, text, f);
      }
      case 'U':
        return Unicode(bits, f);
      default:
        return BadVerb(v, verb, f);
    }
  }

  // "U+0041": at least four hex digits, or the precision's; with # the
  // character follows when it is printable.
  void Unicode(std::uint64_t u, const Spec& f) {
    std::string hex;
    for (std::uint64_t rest = u; hex.empty() || rest != 0; rest /= 16) {
      hex += "0123456789ABCDEF"[rest % 16];
    }
    const std::size_t min_digits = f.has_prec && f.prec > 4 ? static_cast<std::size_t>(f.prec) : 4;
    if (hex.size() < min_digits) hex.append(min_digits - hex.size(), '0');
    std::reverse(hex.begin(), hex.end());
    std::string text = "U+" + hex;
    if (f.sharp && u <= 0x10FFFF && base::IsPrint(static_cast<char32_t>(u))) {
      text += " '";
      base::AppendRune(text, static_cast<char32_t>(u));
      text += "'";
    }
    PadSpaces(out_, text, f);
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
    if (verb == 'O') num += "o0";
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

  void Float(const V& v, char32_t verb, const Spec& f) {
    char format = 0;
    int prec = -1;
    switch (verb) {
      case 'v':
        format = 'g';
        break;
      case 'b':
      case 'g':
      case 'G':
      case 'x':
      case 'X':
        format = static_cast<char>(verb);
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
        format = verb == 'F' ? 'f' : static_cast<char>(verb);
        prec = 6;
        break;
      default:
        return BadVerb(v, verb, f);
    }
    if (f.has_prec) prec = f.prec;
    // The number's text with its sign first ("+1.5", "-0x1p+00", "+Inf").
    std::string num = base::FormatFloat(v.get<double>(), format, prec);
    if (num[0] != '-' && num[0] != '+') num.insert(0, 1, '+');
    if (f.space && num[0] == '+' && !f.plus) num[0] = ' ';
    if (num[1] == 'I' || num[1] == 'N') {
      // Not numbers: no zero padding, and no sign before NaN unless asked for.
      if (num[1] == 'N' && !f.space && !f.plus) num.erase(0, 1);
      return PadSpaces(out_, num, f);
    }
    if (f.sharp && format != 'b') KeepPoint(num, format, prec);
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

  // The # flag on a signed number's text: a decimal point always, and for g,
  // G and x zeros after the digits up to the precision (6 when none is
  // given), counted as the formatter counts them: every character from the
  // first that is not 0, the "x" of "0x" too.
  static void KeepPoint(std::string& num, char format, int prec) {
    int digits = format == 'g' || format == 'G' || format == 'x' ? (prec < 0 ? 6 : prec) : 0;
    const bool hex = format == 'x' || format == 'X';
    const std::size_t tail = std::min(num.find_first_of(hex ? "pP" : "eE", 1), num.size());
    bool point = false;
    bool nonzero = false;
    for (std::size_t i = 1; i < tail; ++i) {
      if (num[i] == '.') {
        point = true;
        continue;
      }
      nonzero = nonzero || num[i] != '0';
      if (nonzero) --digits;
    }
    std::string exponent = num.substr(tail);
    num.resize(tail);
    if (!point) {
      // A lone 0 counts as one digit.
      if (num.size() == 2 && num[1] == '0') --digits;
      num += '.';
    }
    if (digits > 0) num.append(static_cast<std::size_t>(digits), '0');
    num += exponent;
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
        return Pad(out_, f.plus ? base::QuoteAscii(s) : base::Quote(s), f);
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
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > kMaxNumber) return false;
    n = static_cast<int>(v.get<std::uint64_t>());
    return true;
  }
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
      // %+v names a record's fields; %#v prints as %v.
      f.plus_v = f.plus;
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
