// Comparison of dotted version texts such as "v1.19.0" or "1.20.4-gke.1".
//
// Pure; safe to call from any thread.
#pragma once

#include <string_view>

#include "base/error.h"

namespace util {

// Whether version is equal to or later than minimum. Each text is optional
// leading white space, an optional "v", two or more dot-separated groups of
// digits, and anything without a line break after them (ignored). Groups
// compare as numbers from the left; missing groups count as zero, so 1.19
// equals 1.19.0. The first text that does not parse gives its error:
// "could not parse %q as version", "illegal version string %q" (one group),
// "illegal zero-prefixed version component %q in %q" (first group only),
// "illegal non-numeric version component %q in %q: %v" (beyond 64 bits).
base::Result<bool> VersionAtLeast(std::string_view version, std::string_view minimum);

}  // namespace util
