/*
 * Puts a token bucket into a configuration before clients are built from it; the limiter sits
 * behind a shared pointer, so later copies of the configuration draw on the same bucket.
 */
#include "kube/clientset.h"

#include "kube/token_bucket.h"

namespace kube {

base::Result<void> ShareRateLimiter(RestConfig& config) {
  if (config.RateLimiter || !(config.QPS > 0)) return {};
  if (config.Burst <= 0) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "Burst is required to be greater than 0 when RateLimiter is not set and "
                      "QPS is set to greater than 0");
  }
  config.RateLimiter = std::make_shared<TokenBucket>(
      config.QPS, config.Burst, config.Clock != nullptr ? *config.Clock : base::CurrentClock());
  return {};
}

}  // namespace kube
