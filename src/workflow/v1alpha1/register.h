// The group version of the workflow resources and their registration with an
// object scheme: the ten kinds (each followed by its list) under their kind
// names, then the standard option and watch-event kinds. The package's
// builder is made on first use and only read afterwards.
#pragma once

#include <string_view>

#include "base/error.h"
#include "kube/rest_config.h"
#include "kube/scheme.h"
#include "workflow/v1alpha1/workflow.h"

namespace workflow::v1alpha1 {

// "workflow.vemo.example.com/v1alpha1".
const kube::GroupVersion& SchemeGroupVersion();

using kube::Scheme;
using kube::SchemeBuilderFunc;
// The registration functions of the package (one: the known types).
const kube::SchemeBuilder& SchemeBuilder();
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
