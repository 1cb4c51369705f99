// A value that is either a 32-bit integer or a text, as ports and percentages
// are given ("8080" or 8080, "25%"). JSON: a number or a string. A plain
// value, safe to copy between threads.
#pragma once

#include <cstdint>
#include <string>

namespace kube {

struct IntOrString {
  enum Kind { Int, String };

  Kind Type = Int;
  std::int32_t IntVal = 0;
  std::string StrVal;

  static IntOrString FromInt(std::int32_t v) { return {Int, v, ""}; }
  static IntOrString FromString(std::string v) { return {String, 0, std::move(v)}; }

  // The text form: the string, or the integer's digits.
  std::string ToString() const { return Type == String ? StrVal : std::to_string(IntVal); }
  bool operator==(const IntOrString&) const = default;
};

}  // namespace kube
