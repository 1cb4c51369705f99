// The local time text of the listings and metadata lines (base::LocalTimeText).
// Reads the zone of the clock seam; safe from any thread.
#pragma once

#include <string>

#include "base/clock.h"

namespace zibutil {

// An HTTP date with the literal zone "GMT" as LocalTimeText; any other text unchanged.
std::string LocalHTTPDate(const std::string& text);

}  // namespace zibutil
