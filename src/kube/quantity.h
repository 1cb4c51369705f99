// Resource quantities as the cluster writes them: "500m", "1Gi", "1.5e3".
//
// A Quantity holds an exact value in billionths (values finer than that are
// rounded up, away from zero, when read) and the format it is written in: the
// binary suffixes (Ki ... Ei), the decimal ones (n, u, m, k ... E) or a
// decimal exponent. It is always written in its canonical form, so 1.5Gi
// reads back as 1536Mi and 0.5 as 500m. A Quantity is a plain value, safe to
// copy between threads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace kube {

// 128-bit arithmetic keeps the largest suffixes exact.
__extension__ typedef __int128 QuantityInt;

enum class QuantityFormat { DecimalExponent, BinarySI, DecimalSI };

class Quantity {
 public:
  Quantity() = default;

  // Parses "<signed number><suffix>"; the suffix chooses the format.
  static base::Result<Quantity> Parse(std::string_view text);
  // value whole units, or value thousandths, in the given format.
  static Quantity New(std::int64_t value, QuantityFormat format);
  static Quantity NewMilli(std::int64_t value, QuantityFormat format);

  // Whole units and thousandths, rounded up (away from zero).
  std::int64_t Value() const;
  std::int64_t MilliValue() const;
  // Replace the value; the format stays.
  void Set(std::int64_t value);
  void SetMilli(std::int64_t value);

  QuantityFormat format() const { return format_; }
  bool IsZero() const { return nanos_ == 0; }
  // -1, 0 or 1 as this is below, equal to or above other.
  int Cmp(const Quantity& other) const;
  bool operator==(const Quantity& other) const { return nanos_ == other.nanos_; }

  // The canonical text.
  std::string String() const;

 private:
  Quantity(QuantityInt nanos, QuantityFormat format) : nanos_(nanos), format_(format) {}

  QuantityInt nanos_ = 0;
  QuantityFormat format_ = QuantityFormat::DecimalSI;
};

}  // namespace kube
