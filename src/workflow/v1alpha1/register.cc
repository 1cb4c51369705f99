/*
 * Fills a scheme with the workflow kinds: AddToScheme runs the builder, whose one function adds
 * each kind under the shared group version and then calls AddToGroupVersion for it.
 */
#include "workflow/v1alpha1/register.h"

#include "kube/groups.h"

namespace workflow::v1alpha1 {
namespace {

// T needs a KindName specialization; the primary template has no body, so a type without one fails
// at link time.
template <class T>
void Add(Scheme& scheme) {
  scheme.AddKnownType<T>(SchemeGroupVersion(), std::string(KindName<T>()));
}

base::Result<void> addKnownTypes(Scheme& scheme) {
  Add<Workflow>(scheme);
  Add<WorkflowList>(scheme);
  Add<WorkflowEventBinding>(scheme);
  Add<WorkflowEventBindingList>(scheme);
  Add<WorkflowTemplate>(scheme);
  Add<WorkflowTemplateList>(scheme);
  Add<CronWorkflow>(scheme);
  Add<CronWorkflowList>(scheme);
  Add<ClusterWorkflowTemplate>(scheme);
  Add<ClusterWorkflowTemplateList>(scheme);
  scheme.AddToGroupVersion(SchemeGroupVersion());
  return {};
}

}  // namespace

const kube::GroupVersion& SchemeGroupVersion() {
  static const kube::GroupVersion gv{kube::kWorkflowGroup, "v1alpha1"};
  return gv;
}

const kube::SchemeBuilder& SchemeBuilder() {
  // Built once, on the first call; later calls share it.
  static const kube::SchemeBuilder builder = {addKnownTypes};
  return builder;
}

base::Result<void> AddToScheme(Scheme& scheme) {
  return kube::AddToScheme(SchemeBuilder(), scheme);
}

}  // namespace workflow::v1alpha1
