// The local time text of the listings and metadata lines:
// "2006-01-02 15:04:05[.fraction] -0700 MST", the fraction only when it is
// not zero, without trailing zeros. Reads the zone of the clock seam; safe
// from any thread.
#pragma once

#include <string>

#include "base/clock.h"

namespace zibutil {

std::string LocalTimeText(base::SystemTime t);

// An HTTP date with the literal zone "GMT" as LocalTimeText; any other text unchanged.
std::string LocalHTTPDate(const std::string& text);

}  // namespace zibutil
