// The escaping of the object-storage protocol: keys, copy sources, link
// targets and query components are query-escaped, object keys in a path
// additionally have their blanks as "%20". Pure functions.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zib {

// Letters, digits and "-_.~" kept, a blank as "+", every other byte as %XX.
std::string QueryEscape(std::string_view text);
// Reverses QueryEscape; a "%" without two hexadecimal digits after it fails
// with "invalid URL escape \"%..\"".
base::Result<std::string> QueryUnescape(std::string_view text);
// An object key in a URL path: QueryEscape with "%20" for a blank.
std::string escapeKey(std::string_view key);

}  // namespace zib
