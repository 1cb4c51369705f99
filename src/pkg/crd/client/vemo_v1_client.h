// The client of the platform resource group "vemo.example.com/v1": a REST
// client bound to the group's base path, and the typed client of each of its
// four resources with the nine operations, made afresh on every call.
// TenantResources are cluster-wide and have no namespace segment.
//
//   auto group = pkg::crd::client::VemoV1Client::NewForConfig(config);
//   auto svc = group->Services("ns").Get(kube::Background(), "s1", {});
//
// An immutable handle, cheap to copy and safe to use from several threads.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "kube/request.h"
#include "kube/rest_config.h"
#include "kube/scheme.h"
#include "kube/typed_client.h"
#include "pkg/crd/types.h"

namespace pkg::crd::client {

using ModelInterface = kube::TypedClient<Model, ModelList, true>;
using ServiceInterface = kube::TypedClient<Service, ServiceList, true>;
using QuendaEndpointInterface = kube::TypedClient<QuendaEndpoint, QuendaEndpointList, true>;
using TenantResourceInterface = kube::TypedClient<TenantResource, TenantResourceList, true>;

// The group's settings on config: its group version, "/apis", and the
// default user agent when config names none; the rate limit stays as set.
base::Result<void> setConfigDefaults(kube::RestConfig& config);

class VemoV1Client : public kube::GroupClient {
 public:
  // A client for a copy of config with the group's settings.
  static base::Result<VemoV1Client> NewForConfig(const kube::RestConfig& config);

  ModelInterface Models(std::string ns) const;
  ServiceInterface Services(std::string ns) const;
  QuendaEndpointInterface QuendaEndpoints(std::string ns) const;
  TenantResourceInterface TenantResources() const;

 private:
  explicit VemoV1Client(kube::GroupClient group) : kube::GroupClient(std::move(group)) {}
};

}  // namespace pkg::crd::client
