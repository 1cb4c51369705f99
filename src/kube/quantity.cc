/*
 * Reads, rounds, compares and writes quantities held as whole billionths in a 128-bit integer.
 * Parse splits a text into sign, digits and suffix, InterpretSuffix turns the suffix into a power
 * of ten or two, and Billionths combines digits and power with overflow checks. Signs are applied
 * after that, so its rounding up becomes rounding away from zero. String goes the other way and
 * chooses a suffix from the value and the remembered format.
 */
#include "kube/quantity.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>

namespace kube {
namespace {

using Int = QuantityInt;

constexpr Int kNano = 1'000'000'000;
constexpr Int kMax = std::numeric_limits<Int>::max();

const char kErrFormatWrong[] =
    "quantities must match the regular expression "
    "'^([+-]?[0-9.]+)([eEinumkKMGTP]*[-+]?[0-9]*)$'";
const char kErrNumeric[] = "unable to parse numeric part of quantity";
const char kErrSuffix[] = "unable to parse quantity's suffix";

base::Error Refused(const char* text) { return base::Error(base::ErrorKind::kParse, text); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A suffix read: value = number x base^exponent.
struct Suffix {
  int base = 10;
  int exponent = 0;
  QuantityFormat format = QuantityFormat::DecimalSI;
};

// Read in both directions: InterpretSuffix looks up the text, DecimalText the exponent. The empty
// entry makes a bare number DecimalSI.
constexpr std::array<std::pair<std::string_view, int>, 10> kDecimal = {{
    {"n", -9},
    {"u", -6},
    {"m", -3},
    {"", 0},
    {"k", 3},
    {"M", 6},
    {"G", 9},
    {"T", 12},
    {"P", 15},
    {"E", 18},
}};
// The index times ten is the power of two, so "Mi" at 2 means 2^20. The empty entry keeps that
// rule and gives String a suffix for plain units.
constexpr std::array<std::string_view, 7> kBinary = {"", "Ki", "Mi", "Gi", "Ti", "Pi", "Ei"};

bool InterpretSuffix(std::string_view s, Suffix& out) {
  for (const auto& [text, exponent] : kDecimal) {
    if (s == text) {
      out = {10, exponent, QuantityFormat::DecimalSI};
      return true;
    }
  }
  for (size_t i = 1; i < kBinary.size(); ++i) {
    if (s == kBinary[i]) {
      out = {2, static_cast<int>(i) * 10, QuantityFormat::BinarySI};
      return true;
    }
  }
  // The tables were tried first, so a lone "E" has already been taken as 10^18 and "Ei" as 2^60;
  // what is left here needs something after the letter, as in "e3" or "E-6".
  if (s.size() >= 2 && (s[0] == 'e' || s[0] == 'E')) {
    std::string_view digits = s.substr(1);
    bool negative = digits[0] == '-';
    if (digits[0] == '+' || digits[0] == '-') digits.remove_prefix(1);
    // Four digits at most keep the exponent within 9999 either way, so neither the int below nor
    // the scale in Parse can overflow.
    if (digits.empty() || digits.size() > 4 ||
        !std::all_of(digits.begin(), digits.end(), IsDigit)) {
      return false;
    }
    int e = 0;
    for (char c : digits) e = e * 10 + (c - '0');
    out = {10, negative ? -e : e, QuantityFormat::DecimalExponent};
    return true;
  }
  return false;
}

// Needs a positive factor. Dividing the limit keeps the test itself from overflowing, and a
// refused v is left unchanged.
bool MulOk(Int& v, Int by) {
  if (v != 0 && (v > kMax / by || v < -kMax / by)) return false;
  v *= by;
  return true;
}

// Needs by to be zero or more, as just the upper bound is tested.
bool AddOk(Int& v, Int by) {
  if (v > kMax - by) return false;
  v += by;
  return true;
}

// digits x 10^scale x 2^binary rounded up to a whole number, exactly
// whatever the number of digits; nullopt beyond QuantityInt.
std::optional<Int> Billionths(std::string_view digits, std::int64_t scale, int binary) {
  // For "1.5Gi" Parse passes digits "15", scale 8 and binary 30: 15 x 2^30 x 10^8 billionths,
  // which is 1610612736 units.
  const Int factor = Int{1} << binary;
  // The digits that stand for whole billionths; the rest stand for less.
  const std::size_t below =
      scale >= 0 ? 0 : std::min<std::size_t>(digits.size(), static_cast<std::uint64_t>(-scale));
  const std::size_t whole = digits.size() - below;
  Int value = 0;
  for (std::size_t i = 0; i < whole; ++i) {
    if (!MulOk(value, 10) || !AddOk(value, digits[i] - '0')) return std::nullopt;
  }
  if (!MulOk(value, factor)) return std::nullopt;
  // Stopping at zero spares "0e9999" thousands of idle rounds; a nonzero value overflows and
  // leaves within forty.
  for (std::int64_t n = 0; n < scale && value != 0; ++n) {
    if (!MulOk(value, 10)) return std::nullopt;
  }
  if (scale >= 0) return value;
  // The fraction 0.(zeros)(digits below) times the factor, multiplied out
  // from its last digit: the carry left is its whole part.
  Int carry = 0;
  // Set once a nonzero remainder is dropped, which is what forces the rounding up. "0.0000000015"
  // has scale -1: nine digits give value 1, the last 5 leaves carry 0 and a remainder, and the
  // result is 2.
  bool rest = false;
  for (std::size_t i = digits.size(); i > whole; --i) {
    const Int product = (digits[i - 1] - '0') * factor + carry;
    rest = rest || product % 10 != 0;
    carry = product / 10;
  }
  // A scale reaching below the first digit means zeros after the point. Once carry is 0 no further
  // remainder can appear, so the loop may stop early.
  for (std::uint64_t zeros = static_cast<std::uint64_t>(-scale) - below; zeros > 0 && carry != 0;
       --zeros) {
    rest = rest || carry % 10 != 0;
    carry /= 10;
  }
  if (!AddOk(value, carry) || (rest && !AddOk(value, 1))) return std::nullopt;
  return value;
}

// v / by, rounded away from zero.
Int DivUp(Int v, Int by) {
  Int q = v / by;
  // C++ division truncates toward zero, so a remainder moves the quotient one step outward: 1500m
  // gives 2 units and -1500m gives -2.
  if (v % by != 0) q += v > 0 ? 1 : -1;
  return q;
}

// Saturates instead of wrapping: 100E is 10^20 units, beyond 64 bits, and yields the largest
// int64.
std::int64_t Clamp(Int v) {
  if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// Digits come out lowest first and are reversed at the end. A negative v gives negative
// remainders, which are flipped one by one so that v itself is not negated.
std::string Digits(Int v) {
  if (v == 0) return "0";
  bool negative = v < 0;
  std::string out;
  while (v != 0) {
    int d = static_cast<int>(v % 10);
    out += static_cast<char>('0' + (d < 0 ? -d : d));
    v /= 10;
  }
  if (negative) out += '-';
  std::reverse(out.begin(), out.end());
  return out;
}

Int Pow10(int n) {
  Int v = 1;
  for (int i = 0; i < n; ++i) v *= 10;
  return v;
}

// Must not be given zero, on which the first loop would not end; String returns before that.
std::string DecimalText(Int nanos, QuantityFormat format) {
  Int amount = nanos;
  int exponent = -9;
  while (amount % 10 == 0) {
    amount /= 10;
    ++exponent;
  }
  // Moves the exponent down to a multiple of three, where the suffixes are. 1.5 units strip to 15
  // with exponent -1; down is 2, giving 1500 and -3, so "1500m". The multiplication restores no
  // more zeros than the loop removed, so it cannot overflow.
  int down = ((exponent % 3) + 3) % 3;
  amount *= Pow10(down);
  exponent -= down;
  std::string text = Digits(amount);
  if (format == QuantityFormat::DecimalSI) {
    for (const auto& [suffix, e] : kDecimal) {
      if (e == exponent) return text + std::string(suffix);
    }
  }
  // Also reached by DecimalSI amounts too large for the suffixes: 10^21 is written "1e21".
  return exponent == 0 ? text : text + "e" + std::to_string(exponent);
}

}  // namespace

base::Result<Quantity> Quantity::Parse(std::string_view text) {
  if (text.empty()) return base::Fail(Refused(kErrFormatWrong));
  size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    ++i;
  }
  size_t int_start = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  std::string_view whole = text.substr(int_start, i - int_start);
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    size_t frac_start = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    fraction = text.substr(frac_start, i - frac_start);
  }
  // Digits on one side of the point are enough: ".5" and "5." pass, "." and "Mi" do not.
  if (whole.empty() && fraction.empty()) return base::Fail(Refused(kErrFormatWrong));
  size_t suffix_start = i;
  // Checks just the shape. A run such as "mm" gets through here and is refused by InterpretSuffix
  // with the suffix error instead.
  while (i < text.size() &&
         std::string_view("eEinumkKMGTP").find(text[i]) != std::string_view::npos) {
    ++i;
  }
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i != text.size()) return base::Fail(Refused(kErrFormatWrong));
  Suffix suffix;
  if (!InterpretSuffix(text.substr(suffix_start), suffix)) {
    return base::Fail(Refused(kErrSuffix));
  }

  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  const std::string digits = std::string(whole) + std::string(fraction);
  // The power of ten that turns digits into billionths: "1.50" leaves digits "15" and scale 8.
  std::int64_t scale = 9 - static_cast<std::int64_t>(fraction.size());
  int binary = 0;
  if (suffix.base == 2) {
    binary = suffix.exponent;
  } else {
    scale += suffix.exponent;
  }
  const std::optional<Int> nanos = Billionths(digits, scale, binary);
  if (!nanos) return base::Fail(Refused(kErrNumeric));
  return Quantity(negative ? -*nanos : *nanos, suffix.format);
}

// No overflow check is needed: an int64 times 10^9 stays below 2^93.
Quantity Quantity::New(std::int64_t value, QuantityFormat format) {
  return Quantity(Int{value} * kNano, format);
}

Quantity Quantity::NewMilli(std::int64_t value, QuantityFormat format) {
  return Quantity(Int{value} * 1'000'000, format);
}

std::int64_t Quantity::Value() const { return Clamp(DivUp(nanos_, kNano)); }
std::int64_t Quantity::MilliValue() const { return Clamp(DivUp(nanos_, 1'000'000)); }
void Quantity::Set(std::int64_t value) { nanos_ = Int{value} * kNano; }
void Quantity::SetMilli(std::int64_t value) { nanos_ = Int{value} * 1'000'000; }

// The format plays no part: 1Ki and 1024 compare equal.
int Quantity::Cmp(const Quantity& other) const {
  return nanos_ < other.nanos_ ? -1 : nanos_ > other.nanos_ ? 1 : 0;
}

std::string Quantity::String() const {
  if (nanos_ == 0) return "0";
  if (format_ != QuantityFormat::BinarySI) return DecimalText(nanos_, format_);
  // Below 1024, or not whole, a binary quantity reads better in decimal.
  if ((nanos_ > -1024 * kNano && nanos_ < 1024 * kNano) || nanos_ % kNano != 0) {
    return DecimalText(nanos_, QuantityFormat::DecimalSI);
  }
  Int units = nanos_ / kNano;
  size_t power = 0;
  // Divides while nothing is lost: 1610612736 becomes 1572864, then 1536, which 1024 does not
  // divide, so "1536Mi". The bound on power stops at Ei, the table's end.
  while (power + 1 < kBinary.size() && units % 1024 == 0) {
    units /= 1024;
    ++power;
  }
  return Digits(units) + std::string(kBinary[power]);
}

}  // namespace kube
