#include "workflow/client/scheme.h"

#include "workflow/v1alpha1/register.h"

namespace workflow::client::scheme {

const kube::SchemeBuilder& localSchemeBuilder() {
  static const kube::SchemeBuilder builder = {v1alpha1::AddToScheme};
  return builder;
}

base::Result<void> AddToScheme(kube::Scheme& scheme) {
  return kube::AddToScheme(localSchemeBuilder(), scheme);
}

const base::Result<std::shared_ptr<const kube::Scheme>>& Scheme() {
  static const base::Result<std::shared_ptr<const kube::Scheme>> built =
      []() -> base::Result<std::shared_ptr<const kube::Scheme>> {
    auto scheme = std::make_shared<kube::Scheme>();
    scheme->AddToGroupVersion({"", "v1"});
    if (auto r = AddToScheme(*scheme); !r) return std::unexpected(r.error());
    return scheme;
  }();
  return built;
}

}  // namespace workflow::client::scheme
