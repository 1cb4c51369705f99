/*
 * Holds the two process-wide endpoint caches and judges by the stored time whether a key's host
 * has expired.
 */
#include "cloudsdk/sdk/endpoints/cache.h"

#include <chrono>

#include "base/clock.h"

namespace cloudsdk::endpoints {

namespace {
constexpr int64_t kCacheLifetimeSeconds = 3600;
}  // namespace

// Made on first use; the language makes that initialisation thread-safe.
Cache<std::string>& EndpointCache() {
  static Cache<std::string> cache;
  return cache;
}

Cache<int64_t>& LastClearTimePerProduct() {
  static Cache<int64_t> cache;
  return cache;
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             base::CurrentClock().Now().time_since_epoch())
      .count();
}

bool CheckCacheIsExpire(const std::string& key) {
  std::optional<int64_t> stored = LastClearTimePerProduct().Get(key);
  if (!stored) return true;
  // An entry exactly 3600 seconds old is still valid; at 3601 it has expired.
  return NowSeconds() - *stored > kCacheLifetimeSeconds;
}

}  // namespace cloudsdk::endpoints
