/*
 * Limits a rate by reservation: Wait credits the time elapsed since the last refill, takes a token
 * and sleeps off any debt.
 */
#include "kube/token_bucket.h"

#include <algorithm>
#include <string>

namespace kube {

base::Result<std::shared_ptr<TokenBucket>> TokenBucket::New(float qps, int burst,
                                                            base::Clock& clock) {
  if (burst < 1) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "a rate limiter's burst must be at least 1, not " + std::to_string(burst));
  }
  // Written as a negation so that NaN is refused too.
  if (!(qps > 0)) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "a rate limiter's QPS must be above 0, not " + std::to_string(qps));
  }
  return std::make_shared<TokenBucket>(qps, burst, clock);
}

TokenBucket::TokenBucket(float qps, int burst, base::Clock& clock)
    : qps_(qps), burst_(burst), tokens_(burst), clock_(clock), last_(clock.Steady()) {}

void TokenBucket::Wait() {
  base::Duration wait{0};
  {
    std::lock_guard lock(mu_);
    auto now = clock_.Steady();
    if (now > last_) {
      tokens_ =
          std::min(burst_, tokens_ + std::chrono::duration<double>(now - last_).count() * qps_);
      last_ = now;
    }
    // The balance may go below zero, and a waiter's debt includes those ahead of it: at 5 qps with
    // an empty bucket, two simultaneous callers reach -1 and -2 and sleep 200 ms and 400 ms.
    tokens_ -= 1;
    if (tokens_ < 0) {
      wait = std::chrono::duration_cast<base::Duration>(
          std::chrono::duration<double>(-tokens_ / qps_));
    }
  }
  if (wait > base::Duration{0}) clock_.Sleep(wait);
}

}  // namespace kube
