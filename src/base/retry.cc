#include "base/retry.h"

#include <algorithm>
#include <cmath>

namespace base {

Duration RetryPolicy::WaitBefore(int attempt) const {
  if (attempt == 0 && !wait_first) return Duration(0);
  const int grown = wait_first ? attempt : attempt - 1;
  double wait = static_cast<double>(interval.count()) * std::pow(backoff, grown);
  if (max_interval.count() > 0) wait = std::min(wait, static_cast<double>(max_interval.count()));
  return Duration(static_cast<Duration::rep>(wait));
}

bool Retry(const RetryPolicy& policy, const std::function<Step(int attempt)>& attempt) {
  for (int n = 0; policy.limit == 0 || n < policy.limit; ++n) {
    const Duration wait = policy.WaitBefore(n);
    if (wait.count() > 0) CurrentClock().Sleep(wait);
    if (attempt(n) == Step::kDone) return true;
  }
  return false;
}

}  // namespace base
