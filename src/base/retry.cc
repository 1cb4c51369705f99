/*
 * Computes back-off waits and runs the attempt loop that uses them. Each round of Retry takes a
 * wait from the ticker's schedule or from WaitBefore and Randomize, checks the time limit and then
 * calls the attempt. Times are offsets from one steady-clock reading taken at the call.
 */
#include "base/retry.h"

#include <algorithm>

#include "base/random.h"

namespace base {

Duration RetryPolicy::WaitBefore(int attempt) const {
  if (attempt == 0 && !wait_first) return Duration(0);
  const int grown = wait_first ? attempt : attempt - 1;
  const double cap = static_cast<double>(max_interval.count());
  double wait = static_cast<double>(interval.count());
  // With interval 100, factor 2 and cap 500 the waits run 100, 200, 400, 500; the loop ends once
  // the cap is reached.
  for (int i = 0; i < grown && backoff != 1.0 && (cap <= 0 || wait < cap); ++i) wait *= backoff;
  if (cap > 0) wait = std::min(wait, cap);
  return Duration(static_cast<Duration::rep>(wait));
}

namespace {

Duration Randomize(Duration wait, double randomization) {
  if (randomization <= 0 || wait.count() <= 0) return wait;
  constexpr std::uint64_t kSteps = std::uint64_t{1} << 53;
  const double unit = static_cast<double>(CurrentRandom().Below(kSteps)) / kSteps;
  const double factor = 1 - randomization + 2 * randomization * unit;
  return Duration(static_cast<Duration::rep>(static_cast<double>(wait.count()) * factor));
}

}  // namespace

bool Retry(const RetryPolicy& policy, const std::function<Step(int attempt)>& attempt) {
  Clock& clock = CurrentClock();
  const auto start = clock.Steady();
  // When the last tick was taken, counted from the start.
  Duration taken{0};
  // When the last attempt started, counted from the start.
  Duration started{0};
  for (int n = 0; policy.limit == 0 || n < policy.limit; ++n) {
    // The first multiple of the interval after `taken`: with interval 10, an attempt running from
    // 10 to 35 is followed by tick 20 at once, then by 40.
    const Duration tick =
        policy.ticker ? (taken / policy.interval + 1) * policy.interval : Duration(0);
    Duration wait = policy.ticker ? tick - (clock.Steady() - start)
                                  : Randomize(policy.WaitBefore(n), policy.randomization);
    if (policy.from_attempt_start && n > 0) wait -= (clock.Steady() - start) - started;
    if (policy.stop_at_time_limit && policy.time_limit.count() > 0) {
      const Duration left = policy.time_limit - (clock.Steady() - start);
      if (wait >= left) {
        if (left.count() > 0) clock.Sleep(left);
        return false;
      }
    }
    if (wait.count() > 0) clock.Sleep(wait);
    const Duration now = clock.Steady() - start;
    // Taking the later of the two keeps a sleep that ends early from yielding the same tick again.
    taken = std::max(now, tick);
    started = now;
    const Duration due = policy.ticker ? tick : now;
    // A ticker is judged by its tick, so waking late does not count against the limit.
    if (policy.time_limit.count() > 0 && due > policy.time_limit) return false;
    if (attempt(n) == Step::kDone) return true;
  }
  if (policy.wait_last) {
    if (const Duration wait = policy.WaitBefore(policy.limit); wait.count() > 0) clock.Sleep(wait);
  }
  return false;
}

}  // namespace base
