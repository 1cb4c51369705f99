#include "zibutil/lib/local_time.h"

#include "zibutil/lib/set_meta.h"

namespace zibutil {

std::string LocalHTTPDate(const std::string& text) {
  auto parsed = ParseHTTPDate(text);
  return parsed ? base::LocalTimeText(*parsed) : text;
}

}  // namespace zibutil
