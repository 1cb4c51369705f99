// A point in time as the cluster writes it: RFC 3339 text in UTC with whole
// seconds ("2024-05-01T08:30:00Z"), and null for the zero time. Reading keeps
// any fraction of a second and any offset's instant. A plain value, safe to
// copy between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"

namespace kube {

class Time {
 public:
  Time() = default;
  explicit Time(base::SystemTime t) : time_(t) {}

  // "" reads as the zero time.
  static base::Result<Time> Parse(std::string_view text);

  bool IsZero() const { return !time_; }
  // The instant; the zero time has none.
  base::SystemTime time() const { return time_.value_or(base::SystemTime{}); }
  // The RFC 3339 text in UTC, cut to the second; "" for the zero time.
  std::string String() const;

  bool operator==(const Time& other) const = default;

 private:
  std::optional<base::SystemTime> time_;
};

}  // namespace kube
