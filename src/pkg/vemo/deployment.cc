// Deployments, Kubernetes services and namespaces of one model service.
#include <glog/logging.h>

#include "kube/errors.h"
#include "kube/groups.h"
#include "kube/options.h"
#include "kube/quantity.h"
#include "kube/request.h"
#include "pkg/vemo/kube_client.h"

namespace pkg::vemo {
namespace {

using kube::Json;

constexpr char kGPU[] = "alpha.kubernetes.io/nvidia-gpu";

// Background propagation removes the object at once and leaves its dependents, such as a
// deployment's pods, to the cluster's garbage collector. Without a grace value the field stays
// unset and the default applies.
kube::DeleteOptions Background(std::optional<std::int64_t> grace = std::nullopt) {
  kube::DeleteOptions options;
  options.GracePeriodSeconds = grace;
  options.PropagationPolicy = kube::kDeletePropagationBackground;
  return options;
}

// The existing quantity under name in list, or a new one of that format.
kube::Quantity QuantityIn(const Json& list, const char* name, kube::QuantityFormat format) {
  // A missing entry, a value that isn't a string and text that doesn't parse all end in the new
  // zero quantity; updateResource overwrites the number either way.
  if (list.is_object() && list.contains(name) && list[name].is_string()) {
    if (auto q = kube::Quantity::Parse(list[name].get<std::string>())) return *q;
  }
  return kube::Quantity::New(0, format);
}

// The first container's requests and limits from the record.
void updateResource(const Service& service, Json& container) {
  Json& resources = container["resources"];
  // Both lists are edited as copies of what is there, so resource names other than the three set
  // here survive. An absent section starts as an empty object.
  Json requests = resources.contains("requests") ? resources["requests"] : Json::object();
  Json limits = resources.contains("limits") ? resources["limits"] : Json::object();
  using F = kube::QuantityFormat;
  auto cpu_request = QuantityIn(requests, "cpu", F::DecimalSI);
  // CpuRequest counts thousandths of a core and CPU whole cores: 500 and 2 request half a core and
  // cap at two.
  cpu_request.SetMilli(service.CpuRequest);
  auto memory_request = QuantityIn(requests, "memory", F::BinarySI);
  // Memory counts millions of bytes, not MiB: 512 becomes 512000000 bytes.
  memory_request.Set(service.Memory * 1000000);
  auto cpu_limit = QuantityIn(limits, "cpu", F::DecimalSI);
  cpu_limit.Set(service.CPU);
  auto memory_limit = QuantityIn(limits, "memory", F::BinarySI);
  memory_limit.Set(service.Memory * 1000000);
  // A new GPU quantity has no format of its own, which is written in exponent form.
  auto gpu_request = QuantityIn(requests, kGPU, F::DecimalExponent);
  // Request and limit get the same count; with GPU 0 both entries are still written, as zero.
  gpu_request.Set(service.GPU);
  auto gpu_limit = QuantityIn(limits, kGPU, F::DecimalExponent);
  gpu_limit.Set(service.GPU);
  requests["cpu"] = cpu_request.String();
  requests["memory"] = memory_request.String();
  requests[kGPU] = gpu_request.String();
  limits["cpu"] = cpu_limit.String();
  limits["memory"] = memory_limit.String();
  limits[kGPU] = gpu_limit.String();
  resources["requests"] = std::move(requests);
  resources["limits"] = std::move(limits);
}

// Treats an object that is already gone as deleted, so a teardown can be repeated after a partial
// failure.
base::Result<void> Deleted(const base::Result<void>& r, const std::string& what,
                           const std::string& name, const std::string& skip) {
  if (r) return {};
  if (kube::IsNotFound(r.error())) {
    LOG(INFO) << skip;
    return {};
  }
  return base::Fail(Wrap(r.error(), "fail to delete " + what + " [" + name + "]: "));
}

}  // namespace

base::Result<int> KubeClient::GetDeploymentCount(const std::string& ns) const {
  auto set = core();
  if (!set) return base::Fail(set.error());
  auto list = (*set)->Resource(resources::kExtensionsDeployments, ns).List();
  if (!list) return base::Fail(list.error());
  const int count = (*list).contains("items") ? static_cast<int>((*list)["items"].size()) : 0;
  LOG(INFO) << "deployment count of apps/v1 is: " << count;
  return count;
}

// Edits a local copy of the deployment and sends its difference from what was read as a JSON
// patch. Nothing is written to the cluster before that patch, so an earlier error leaves the
// deployment as it was. Fields left alone are absent from the patch, which lets another writer's
// changes to them stand.
base::Result<void> KubeClient::UpdateDeployment(const Service& service, bool image) const {
  auto set = core();
  if (!set) return base::Fail(set.error());
  auto client = (*set)->Resource(resources::kExtensionsDeployments, service.Namespace);
  auto read = client.Get(service.KubeName);
  if (!read) return base::Fail(Wrap(read.error(), "fail to get deployment: "));
  const Json old = *read;
  Json deployment = *read;
  deployment["spec"]["replicas"] = service.Instance;
  std::string text = service.Image;
  // Drops the first "-vpc", 4 characters long: "reg-vpc/m:1" becomes "reg/m:1".
  if (auto at = text.find("-vpc"); at != std::string::npos) text.erase(at, 4);
  Json& pod = deployment["spec"]["template"];
  Json& spec = pod["spec"];
  const auto no_container = [&] {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "deployment [" + service.KubeName + "] has no container");
  };
  // The new image goes into the first init container; the main container's image is left as it is.
  if (image) {
    if (!spec.contains("initContainers") || !spec["initContainers"].is_array() ||
        spec["initContainers"].empty())
      return no_container();
    spec["initContainers"][0]["image"] = text;
    if (pod.contains("metadata") && pod["metadata"].contains("annotations") &&
        pod["metadata"]["annotations"].is_object()) {
      // Older clusters read init containers from these annotations, so they have to match the
      // spec. Marshalling comes after the image is set, or they would carry the previous one.
      auto list = base::Marshal(spec["initContainers"]);
      if (!list) return base::Fail(list.error());
      pod["metadata"]["annotations"]["pod.alpha.kubernetes.io/init-containers"] = *list;
      pod["metadata"]["annotations"]["pod.beta.kubernetes.io/init-containers"] = *list;
    }
  }
  if (!spec.contains("containers") || !spec["containers"].is_array() || spec["containers"].empty())
    return no_container();
  updateResource(service, spec["containers"][0]);
  // A toleration merely admits the pods to nodes tainted for the group, while the selector keeps
  // them off other nodes, so dedicating a service takes both. An empty Resource removes both,
  // undoing an earlier assignment.
  if (!service.Resource.empty()) {
    spec["tolerations"] = Json::array({{{"key", kPrivateTaintKey},
                                        {"operator", "Equal"},
                                        {"value", service.Resource},
                                        {"effect", "NoSchedule"}}});
    spec["nodeSelector"] = {{kGroupLabelKey, service.Resource}};
  } else {
    spec.erase("tolerations");
    spec.erase("nodeSelector");
  }
  // Going from 1 to 3 replicas alone yields one replace operation on /spec/replicas. With no
  // change the patch is an empty array and is still sent.
  const std::string patch = Json::diff(old, deployment).dump(2);
  LOG(INFO) << "deployment update patch: \n" << patch;
  auto patched = client.Patch(service.KubeName, kube::kJSONPatchType, patch);
  if (!patched) return base::Fail(patched.error());
  return {};
}

// Writes the whole object back with the resourceVersion it was read with, so a change by another
// writer in between makes the update fail as a conflict, which isn't retried here.
base::Result<void> KubeClient::ScaleDeployment(const Service& service, int replicas) const {
  auto set = core();
  if (!set) return base::Fail(set.error());
  auto client = (*set)->Resource(resources::kExtensionsDeployments, service.Namespace);
  auto deployment = client.Get(service.KubeName);
  if (!deployment) return base::Fail(Wrap(deployment.error(), "fail to get deployment: "));
  (*deployment)["spec"]["replicas"] = replicas;
  auto updated = client.Update(std::move(*deployment));
  if (!updated) return base::Fail(Wrap(updated.error(), "fail to scale deployment: "));
  return {};
}

base::Result<void> KubeClient::DeleteDeployment(const Service& service) const {
  auto set = core();
  if (!set) return base::Fail(set.error());
  auto deleted = (*set)
                     ->Resource(resources::kExtensionsDeployments, service.Namespace)
                     .Delete(service.KubeName, Background());
  // Any failure of the first call leads to a second try through the other API group, and that
  // second result is the one Deleted judges.
  if (!deleted) {
    deleted = (*set)
                  ->Resource(resources::kAppsV1beta1Deployments, service.Namespace)
                  .Delete(service.KubeName, Background());
  }
  if (deleted) LOG(INFO) << "Start deleting deployment [" << service.KubeName << "]";
  return Deleted(deleted, "deployment", service.KubeName,
                 "delete deployment [" + service.KubeName + "] but not found, skip");
}

base::Result<void> KubeClient::DeleteService(const Service& service) const {
  auto set = core();
  if (!set) return base::Fail(set.error());
  auto deleted = (*set)
                     ->Resource(resources::kServices, service.Namespace)
                     .Delete(service.KubeName + "-service", Background());
  return Deleted(deleted, "service", service.KubeName,
                 "delete service [" + service.KubeName + "] but not found, skip");
}

base::Result<void> KubeClient::DeleteNamespace(const Service& service) const {
  auto set = core();
  if (!set) return base::Fail(set.error());
  // Namespaces are cluster-wide objects, hence the empty namespace argument. Deleting one takes
  // the objects inside it along.
  auto deleted =
      (*set)->Resource(resources::kNamespaces, "").Delete(service.Namespace, Background(0));
  return Deleted(deleted, "namespace", service.Namespace,
                 "delete namespace [" + service.Namespace + "], but not found, skip");
}

}  // namespace pkg::vemo
