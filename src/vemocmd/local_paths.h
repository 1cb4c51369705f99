// Path helpers of the local tools, with the forms the tool prints: absolute
// paths cleaned lexically ("a/./b/" is "a/b"), never resolved through links.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vemocmd {

// The path made absolute against the current directory and cleaned.
base::Result<std::string> AbsolutePath(std::string_view path);

// The last element, trailing "/" ignored: "a/b/" is "b", "/" is "/", "" is ".".
std::string BaseName(std::string_view path);

// Everything before the last element, cleaned, trailing "/" ignored: "/a/b/"
// is "/a", "b" is ".".
std::string DirName(std::string_view path);

}  // namespace vemocmd
