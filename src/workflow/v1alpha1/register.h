// The group version of the workflow resources and their registration with an
// object scheme: the ten kinds (each followed by its list) under their kind
// names, then the standard option and watch-event kinds. The package's
// builder is made on first use and only read afterwards; a Scheme is a plain
// value, not safe to change from several threads at once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "kube/rest_config.h"
#include "workflow/v1alpha1/workflow.h"

namespace workflow::v1alpha1 {

// "workflow.vemo.example.com/v1alpha1".
const kube::GroupVersion& SchemeGroupVersion();

// The kinds known to a client, in the order they were registered.
class Scheme {
 public:
  struct Kind {
    kube::GroupVersion GroupVersion;
    std::string Name;
  };

  void AddKnownTypes(const kube::GroupVersion& gv, const std::vector<std::string>& kinds);
  bool Recognizes(const kube::GroupVersion& gv, std::string_view kind) const;
  const std::vector<Kind>& Kinds() const { return kinds_; }

 private:
  std::vector<Kind> kinds_;
};

using SchemeBuilderFunc = std::function<base::Result<void>(Scheme&)>;
// The registration functions of the package (one: the known types).
const std::vector<SchemeBuilderFunc>& SchemeBuilder();
// Runs the builder's functions in order; the first error ends it.
base::Result<void> AddToScheme(Scheme& scheme);

// The kind name of a record, the "kind" of its JSON form.
template <class T>
std::string_view KindName();
#define WORKFLOW_KIND(T)                  \
  template <>                             \
  inline std::string_view KindName<T>() { \
    return #T;                            \
  }
WORKFLOW_KIND(Workflow)
WORKFLOW_KIND(WorkflowList)
WORKFLOW_KIND(WorkflowEventBinding)
WORKFLOW_KIND(WorkflowEventBindingList)
WORKFLOW_KIND(WorkflowTemplate)
WORKFLOW_KIND(WorkflowTemplateList)
WORKFLOW_KIND(CronWorkflow)
WORKFLOW_KIND(CronWorkflowList)
WORKFLOW_KIND(ClusterWorkflowTemplate)
WORKFLOW_KIND(ClusterWorkflowTemplateList)
#undef WORKFLOW_KIND

}  // namespace workflow::v1alpha1
