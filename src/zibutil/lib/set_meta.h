// The request headers a user may set on an object, each with the request
// option that sets it, and their help list. The table is built on first use
// and only read afterwards; safe from any thread.
#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "zib/option.h"

namespace zibutil {

// A request-option constructor: of a text (ACL and storage-class values
// included) or of a point in time.
using HeaderOptionConstructor =
    std::variant<zib::Option (*)(const std::string&), zib::Option (*)(base::SystemTime)>;
using HeaderOptionMap = std::map<std::string, HeaderOptionConstructor>;

// The ten supported header names.
const HeaderOptionMap& headerOptionMap();

inline constexpr const char* UserMetaPrefix = "X-Zib-Meta-";

// The names, "Expires" with a note on its time layout, joined by sep.
std::string formatHeaderString(const HeaderOptionMap& hopMap, const std::string& sep);
// The constructor of name, compared without case.
base::Result<HeaderOptionConstructor> fetchHeaderOptionMap(const HeaderOptionMap& hopMap,
                                                           const std::string& name);
// The option setting header name to param; "Expires" takes an HTTP date or
// an RFC 3339 time.
base::Result<zib::Option> getZIBOption(const HeaderOptionMap& hopMap, const std::string& name,
                                       const std::string& param);

// The current headers that can be set again (supported and user metadata),
// lower-cased with their first values, then the given headers put (update)
// or removed (delete).
std::map<std::string, std::string> mergeHeader(
    const std::map<std::string, std::vector<std::string>>& props,
    const std::map<std::string, std::string>& headers, bool isUpdate, bool isDelete);

}  // namespace zibutil
