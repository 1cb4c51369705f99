/*
 * Makes the group's client by giving Build the settings function and the scheme, then hands out
 * typed clients that differ in their object types, resource name and namespace.
 */
#include "workflow/client/vemo_v1alpha1_client.h"

#include "workflow/client/scheme.h"
#include "workflow/v1alpha1/register.h"

namespace workflow::client {

// Overwrites the group version and API path whatever config held, but keeps a user agent that is
// already set. It has no failing path.
base::Result<void> setConfigDefaults(kube::RestConfig& config) {
  config.GroupVersion = v1alpha1::SchemeGroupVersion();
  config.APIPath = "/apis";
  if (config.UserAgent.empty()) config.UserAgent = kube::DefaultUserAgent();
  return {};
}

base::Result<VemoV1alpha1Client> VemoV1alpha1Client::NewForConfig(const kube::RestConfig& config) {
  // The scheme is passed on as a Result, not opened here.
  auto group = Build(config, setConfigDefaults, scheme::Scheme());
  if (!group) return base::Fail(group.error());
  return VemoV1alpha1Client(std::move(*group));
}

// Takes no namespace because these templates are cluster-wide; the empty string stands in its
// place.
ClusterWorkflowTemplateInterface VemoV1alpha1Client::ClusterWorkflowTemplates() const {
  return Resource<ClusterWorkflowTemplateInterface>("clusterworkflowtemplates", "");
}
CronWorkflowInterface VemoV1alpha1Client::CronWorkflows(std::string ns) const {
  return Resource<CronWorkflowInterface>("cronworkflows", std::move(ns));
}
WorkflowEventBindingInterface VemoV1alpha1Client::WorkflowEventBindings(std::string ns) const {
  return Resource<WorkflowEventBindingInterface>("workfloweventbindings", std::move(ns));
}
WorkflowTemplateInterface VemoV1alpha1Client::WorkflowTemplates(std::string ns) const {
  return Resource<WorkflowTemplateInterface>("workflowtemplates", std::move(ns));
}
WorkflowInterface VemoV1alpha1Client::Workflows(std::string ns) const {
  return Resource<WorkflowInterface>("workflows", std::move(ns));
}

}  // namespace workflow::client
