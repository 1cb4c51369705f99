/*
 * Registers four resource kinds, each with its list kind, under one group version. AddToScheme
 * hands a single-step builder, holding addKnownTypes, to the kube helper. The group version and
 * the builder are function-local statics, built once on the first call even when several threads
 * race for it.
 */
#include "pkg/crd/register.h"

#include "kube/groups.h"
#include "pkg/crd/types.h"

namespace pkg::crd {
namespace {

base::Result<void> addKnownTypes(kube::Scheme& scheme) {
  const kube::GroupVersion& gv = SchemeGroupVersion();
  // The string is the kind name the type is registered under; each item kind is followed by its
  // list kind.
  scheme.AddKnownType<Service>(gv, "Service");
  scheme.AddKnownType<ServiceList>(gv, "ServiceList");
  scheme.AddKnownType<QuendaEndpoint>(gv, "QuendaEndpoint");
  scheme.AddKnownType<QuendaEndpointList>(gv, "QuendaEndpointList");
  scheme.AddKnownType<TenantResource>(gv, "TenantResource");
  scheme.AddKnownType<TenantResourceList>(gv, "TenantResourceList");
  scheme.AddKnownType<Model>(gv, "Model");
  scheme.AddKnownType<ModelList>(gv, "ModelList");
  scheme.AddToGroupVersion(gv);
  return {};
}

}  // namespace

const kube::GroupVersion& SchemeGroupVersion() {
  static const kube::GroupVersion gv{kube::kPlatformGroup, "v1"};
  return gv;
}

const kube::SchemeBuilder& SchemeBuilder() {
  static const kube::SchemeBuilder builder = {addKnownTypes};
  return builder;
}

base::Result<void> AddToScheme(kube::Scheme& scheme) {
  return kube::AddToScheme(SchemeBuilder(), scheme);
}

}  // namespace pkg::crd
