#include "zibutil/lib/local_time.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "zibutil/lib/set_meta.h"

namespace zibutil {

std::string LocalTimeText(base::SystemTime t) {
  const base::Zone zone = base::CurrentClock().LocalZone(t);
  std::string text = base::FormatLocalTime(t, "%Y-%m-%d %H:%M:%S");
  const auto fraction = (t - std::chrono::floor<std::chrono::seconds>(t)).count() *
                        (1'000'000'000 / base::SystemTime::period::den);
  if (fraction != 0) {
    std::string digits = fmt::format("{:09d}", fraction);
    text += "." + digits.substr(0, digits.find_last_not_of('0') + 1);
  }
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(zone.offset).count();
  return text + fmt::format(" {}{:02d}{:02d} {}", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                            std::abs(minutes) % 60, zone.name);
}

std::string LocalHTTPDate(const std::string& text) {
  auto parsed = ParseHTTPDate(text);
  return parsed ? LocalTimeText(*parsed) : text;
}

}  // namespace zibutil
