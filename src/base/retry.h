// Waits and retries as named policies: how long to wait between attempts, how
// many attempts at most, and how the wait grows. Every poll loop and retry
// loop of the program runs through Retry, so the waits go through the clock
// seam and a test with a FakeClock runs them instantly.
//
// A RetryPolicy is a small value, safe to share between threads; Retry itself
// keeps no state beyond the call.
#pragma once

#include <functional>

#include "base/clock.h"

namespace base {

struct RetryPolicy {
  // The wait before the second attempt.
  Duration interval{0};
  // Attempts at most; 0 means no limit.
  int limit = 0;
  // Each wait is the previous one times this factor.
  double backoff = 1.0;
  // The longest wait once back-off has grown it; 0 means no cap.
  Duration max_interval{0};
  // Wait one interval before the first attempt too (a status that was just
  // changed is not worth reading at once).
  bool wait_first = false;
  // When the limit runs out, wait once more as before a further attempt (what
  // the caller does next is not worth doing at once either).
  bool wait_last = false;
  // Attempt at the ticks of a ticker started at the call, the first one
  // interval after it: an attempt's own time counts against the next wait,
  // and of the ticks that fell due meanwhile the first is taken at once and
  // the others are dropped. Back-off does not apply; the interval must be
  // above zero.
  bool ticker = false;
  // No attempt falls due later than this after the call; 0 means no time
  // limit.
  Duration time_limit{0};
  // Each wait is drawn from CurrentRandom() uniformly between (1 - r) and
  // (1 + r) times its interval, for r = randomization; 0 waits exactly.
  double randomization = 0.0;
  // Count each wait from the start of the attempt before it, as a back-off
  // ticker that ticks again once the interval after the last tick was taken.
  bool from_attempt_start = false;
  // Stop at the time limit itself rather than after the wait that passes it,
  // as a deadline does.
  bool stop_at_time_limit = false;

  // The wait before attempt `attempt` (0 is the first attempt).
  Duration WaitBefore(int attempt) const;
};

enum class Step { kDone, kRetry };

// Calls attempt(0), attempt(1), ... until one returns kDone or the limit or
// the time limit is used up, waiting as the policy says. Returns true when an
// attempt said kDone, false when a limit ran out; the attempts carry their own
// results out through their captures.
bool Retry(const RetryPolicy& policy, const std::function<Step(int attempt)>& attempt);

}  // namespace base
