// What every client set is made of: the group client of one API group and a
// discovery client of the same server, built from one copy of the
// configuration that carries the shared rate limiter.
//
//   class Clientset : public kube::ClientsetBase<VemoV1alpha1Client> { ... };
//
// Immutable once built: safe to use from several threads.
#pragma once

#include <memory>

#include "base/error.h"
#include "kube/discovery.h"
#include "kube/rest_config.h"

namespace kube {

// The limiter step of a client set: without a rate limiter and with a QPS
// above 0, config gets a token bucket of that QPS and Burst on its clock; a
// Burst below 1 is refused.
base::Result<void> ShareRateLimiter(RestConfig& config);

template <class Group>
class ClientsetBase {
 public:
  const DiscoveryClient& Discovery() const { return discovery_; }
  base::Result<VersionInfo> ServerVersion() const { return discovery_.ServerVersion(); }

 protected:
  // On a copy of config: the limiter step, the group client, the discovery client.
  static base::Result<ClientsetBase> Build(const RestConfig& config) {
    RestConfig copy = config;
    if (auto r = ShareRateLimiter(copy); !r) return base::Fail(r.error());
    auto group = Group::NewForConfig(copy);
    if (!group) return base::Fail(group.error());
    auto discovery = DiscoveryClient::NewForConfig(copy);
    if (!discovery) return base::Fail(discovery.error());
    return ClientsetBase(std::move(*discovery), std::move(*group));
  }
  const Group& group() const { return group_; }

 private:
  ClientsetBase(DiscoveryClient discovery, Group group)
      : discovery_(std::move(discovery)), group_(std::move(group)) {}

  DiscoveryClient discovery_;
  Group group_;
};

}  // namespace kube
