/*
 * Builds duration text from the smallest part to the largest: Fraction takes the decimals off the
 * count and leaves the whole part, then larger units go in front.
 */
#include "kube/duration.h"

#include <cstdint>

namespace kube {
namespace {

// The fraction of v / 10^precision without trailing zeros (".25"), and v's
// whole part; no text when the fraction is zero.
std::string Fraction(std::uint64_t& v, int precision) {
  // For v = 1500 and precision 3 the two zeros are skipped and the 5 kept: the result is ".5" and
  // v is left at 1.
  std::string digits;
  bool printed = false;
  for (int i = 0; i < precision; ++i) {
    int digit = static_cast<int>(v % 10);
    printed = printed || digit != 0;
    if (printed) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  return printed ? "." + digits : "";
}

}  // namespace

std::string FormatDuration(base::Duration d) {
  std::int64_t n = d.count();
  if (n == 0) return "0s";
  bool negative = n < 0;
  // Negated as unsigned, because the lowest int64 has no positive counterpart.
  std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  std::string text;
  if (u < 1'000'000'000) {
    const char* unit = u < 1000 ? "ns" : u < 1'000'000 ? "\u00b5s" : "ms";
    int precision = u < 1000 ? 0 : u < 1'000'000 ? 3 : 6;
    std::string fraction = Fraction(u, precision);
    text = std::to_string(u) + fraction + unit;
  } else {
    std::string fraction = Fraction(u, 9);
    text = std::to_string(u % 60) + fraction + "s";
    // Once a larger unit appears, the smaller ones stay even at 0: 3600 seconds give "1h0m0s".
    u /= 60;
    if (u > 0) {
      text = std::to_string(u % 60) + "m" + text;
      u /= 60;
      if (u > 0) text = std::to_string(u) + "h" + text;
    }
  }
  return negative ? "-" + text : text;
}

}  // namespace kube
