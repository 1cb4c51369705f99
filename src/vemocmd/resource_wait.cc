/*
 * Polls a resource group by running a request, a typed read and the caller's judge in turn on each
 * attempt, and turns the end of the policy into a timeout error.
 */
#include "vemocmd/resource_wait.h"

#include "vemocmd/core/request.h"

namespace vemocmd {

base::Result<void> WaitResource(const settings::RootConfiguration& settings,
                                const std::string& resource_name, const std::string& cluster_id,
                                const base::RetryPolicy& policy, const ResourceJudge& judge) {
  // Empty means "go on". Errors from the request or the read fill it too, so a single failed read
  // ends the wait instead of being tried again.
  std::optional<base::Result<void>> outcome;
  base::Retry(policy, [&](int) {
    auto request = core::NewRequest(settings);
    if (!request) {
      outcome = base::Fail(request.error());
    } else if (auto group = GetResource(**request, resource_name, cluster_id); !group) {
      outcome = base::Fail((*request)->HandleError(group.error()));
    } else {
      outcome = judge(*group);
    }
    return outcome ? base::Step::kDone : base::Step::kRetry;
  });
  if (outcome) return *outcome;
  // The cast drops any part of a minute, so a limit of 90 seconds would read as 1.
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(policy.time_limit);
  return base::Fail(
      base::ErrorKind::kTimeout,
      std::to_string(minutes.count()) + " minutes timeout has reached, maybe something is wrong");
}

}  // namespace vemocmd
