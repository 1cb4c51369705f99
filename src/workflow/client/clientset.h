// The workflow client set: the workflow group's client and a discovery
// client of the same server, sharing one rate limiter.
//
//   auto clients = workflow::client::Clientset::NewForConfig(config);
//   auto list = clients->VemoV1alpha1().Workflows(ns).List(kube::Background(), options);
//
// An immutable value, cheap to copy and safe to use from several threads.
#pragma once

#include "base/error.h"
#include "kube/clientset.h"
#include "kube/rest_config.h"
#include "workflow/client/vemo_v1alpha1_client.h"

namespace workflow::client {

class Clientset : public kube::ClientsetBase<VemoV1alpha1Client> {
 public:
  // Works on a copy of config. Without a rate limiter and with a QPS above
  // 0, the copy gets a token bucket of that QPS and Burst, which must then
  // be above 0.
  static base::Result<Clientset> NewForConfig(const kube::RestConfig& config);

  const VemoV1alpha1Interface& VemoV1alpha1() const { return group(); }

 private:
  explicit Clientset(ClientsetBase base) : ClientsetBase(std::move(base)) {}
};

}  // namespace workflow::client
