// The broadcast-job clients: AppsV1alpha1Client for the workload
// controller's group, its broadcastJobs resource client with the nine
// operations, and the Clientset with a discovery client.
//
//   auto clients = pkg::crd::travanta::Clientset::NewForConfig(config);
//   clients->AppsV1alpha1().BroadcastJobs("ns").Delete(ctx, "job", std::nullopt);
//
// The group client encodes with the platform resources' scheme, where
// BroadcastJob is not registered: a job is sent with the type header its
// caller set, and delete options under "v1". Immutable values, cheap to copy
// and safe to use from several threads.
#pragma once

#include <string>

#include "base/error.h"
#include "kube/clientset.h"
#include "kube/rest_config.h"
#include "kube/typed_client.h"
#include "pkg/crd/travanta/types.h"

namespace pkg::crd::travanta {

using BroadcastJobInterface = kube::TypedClient<BroadcastJob, BroadcastJobList, true>;

// The group's settings on config: its group version, "/apis", and the
// default user agent when config names none.
base::Result<void> setConfigDefaults(kube::RestConfig& config);

class AppsV1alpha1Client : public kube::GroupClient {
 public:
  static base::Result<AppsV1alpha1Client> NewForConfig(const kube::RestConfig& config);

  BroadcastJobInterface BroadcastJobs(std::string ns) const;

 private:
  explicit AppsV1alpha1Client(kube::GroupClient group) : kube::GroupClient(std::move(group)) {}
};

using AppsV1alpha1Interface = AppsV1alpha1Client;

class Clientset : public kube::ClientsetBase<AppsV1alpha1Client> {
 public:
  // Works on a copy of config; without a rate limiter and with a QPS above
  // 0, the copy gets a token bucket of that QPS and Burst (above 0).
  static base::Result<Clientset> NewForConfig(const kube::RestConfig& config);

  const AppsV1alpha1Interface& AppsV1alpha1() const { return group(); }
  const AppsV1alpha1Interface& Apps() const { return group(); }

 private:
  explicit Clientset(ClientsetBase base) : ClientsetBase(std::move(base)) {}
};

}  // namespace pkg::crd::travanta
