// KubeClient: the cluster library's handle on one Kubernetes cluster. It
// holds four client sets built from one kubeconfig (the core one, the
// platform resources', the workflow resources' and the broadcast jobs') and
// the API server's version, which picks the ingress API.
//
//   pkg::vemo::KubeClient client;
//   if (auto r = client.InitKubeClient("kubeconfig"); !r) return r;
//   auto ingress = client.GetObject("ns", "ns", "ingress");
//
// Every request runs on the caller's thread and none is retried except where
// an operation says so. InitKubeClient and SetKubeClientSet write the fields;
// every other operation only reads them, so a filled handle may serve several
// threads at once.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "kube/codec.h"
#include "kube/discovery.h"
#include "kube/dynamic.h"
#include "kube/kinds.h"
#include "kube/rest_config.h"
#include "pkg/crd/client/vemo_v1_client.h"
#include "pkg/crd/travanta/client.h"
#include "pkg/vemo/pod_info.h"
#include "pkg/vemo/resource_job_attribute.h"
#include "pkg/vemo/service.h"
#include "pkg/vemo/template_data.h"
#include "workflow/client/clientset.h"

namespace pkg::vemo {

// The core client set: objects of the built-in API groups as JSON documents
// and a discovery client of the server's root, sharing one rate limiter.
class CoreClientset {
 public:
  static base::Result<CoreClientset> NewForConfig(const kube::RestConfig& config);

  // The client of one resource in namespace ns ("" for none).
  kube::ResourceClient Resource(const kube::GroupVersionResource& resource,
                                const std::string& ns) const;
  const kube::DiscoveryClient& Discovery() const { return discovery_; }
  // The log request of a pod's container.
  base::Result<kube::Request> PodLogs(const std::string& ns, const std::string& pod,
                                      const kube::PodLogOptions& options) const {
    return dynamic_->PodLogs(ns, pod, options);
  }

 private:
  CoreClientset(std::shared_ptr<kube::DynamicClient> dynamic, kube::DiscoveryClient discovery)
      : dynamic_(std::move(dynamic)), discovery_(std::move(discovery)) {}

  std::shared_ptr<kube::DynamicClient> dynamic_;
  kube::DiscoveryClient discovery_;
};

// The resources the operations read and write.
namespace resources {
inline const kube::GroupVersionResource kSecrets{"", "v1", "secrets"};
inline const kube::GroupVersionResource kServices{"", "v1", "services"};
inline const kube::GroupVersionResource kNamespaces{"", "v1", "namespaces"};
inline const kube::GroupVersionResource kConfigMaps{"", "v1", "configmaps"};
inline const kube::GroupVersionResource kExtensionsIngresses{"extensions", "v1beta1", "ingresses"};
inline const kube::GroupVersionResource kNetworkingIngresses{"networking.k8s.io", "v1",
                                                             "ingresses"};
inline const kube::GroupVersionResource kExtensionsDeployments{"extensions", "v1beta1",
                                                               "deployments"};
inline const kube::GroupVersionResource kAppsV1beta1Deployments{"apps", "v1beta1", "deployments"};
inline const kube::GroupVersionResource kRoleBindings{"rbac.authorization.k8s.io", "v1",
                                                      "rolebindings"};
}  // namespace resources

// The prefix of the platform resources' raw requests.
std::string PlatformPrefix();

class KubeClient {
 public:
  base::Result<void> InitKubeClient(const std::string& kubeconfig);

  void SetKubeClientSet(std::shared_ptr<const CoreClientset> clientset) {
    clientset_ = std::move(clientset);
  }
  const std::shared_ptr<const CoreClientset>& GetKubeClientSet() const { return clientset_; }
  const std::shared_ptr<const CoreClientset>& ClientSet() const { return clientset_; }
  // The REST client of the core set's discovery client; nullopt without one.
  std::optional<kube::RESTClient> RESTClient() const;
  const std::string& kubeVersion() const { return kubeVersion_; }

  // One object by kind: "secret", "ingress", "service", "namespace",
  // "deployment", "serviceCRD" or "roleBinding".
  base::Result<kube::Json> GetObject(const std::string& ns, const std::string& name,
                                     const std::string& kind) const;

  // Renders "template/<name>" with data into JSON; resource names the template.
  base::Result<std::string> RenderTemplate(const TemplateData& data, const std::string& name,
                                           const std::string& resource) const;
  base::Result<void> CreateByTemplate(const TemplateData& data, const std::string& ns,
                                      const std::string& name, const std::string& prefix,
                                      const std::string& resource) const;
  base::Result<void> UpdateByTemplate(const TemplateData& data, const std::string& ns,
                                      const std::string& object, const std::string& name,
                                      const std::string& prefix, const std::string& resource) const;
  base::Result<void> CreateObject(const std::string& ns, const std::string& prefix,
                                  const std::string& resource, const std::string& json) const;
  base::Result<void> UpdateObject(const std::string& ns, const std::string& prefix,
                                  const std::string& resource, const std::string& name,
                                  const std::string& json) const;

  base::Result<void> CreateDeployment(const TemplateData& data, const std::string& ns) const;
  base::Result<void> CreateService(const TemplateData& data, const std::string& ns) const;
  base::Result<void> CreateIngress(const TemplateData& data, const std::string& ns) const;
  base::Result<void> CreateAutoScaler(const TemplateData& data, const std::string& ns) const;
  base::Result<void> CreateRoleBinding(const Service& service) const;

  base::Result<void> CreateNamespace(const Service& service) const;
  base::Result<void> CreateSecrets(const Service& service, const std::string& source_ns,
                                   const std::vector<std::string>& names) const;
  base::Result<void> CreateConfigMap(const Service& service,
                                     const std::map<std::string, std::string>& data) const;
  base::Result<void> CreateTravantaBroadcastJob(const std::string& ns, const std::string& name,
                                                const std::string& json) const;
  base::Result<void> DeleteTravantaBroadcastJob(const std::string& ns,
                                                const std::string& name) const;

  // Ingress traffic: the namespace's ingress, named like the namespace.
  base::Result<void> AddServiceToIngress(const Service& service) const;
  base::Result<void> ModifyIngressForRelease(const Service& service, int weight) const;
  base::Result<void> SetExtensionIngress(const Service& service, int weight) const;
  base::Result<void> SetNetWorkingIngress(const Service& service, int weight) const;
  base::Result<void> ModifyIngressForMirror(const Service& service,
                                            const std::vector<Service>& targets, int ratio) const;
  base::Result<void> DeleteServiceIngressRule(const Service& service) const;

  // Deployments, services and namespaces of one model service.
  base::Result<int> GetDeploymentCount(const std::string& ns) const;
  base::Result<void> UpdateDeployment(const Service& service, bool image) const;
  base::Result<void> ScaleDeployment(const Service& service, int replicas) const;
  base::Result<void> DeleteDeployment(const Service& service) const;
  base::Result<void> DeleteService(const Service& service) const;
  base::Result<void> DeleteNamespace(const Service& service) const;

  // The platform's service and model resources (kube_service.cc). Operations
  // on a record address the resource KubeName in Namespace.
  base::Result<void> CreateVemoService(const Service& service) const;
  // Patches from the template; six attempts 50 ms apart.
  base::Result<void> UpdateVemoService(const Service& service) const;
  base::Result<void> UpdateCRDMessage(const std::string& ns, const std::string& name,
                                      const std::string& message) const;
  // Marks the resource "Failed" with the message.
  base::Result<void> UpdateCRDErrorMessage(const std::string& ns, const std::string& name,
                                           const std::string& message) const;
  // Stores properties base64-encoded in the spec.
  base::Result<void> UpdateCRDProperties(const std::string& ns, const std::string& name,
                                         const std::string& properties) const;
  base::Result<std::string> GetCRDConfig(const std::string& ns, const std::string& name) const;
  base::Result<std::string> GetCRDType(const std::string& ns, const std::string& name) const;
  // The decoded properties; "{}" when there are none.
  base::Result<std::string> GetServiceProperties(const Service& service) const;
  // The instance count of the resource's first node.
  base::Result<std::int64_t> GetServiceInstanceCount(const Service& service) const;
  base::Result<void> DeleteVemoService(const Service& service) const;
  base::Result<std::vector<crd::Service>> ListVemoService(const std::string& ns) const;
  base::Result<crd::Model> GetModel(const std::string& ns, const std::string& name) const;
  base::Result<void> CreateModel(const crd::Model& model) const;
  base::Result<void> UpdateModel(const crd::Model& model) const;
  // A model that is not there counts as deleted.
  base::Result<void> DeleteModel(const std::string& ns, const std::string& name) const;

  // Nodes and resource groups, pods and workers, resource jobs and the
  // workflow list. Views are JSON objects; quantities in them are texts.
  base::Result<std::vector<NodeInfo>> ListNodes() const;
  base::Result<kube::Json> GetNodeDetail(const std::string& name) const;
  // The views of the node's pods: system pods, then user pods; none when the
  // listing fails.
  std::pair<std::vector<kube::Json>, std::vector<kube::Json>> GetNodePods(
      const std::string& name) const;
  base::Result<void> DisableNode(const std::string& name) const;
  base::Result<void> CordonNode(const std::string& name) const;
  base::Result<void> UnCordonNode(const std::string& name) const;
  base::Result<void> DeleteNode(const std::string& name) const;
  base::Result<void> UpdateNodeResourceGroup(const std::string& name,
                                             const std::string& group) const;
  base::Result<void> RemoveNodeResourceGroup(const std::string& name) const;
  base::Result<void> SetNodeResource(const std::string& name, const std::string& group) const;
  base::Result<void> SetNodeAnnotation(const std::string& name, const std::string& key,
                                       const std::string& value) const;
  base::Result<void> KillPodsOnNode(const std::string& node,
                                    const std::vector<std::string>& names) const;
  base::Result<std::vector<PodInfo>> ListWorkers(const Service& service) const;
  base::Result<std::vector<PodInfo>> ListWorkersInNode(
      const std::string& node, const std::vector<PodFilterFunc>& filters = {}) const;
  std::vector<kube::Json> GetPods(const std::string& ns, const std::string& name,
                                  const std::string& label) const;
  base::Result<kube::Json> GetPod(const std::string& ns, const std::string& name) const;
  base::Result<kube::Json> GetEvents(const std::string& ns) const;
  base::Result<std::string> GetPodLogs(const std::string& ns, const std::string& pod,
                                       const std::string& container, std::int64_t lines,
                                       std::int64_t hours, bool previous) const;
  base::Result<crd::Service> GetService(const std::string& ns, const std::string& name) const;
  std::vector<kube::Json> GetPodContainer(const std::string& ns, const std::string& name) const;
  base::Result<void> DeletePod(const std::string& ns, const std::string& name) const;
  // Every instance ready and as many as service.Instance.
  base::Result<bool> IsRunning(const Service& service) const;
  base::Result<void> CreateResourceJob(const ResourceJobAttribute& job) const;
  base::Result<void> DeleteResourceJob(const ResourceJobAttribute& job) const;
  base::Result<void> DeleteResourceInstanceJob(const ResourceJobAttribute& job) const;
  base::Result<void> CreateNetworkInterfaceJob(const ResourceJobAttribute& job) const;
  base::Result<void> DeleteNetworkInterfaceJob(const ResourceJobAttribute& job) const;
  base::Result<void> CreateVYLJob(const ResourceJobAttribute& job) const;
  base::Result<void> DeleteVYLJob(const ResourceJobAttribute& job) const;
  // Polls every 2 s (on the current clock) until the deployment's instances
  // are all ready, for at most timeout seconds.
  base::Result<void> WaitForCompletion(const std::string& ns, const std::string& name,
                                       std::int64_t timeout) const;
  base::Result<workflow::v1alpha1::WorkflowList> GetWorkflowList(const std::string& ns) const;

 private:
  base::Result<const CoreClientset*> core() const;
  base::Result<void> SendRaw(kube::Request request) const;
  base::Result<void> ReleaseRewrite(const Service& service, int weight, bool networking) const;
  // Reads the ingress, changes it and writes it back with the version read;
  // on a conflict, up to attempts times in all.
  struct IngressEdit;
  base::Result<void> EditIngress(const IngressEdit& edit) const;

  std::shared_ptr<const CoreClientset> clientset_;
  std::optional<crd::client::VemoV1Client> vemoclientset_;
  std::optional<workflow::client::Clientset> wfclientset_;
  std::optional<crd::travanta::Clientset> travantaclientset_;
  std::string kubeVersion_;
};

// The failure of an operation whose client set ("k8s", "vemo", "workflow")
// was never built.
base::Error Unbuilt(std::string_view what);

// The client's core client set, or an error when it was never built.
base::Result<const CoreClientset*> CoreOf(const KubeClient& client);

// An error with text in front of its message, keeping its kind and detail.
base::Error Wrap(const base::Error& error, const std::string& text);

}  // namespace pkg::vemo
