/*
 * Converts between optional instants and RFC 3339 text, with empty text standing for the zero time
 * both ways; a fraction of a second is dropped on output.
 */
#include "kube/time.h"

#include <chrono>
#include <cstdio>

namespace kube {

base::Result<Time> Time::Parse(std::string_view text) {
  if (text.empty()) return Time();
  base::Result<base::SystemTime> instant = base::ParseRfc3339(text);
  if (!instant) return std::unexpected(instant.error());
  return Time(*instant);
}

std::string Time::String() const {
  if (!time_) return "";
  // floor rounds toward the past even before 1970, keeping the time of day non-negative: half a
  // second before the epoch gives second -1, day -1 and 23:59:59.
  auto seconds = std::chrono::floor<std::chrono::seconds>(*time_);
  auto days = std::chrono::floor<std::chrono::days>(seconds);
  std::chrono::year_month_day date(days);
  std::chrono::hh_mm_ss clock(seconds - days);
  char out[40];
  std::snprintf(out, sizeof out,
                "%04d-%02u-%02u"
                "T%02d:%02d:%02dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return out;
}

}  // namespace kube
