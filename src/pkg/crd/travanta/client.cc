/*
 * Builds the broadcast-job clients from a config, passing on the error when a Build step fails.
 * The group client's Build is given setConfigDefaults to apply, while the Clientset relies on the
 * Build of its base.
 */
#include "pkg/crd/travanta/client.h"

#include "pkg/crd/client/scheme.h"

namespace pkg::crd::travanta {

base::Result<void> setConfigDefaults(kube::RestConfig& config) {
  // Resolves to travanta's own group version, although the scheme passed to Build below is the
  // platform's.
  config.GroupVersion = SchemeGroupVersion();
  config.APIPath = "/apis";
  if (config.UserAgent.empty()) config.UserAgent = kube::DefaultUserAgent();
  return {};
}

base::Result<AppsV1alpha1Client> AppsV1alpha1Client::NewForConfig(const kube::RestConfig& config) {
  auto group = Build(config, setConfigDefaults, crd::client::scheme::Scheme());
  if (!group) return base::Fail(group.error());
  return AppsV1alpha1Client(std::move(*group));
}

BroadcastJobInterface AppsV1alpha1Client::BroadcastJobs(std::string ns) const {
  return Resource<BroadcastJobInterface>("broadcastjobs", std::move(ns));
}

base::Result<Clientset> Clientset::NewForConfig(const kube::RestConfig& config) {
  auto base = Build(config);
  if (!base) return base::Fail(base.error());
  return Clientset(std::move(*base));
}

}  // namespace pkg::crd::travanta
