#include "util/viper/log.h"

#include <ctime>
#include <ostream>

#include "base/clock.h"
#include "base/console.h"

namespace viper {
namespace {

constexpr LogLevel kThreshold = LogLevel::kError;

const char* Tag(LogLevel level) {
  switch (level) {
    case LogLevel::kTrace:
      return "TRACE ";
    case LogLevel::kDebug:
      return "DEBUG ";
    case LogLevel::kInfo:
      return "INFO ";
    case LogLevel::kWarn:
      return "WARN ";
    case LogLevel::kError:
      return "ERROR ";
    case LogLevel::kCritical:
      return "CRITICAL ";
    case LogLevel::kFatal:
      return "FATAL ";
  }
  return "";
}

}  // namespace

void Log(LogLevel level, std::initializer_list<std::string_view> items) {
  if (level < kThreshold) return;
  std::time_t now = std::chrono::system_clock::to_time_t(base::CurrentClock().Now());
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  std::ostream& out = base::Out();
  out << Tag(level) << stamp;
  bool first = true;
  for (std::string_view item : items) {
    if (!first) out << ' ';
    out << item;
    first = false;
  }
  out << '\n';
}

}  // namespace viper
