#include "workflow/v1alpha1/register.h"

#include <algorithm>

#include "kube/groups.h"

namespace workflow::v1alpha1 {
namespace {

base::Result<void> addKnownTypes(Scheme& scheme) {
  scheme.AddKnownTypes(
      SchemeGroupVersion(),
      {std::string(KindName<Workflow>()), std::string(KindName<WorkflowList>()),
       std::string(KindName<WorkflowEventBinding>()),
       std::string(KindName<WorkflowEventBindingList>()), std::string(KindName<WorkflowTemplate>()),
       std::string(KindName<WorkflowTemplateList>()), std::string(KindName<CronWorkflow>()),
       std::string(KindName<CronWorkflowList>()), std::string(KindName<ClusterWorkflowTemplate>()),
       std::string(KindName<ClusterWorkflowTemplateList>())});
  // The object model's own kinds for the same group version.
  scheme.AddKnownTypes(SchemeGroupVersion(),
                       {"WatchEvent", "ListOptions", "GetOptions", "DeleteOptions", "CreateOptions",
                        "UpdateOptions", "PatchOptions"});
  return {};
}

}  // namespace

const kube::GroupVersion& SchemeGroupVersion() {
  static const kube::GroupVersion gv{kube::kWorkflowGroup, "v1alpha1"};
  return gv;
}

void Scheme::AddKnownTypes(const kube::GroupVersion& gv, const std::vector<std::string>& kinds) {
  for (const auto& kind : kinds) {
    if (!Recognizes(gv, kind)) kinds_.push_back({gv, kind});
  }
}

bool Scheme::Recognizes(const kube::GroupVersion& gv, std::string_view kind) const {
  return std::any_of(kinds_.begin(), kinds_.end(),
                     [&](const Kind& k) { return k.GroupVersion == gv && k.Name == kind; });
}

const std::vector<SchemeBuilderFunc>& SchemeBuilder() {
  static const std::vector<SchemeBuilderFunc> builder = {addKnownTypes};
  return builder;
}

base::Result<void> AddToScheme(Scheme& scheme) {
  for (const auto& add : SchemeBuilder()) {
    if (auto r = add(scheme); !r) return r;
  }
  return {};
}

}  // namespace workflow::v1alpha1
