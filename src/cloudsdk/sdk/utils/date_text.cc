/*
 * Turns time points into UTC text; the functions without a parameter read the current clock and
 * pass its time on to a formatter.
 */
#include "cloudsdk/sdk/utils/date_text.h"

#include <fmt/format.h>

#include <ctime>

#include "base/clock.h"

namespace cloudsdk::utils {
namespace {

// Rounds down to the whole second, so half a second before 1970 gives 23:59:59 of the previous
// day. gmtime_r fills the local record, which avoids the shared buffer of gmtime.
std::tm Utc(std::chrono::system_clock::time_point t) {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return tm;
}

}  // namespace

std::string FormatISO8601(std::chrono::system_clock::time_point t) {
  const std::tm tm = Utc(t);
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string GetTimeInFormatISO8601() { return FormatISO8601(base::CurrentClock().Now()); }
std::string GetTimeInFormatRFC2616() { return base::FormatHttpDate(base::CurrentClock().Now()); }

}  // namespace cloudsdk::utils
