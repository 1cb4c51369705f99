/*
 * Looks up a host in one process-wide map under a key built from the lower-cased region and
 * product, so callers may pass either in any case: "R1" and "Shop" give "r1::shop".
 */
#include "cloudsdk/sdk/endpoints/mapping.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include "base/strconv.h"

namespace cloudsdk::endpoints {
namespace {

struct EndpointMapping {
  std::shared_mutex mu;
  std::map<std::string, std::string> hosts;
};

EndpointMapping& Mapping() {
  static EndpointMapping mapping;
  return mapping;
}

}  // namespace

std::string GetEndpointFromMap(const std::string& region_id, const std::string& product_code) {
  std::string key = base::ToLowerAscii(region_id) + "::" + base::ToLowerAscii(product_code);
  EndpointMapping& mapping = Mapping();
  // Shared, so lookups do not block one another; the host is copied into the return value while
  // the lock is still held.
  std::shared_lock lock(mapping.mu);
  auto it = mapping.hosts.find(key);
  return it == mapping.hosts.end() ? "" : it->second;
}

}  // namespace cloudsdk::endpoints
