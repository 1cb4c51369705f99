/*
 * Formats a time stamp as local date and time text.
 */
#include "pkg/dashboard/common/util.h"

namespace pkg::dashboard::common {

std::string FormatTime(base::SystemTime t) { return base::FormatLocalTime(t, "%Y-%m-%d %H:%M:%S"); }

}  // namespace pkg::dashboard::common
