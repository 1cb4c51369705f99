// The escaping of object keys in a request path: query-escaped, with a
// blank as "%20" ("/" as "%2F", "+" as "%2B"). A pure function.
#pragma once

#include <string>
#include <string_view>

namespace zib {

std::string escapeKey(std::string_view key);

}  // namespace zib
