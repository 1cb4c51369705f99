/*
 * Keeps lists of kinds and a map from record type to kind, filled by registration calls and
 * queried afterwards. Versioned and unversioned kinds are stored apart: KindIn searches only the
 * former, Recognizes both. BuildScheme registers the core v1 kinds before it runs the builder's
 * functions, so those come first when KindIn falls back on registration order.
 */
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
  // try_emplace leaves an existing entry alone, so registering a record again may add a kind to
  // kinds_, but KindFor still answers with the first.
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

const Scheme::Kind* Scheme::Registered(std::type_index record) const {
  auto it = records_.find(record);
  if (it == records_.end()) return nullptr;
  return &it->second;
}

bool Scheme::Recognizes(const kube::GroupVersion& gv, std::string_view kind) const {
  return Has(kinds_, gv, kind) || Has(unversioned_, gv, kind);
}

const Scheme::Kind* Scheme::KindIn(std::string_view kind,
                                   const kube::GroupVersion& preferred) const {
  // With DeleteOptions registered under v1 and then apps/v1, preferring batch/v1 yields the v1
  // entry. The result points into kinds_, so a later registration can invalidate it.
  const Kind* first = nullptr;
  for (const Kind& k : kinds_) {
    if (k.Name != kind) continue;
    if (k.GroupVersion == preferred) return &k;
    if (first == nullptr) first = &k;
  }
  return first;
}

base::Result<void> AddToScheme(const SchemeBuilder& builder, Scheme& scheme) {
  for (const auto& add : builder) {
    if (auto r = add(scheme); !r) return r;
  }
  return {};
}

base::Result<std::shared_ptr<const Scheme>> BuildScheme(const SchemeBuilder& builder) {
  auto scheme = std::make_shared<Scheme>();
  scheme->AddToGroupVersion({"", "v1"});
  if (auto r = AddToScheme(builder, *scheme); !r) return base::Fail(r.error());
  return scheme;
}

}  // namespace kube
