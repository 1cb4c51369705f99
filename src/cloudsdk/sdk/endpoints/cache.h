// The location service's answers, cached per "product#region" (case kept) for
// one hour and shared by every client of the process. Checking and refreshing
// an entry is not one locked step: two threads that both find it expired both
// ask, and the later store wins.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

namespace cloudsdk::endpoints {

template <class T>
class Cache {
 public:
  std::optional<T> Get(const std::string& key) const {
    std::shared_lock lock(mu_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void Set(const std::string& key, T value) {
    std::unique_lock lock(mu_);
    values_[key] = std::move(value);
  }
  void Clear() {
    std::unique_lock lock(mu_);
    values_.clear();
  }

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, T> values_;
};

// Key to the host last learned from the location service.
Cache<std::string>& EndpointCache();
// Key to the time of that learning, in whole seconds since the Unix epoch.
Cache<int64_t>& LastClearTimePerProduct();

// True when the cached host of the key may not be used: no stored time, or
// more than 3600 seconds since it was stored (by base::CurrentClock()).
bool CheckCacheIsExpire(const std::string& key);

// Seconds since the Unix epoch by base::CurrentClock().
int64_t NowSeconds();

}  // namespace cloudsdk::endpoints
