// The wait that follows a resource-group change: the group is read every
// 2 seconds, each time through a fresh request, until the judge settles it
// or the time limit passes. Sleeps and time readings go through
// base::CurrentClock().
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "vemocmd/resource_record.h"
#include "vemocmd/settings/root_configuration.h"

namespace vemocmd {

// Returns the outcome once the group has settled, or nothing to go on.
using ResourceJudge = std::function<std::optional<base::Result<void>>(const Resource&)>;

// Fails with "<N> minutes timeout has reached, maybe something is wrong" at
// the first tick after the limit. A tick that falls due while a step runs
// waits; further ones are dropped.
base::Result<void> WaitResource(const settings::RootConfiguration& settings,
                                const std::string& resource_name, const std::string& cluster_id,
                                std::chrono::minutes limit, const ResourceJudge& judge);

}  // namespace vemocmd
