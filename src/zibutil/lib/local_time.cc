#include "zibutil/lib/local_time.h"

#include "zibutil/lib/set_meta.h"

namespace zibutil {

std::string LocalTimeText(base::SystemTime t) { return base::LongLocalTime(t); }

std::string LocalHTTPDate(const std::string& text) {
  auto parsed = ParseHTTPDate(text);
  return parsed ? LocalTimeText(*parsed) : text;
}

}  // namespace zibutil
