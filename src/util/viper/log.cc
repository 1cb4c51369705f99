/*
 * Filters lines by a fixed severity and writes those that pass to the console stream in one go.
 */
#include "util/viper/log.h"

#include <ostream>
#include <string>

#include "base/clock.h"
#include "base/console.h"

namespace viper {
namespace {

// Compared with <, so LogLevel's enumerators must stay in rising order of severity.
constexpr LogLevel kThreshold = LogLevel::kError;

// Each tag carries its own trailing space, as does the time format in Log, so no separator is
// added between them.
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
  const std::string stamp = base::FormatLocalTime(base::CurrentClock().Now(), "%Y/%m/%d %H:%M:%S ");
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
