// The build values: release number, source revision and build time.
#pragma once

#include <string_view>

namespace app {

extern const std::string_view Version;    // "2.0.8"
extern const std::string_view GitSHA;     // eight hexadecimal digits
extern const std::string_view BuildTime;  // "2006-01-02_15:04:05"

}  // namespace app
