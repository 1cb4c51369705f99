/*
 * Turns a connection config into a client for one API group, whose accessors pair a fixed resource
 * name with the caller's namespace.
 */
#include "pkg/crd/client/vemo_v1_client.h"

#include "pkg/crd/client/scheme.h"
#include "pkg/crd/register.h"

namespace pkg::crd::client {

// Group version and API path are overwritten whatever the caller set; a user agent is filled in
// only when empty.
base::Result<void> setConfigDefaults(kube::RestConfig& config) {
  config.GroupVersion = SchemeGroupVersion();
  config.APIPath = "/apis";
  if (config.UserAgent.empty()) config.UserAgent = kube::DefaultUserAgent();
  return {};
}

base::Result<VemoV1Client> VemoV1Client::NewForConfig(const kube::RestConfig& config) {
  auto group = Build(config, setConfigDefaults, scheme::Scheme());
  if (!group) return base::Fail(group.error());
  return VemoV1Client(std::move(*group));
}

ModelInterface VemoV1Client::Models(std::string ns) const {
  return Resource<ModelInterface>("models", std::move(ns));
}
ServiceInterface VemoV1Client::Services(std::string ns) const {
  return Resource<ServiceInterface>("services", std::move(ns));
}
QuendaEndpointInterface VemoV1Client::QuendaEndpoints(std::string ns) const {
  return Resource<QuendaEndpointInterface>("quendaendpoints", std::move(ns));
}
// Takes no namespace, unlike the three accessors above, and passes an empty one in its place.
TenantResourceInterface VemoV1Client::TenantResources() const {
  return Resource<TenantResourceInterface>("tenantresources", "");
}

}  // namespace pkg::crd::client
