// The helpers of the storage client layer beside the Command operations
// (command.h):
// the user agent, the conversion of a header map into request options, list
// search and the size text with thousands separators. Pure functions but for
// getUserAgent, which asks the system for its name, release and machine;
// all are safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "zib/option.h"
#include "zibutil/lib/set_meta.h"

namespace zibutil {

// The storage client's own user agent, "/zibutil-" and the tool's version.
std::string getUserAgent();

// Request options for headers: a user-metadata header ("x-zib-meta-" in any
// case) as zib::Meta of the rest of its name, any other by getZIBOption.
base::Result<std::vector<zib::Option>> getZIBOptions(
    const HeaderOptionMap& hopMap, const std::map<std::string, std::string>& headers);

// The index of the first entry equal to element (without case), else -1.
int FindPos(const std::string& element, const std::vector<std::string>& list);
int FindPosCaseInsen(const std::string& element, const std::vector<std::string>& list);

// The decimal digits grouped by three with ",": 104857600 as "104,857,600".
std::string getSizeString(std::int64_t size);

}  // namespace zibutil
