#include "kube/scheme.h"

#include <algorithm>

namespace kube {
namespace {

bool Has(const std::vector<Scheme::Kind>& kinds, const GroupVersion& gv, std::string_view kind) {
  return std::any_of(kinds.begin(), kinds.end(),
                     [&](const Scheme::Kind& k) { return k.GroupVersion == gv && k.Name == kind; });
}

}  // namespace

void Scheme::AddKnownType(std::type_index record, const kube::GroupVersion& gv, std::string kind) {
  AddKnownTypes(gv, {kind});
  records_.try_emplace(record, Kind{gv, std::move(kind)});
}

void Scheme::AddKnownTypes(const kube::GroupVersion& gv, const std::vector<std::string>& kinds) {
  for (const auto& kind : kinds) {
    if (!Has(kinds_, gv, kind)) kinds_.push_back({gv, kind});
  }
}

void Scheme::AddToGroupVersion(const kube::GroupVersion& gv) {
  AddKnownTypes(gv, {"WatchEvent", "ListOptions", "GetOptions", "DeleteOptions", "CreateOptions",
                     "UpdateOptions", "PatchOptions"});
  const kube::GroupVersion unversioned{"", "v1"};
  for (const char* kind :
       {"Status", "APIVersions", "APIGroupList", "APIGroup", "APIResourceList"}) {
    if (!Has(unversioned_, unversioned, kind)) unversioned_.push_back({unversioned, kind});
  }
}

bool Scheme::Recognizes(const kube::GroupVersion& gv, std::string_view kind) const {
  return Has(kinds_, gv, kind) || Has(unversioned_, gv, kind);
}

base::Result<void> AddToScheme(const SchemeBuilder& builder, Scheme& scheme) {
  for (const auto& add : builder) {
    if (auto r = add(scheme); !r) return r;
  }
  return {};
}

}  // namespace kube
