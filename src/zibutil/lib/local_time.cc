/*
 * Turns HTTP dates into local time and passes other text through.
 */
#include "zibutil/lib/local_time.h"

namespace zibutil {

std::string LocalHTTPDate(const std::string& text) {
  auto parsed = base::ParseHttpDate(text);
  return parsed ? base::LocalTimeText(*parsed) : text;
}

}  // namespace zibutil
