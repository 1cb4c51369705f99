// The error of a command function that is not built yet. Used only by the
// *_pending.cc stand-ins; goes with the last of them.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace vemocmd {

inline std::unexpected<base::Error> NotAvailable(std::string_view command) {
  return base::Fail(base::ErrorKind::kUnknown,
                    "the command `" + std::string(command) + "` is not available yet");
}

}  // namespace vemocmd
