#include "workflow/client/clientset.h"

#include "kube/token_bucket.h"

namespace workflow::client {

base::Result<Clientset> Clientset::NewForConfig(const kube::RestConfig& config) {
  kube::RestConfig copy = config;
  if (!copy.RateLimiter && copy.QPS > 0) {
    if (copy.Burst <= 0) {
      return base::Fail(base::ErrorKind::kInvalidArgument,
                        "Burst is required to be greater than 0 when RateLimiter is not set and "
                        "QPS is set to greater than 0");
    }
    copy.RateLimiter = std::make_shared<kube::TokenBucket>(
        copy.QPS, copy.Burst, copy.Clock != nullptr ? *copy.Clock : base::CurrentClock());
  }
  auto group = VemoV1alpha1Client::NewForConfig(copy);
  if (!group) return std::unexpected(group.error());
  auto discovery = kube::DiscoveryClient::NewForConfig(copy);
  if (!discovery) return std::unexpected(discovery.error());
  return Clientset(std::move(*discovery), std::move(*group));
}

}  // namespace workflow::client
