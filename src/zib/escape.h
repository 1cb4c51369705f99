// The escaping of object keys in a request path: query-escaped, with a
// blank as "%20" ("/" as "%2F", "+" as "%2B"); and the decoding of the
// query-escaped texts of a reply. Pure functions.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zib {

std::string escapeKey(std::string_view key);

// "+" as a blank and %XX as its byte; fails on a malformed escape.
base::Result<std::string> queryDecode(std::string_view text);

}  // namespace zib
