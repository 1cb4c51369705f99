// The wait that follows a resource-group change: the group is read at the
// ticks of a policy, each time through a fresh request, until the judge
// settles it or the policy's time limit passes.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/retry.h"
#include "vemocmd/resource_record.h"
#include "vemocmd/settings/root_configuration.h"

namespace vemocmd {

// The group is read at the ticks of a 2-second ticker until the time limit:
// 15 minutes after adding machines, 5 after the other changes.
inline constexpr base::RetryPolicy kResourceCreateWait{
    .interval = std::chrono::seconds(2), .ticker = true, .time_limit = std::chrono::minutes(15)};
inline constexpr base::RetryPolicy kResourceChangeWait{
    .interval = std::chrono::seconds(2), .ticker = true, .time_limit = std::chrono::minutes(5)};

// Returns the outcome once the group has settled, or nothing to go on.
using ResourceJudge = std::function<std::optional<base::Result<void>>(const Resource&)>;

// Fails with "<N> minutes timeout has reached, maybe something is wrong",
// N the policy's time limit in minutes, when the policy runs out.
base::Result<void> WaitResource(const settings::RootConfiguration& settings,
                                const std::string& resource_name, const std::string& cluster_id,
                                const base::RetryPolicy& policy, const ResourceJudge& judge);

}  // namespace vemocmd
