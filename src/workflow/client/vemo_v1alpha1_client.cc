#include "workflow/client/vemo_v1alpha1_client.h"

#include "workflow/client/scheme.h"
#include "workflow/v1alpha1/register.h"

namespace workflow::client {

base::Result<void> setConfigDefaults(kube::RestConfig& config) {
  config.GroupVersion = v1alpha1::SchemeGroupVersion();
  config.APIPath = "/apis";
  if (config.UserAgent.empty()) config.UserAgent = kube::DefaultUserAgent();
  return {};
}

base::Result<VemoV1alpha1Client> VemoV1alpha1Client::NewForConfig(const kube::RestConfig& config) {
  const auto& built = scheme::Scheme();
  if (!built) return std::unexpected(built.error());
  kube::RestConfig copy = config;
  if (auto r = setConfigDefaults(copy); !r) return std::unexpected(r.error());
  auto rest = kube::RESTClient::For(copy);
  if (!rest) return std::unexpected(rest.error());
  return VemoV1alpha1Client(std::move(*rest), *built);
}

ClusterWorkflowTemplateInterface VemoV1alpha1Client::ClusterWorkflowTemplates() const {
  return {restClient_, scheme_, "clusterworkflowtemplates", ""};
}
CronWorkflowInterface VemoV1alpha1Client::CronWorkflows(std::string ns) const {
  return {restClient_, scheme_, "cronworkflows", std::move(ns)};
}
WorkflowEventBindingInterface VemoV1alpha1Client::WorkflowEventBindings(std::string ns) const {
  return {restClient_, scheme_, "workfloweventbindings", std::move(ns)};
}
WorkflowTemplateInterface VemoV1alpha1Client::WorkflowTemplates(std::string ns) const {
  return {restClient_, scheme_, "workflowtemplates", std::move(ns)};
}
WorkflowInterface VemoV1alpha1Client::Workflows(std::string ns) const {
  return {restClient_, scheme_, "workflows", std::move(ns)};
}

}  // namespace workflow::client
