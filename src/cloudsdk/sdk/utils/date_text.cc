#include "cloudsdk/sdk/utils/date_text.h"

#include <fmt/format.h>

#include <ctime>

#include "base/clock.h"

namespace cloudsdk::utils {
namespace {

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

std::string FormatRFC2616(std::chrono::system_clock::time_point t) {
  // Spelled out so that no locale can change the names.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm tm = Utc(t);
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} GMT", kDays[tm.tm_wday], tm.tm_mday,
                     kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string GetTimeInFormatISO8601() { return FormatISO8601(base::CurrentClock().Now()); }
std::string GetTimeInFormatRFC2616() { return FormatRFC2616(base::CurrentClock().Now()); }

}  // namespace cloudsdk::utils
