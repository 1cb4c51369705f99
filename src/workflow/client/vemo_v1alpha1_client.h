// The client of the workflow group "workflow.vemo.example.com/v1alpha1": a
// REST client bound to the group's base path, and the typed client of each of
// its five resources, made afresh on every call. The cluster-wide templates
// have no namespace segment; an empty namespace reaches every namespace.
//
//   auto group = workflow::client::VemoV1alpha1Client::NewForConfig(config);
//   auto list = group->Workflows("demo").List(kube::Background(), options);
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
#include "workflow/v1alpha1/raw_items.h"
#include "workflow/v1alpha1/workflow.h"

namespace workflow::client {

// Replies are read so that items and amounts keep their bytes.
template <class Object, class ObjectList>
using WorkflowResource = kube::TypedClient<Object, ObjectList, false, v1alpha1::KeepingItems>;

using ClusterWorkflowTemplateInterface =
    WorkflowResource<v1alpha1::ClusterWorkflowTemplate, v1alpha1::ClusterWorkflowTemplateList>;
using CronWorkflowInterface = WorkflowResource<v1alpha1::CronWorkflow, v1alpha1::CronWorkflowList>;
using WorkflowEventBindingInterface =
    WorkflowResource<v1alpha1::WorkflowEventBinding, v1alpha1::WorkflowEventBindingList>;
using WorkflowInterface = WorkflowResource<v1alpha1::Workflow, v1alpha1::WorkflowList>;
using WorkflowTemplateInterface =
    WorkflowResource<v1alpha1::WorkflowTemplate, v1alpha1::WorkflowTemplateList>;

// The group's settings on config: its group version, "/apis", and the
// default user agent when config names none.
base::Result<void> setConfigDefaults(kube::RestConfig& config);

class VemoV1alpha1Client : public kube::GroupClient {
 public:
  // A client for a copy of config with the group's settings.
  static base::Result<VemoV1alpha1Client> NewForConfig(const kube::RestConfig& config);

  ClusterWorkflowTemplateInterface ClusterWorkflowTemplates() const;
  CronWorkflowInterface CronWorkflows(std::string ns) const;
  WorkflowEventBindingInterface WorkflowEventBindings(std::string ns) const;
  WorkflowTemplateInterface WorkflowTemplates(std::string ns) const;
  WorkflowInterface Workflows(std::string ns) const;

 private:
  explicit VemoV1alpha1Client(kube::GroupClient group) : kube::GroupClient(std::move(group)) {}
};

using VemoV1alpha1Interface = VemoV1alpha1Client;

}  // namespace workflow::client
