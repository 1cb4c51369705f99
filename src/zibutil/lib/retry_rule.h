// The retry rule of the storage operations: up to the retryTimes option's
// attempts (at least one), back to back, the first success ending them.
// Stateless; safe from any thread.
#pragma once

#include <algorithm>
#include <climits>
#include <optional>
#include <type_traits>

#include "base/retry.h"
#include "zib/error.h"
#include "zibutil/lib/options.h"

namespace zibutil {

// The number of attempts: the retryTimes option, at least one.
inline int RetryLimit(const OptionMapType& options) {
  const std::int64_t retryTimes = ValueOr(GetInt("retryTimes", options));
  return static_cast<int>(std::clamp<std::int64_t>(retryTimes, 1, INT_MAX));
}

// The failures that are tried again: every one, or every one but the
// service's answer that the object is not there, which ends an existence
// check at once as "absent" (a 404 stays a 404 however often it is asked).
enum class Retried { kEveryFailure, kAllButNotFound };

// op's last result after up to attempts tries: its first success, else its
// last failure as it came.
template <class Operation>
std::invoke_result_t<Operation> RetryRule(int attempts, Operation op,
                                          Retried retried = Retried::kEveryFailure) {
  const base::RetryPolicy backToBack{.interval = base::Duration(0), .limit = attempts};
  std::optional<std::invoke_result_t<Operation>> result;
  base::Retry(backToBack, [&](int) {
    result = op();
    const bool final =
        *result || (retried == Retried::kAllButNotFound && zib::IsNotFound(result->error()));
    return final ? base::Step::kDone : base::Step::kRetry;
  });
  return *std::move(result);
}

template <class Operation>
std::invoke_result_t<Operation> RetryRule(const OptionMapType& options, Operation op) {
  return RetryRule(RetryLimit(options), std::move(op));
}

}  // namespace zibutil
