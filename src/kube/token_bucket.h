// A token bucket: it starts full with `burst` tokens, gains `qps` tokens a
// second up to `burst`, and each request takes one, waiting on the clock seam
// for it when the bucket is empty. Waiters reserve their token under a lock
// and sleep outside it, so concurrent callers leave in order. Safe to use from
// several threads.
#pragma once

#include <memory>
#include <mutex>

#include "base/clock.h"
#include "base/error.h"
#include "kube/rest_config.h"

namespace kube {

class TokenBucket : public RateLimiter {
 public:
  // Refuses a bucket that would never grant: qps or burst not above zero.
  static base::Result<std::shared_ptr<TokenBucket>> New(float qps, int burst, base::Clock& clock);

  // Trusts its arguments; New checks them.
  TokenBucket(float qps, int burst, base::Clock& clock);

  void Wait() override;

 private:
  std::mutex mu_;
  double qps_;
  double burst_;
  double tokens_;
  base::Clock& clock_;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace kube
