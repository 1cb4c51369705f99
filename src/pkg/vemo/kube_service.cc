// The KubeClient operations on the platform's service and model resources.
#include <chrono>
#include <functional>

#include "base/base64.h"
#include "base/retry.h"
#include "kube/errors.h"
#include "pkg/vemo/kube_client.h"
#include "pkg/vemo/template_data.h"

namespace pkg::vemo {
namespace {

using Vemo = std::optional<crd::client::VemoV1Client>;

// Turns a client that was not set up into an Unbuilt error rather than a dereference of an empty
// optional. The pointer it returns borrows from that optional and must not outlive it.
base::Result<const crd::client::VemoV1Client*> Built(const Vemo& vemo) {
  if (!vemo) return base::Fail(Unbuilt("vemo"));
  return &*vemo;
}

// The shared path of the single-service getters and of Edit. A failed lookup comes back with the
// client's own error, unwrapped.
base::Result<crd::Service> Read(const Vemo& vemo, const std::string& ns, const std::string& name) {
  auto client = Built(vemo);
  if (!client) return base::Fail(client.error());
  return (*client)->Services(ns).Get(kube::Background(), name, {});
}

// Reads the service resource, changes it and writes the whole object back
// with its Update, at the resourceVersion it was read at.
base::Result<void> Edit(const Vemo& vemo, const std::string& ns, const std::string& name,
                        const std::function<void(crd::Service&)>& change) {
  auto service = Read(vemo, ns, name);
  if (!service) return base::Fail(service.error());
  change(*service);
  // Dereferencing vemo without Built is valid only because Read has already failed for an empty
  // optional. If another writer changed the object since the read, the server refuses this write
  // as a conflict. Nothing retries here, so the caller must call again, which rereads.
  auto written = vemo->Services(ns).Update(kube::Background(), *service);
  if (!written) return base::Fail(written.error());
  return {};
}

}  // namespace

base::Result<crd::Service> KubeClient::GetService(const std::string& ns,
                                                  const std::string& name) const {
  return Read(vemoclientset_, ns, name);
}

// Sends template values rather than a typed object as CreateModel does, so a field missing from
// ServiceData cannot reach the template.
base::Result<void> KubeClient::CreateVemoService(const Service& service) const {
  return CreateByTemplate(ServiceData(service), service.Namespace, "vemoservice.yaml",
                          PlatformPrefix(), "services");
}

base::Result<void> KubeClient::UpdateVemoService(const Service& service) const {
  constexpr int kAttempts = 6;
  constexpr auto kPause = std::chrono::milliseconds(50);
  // Rendered once before the loop, so each attempt sends the same values even if several are
  // needed.
  const TemplateData data = ServiceData(service);
  base::Result<void> patched;
  base::Retry({.interval = kPause, .limit = kAttempts}, [&](int) {
    // Addresses the resource by KubeName, not by ServiceName. Each attempt overwrites patched, so
    // the error reported at the end is the last one.
    patched = UpdateByTemplate(data, service.Namespace, service.KubeName, "vemoservice-patch.yaml",
                               PlatformPrefix(), "services");
    // Any failure is retried, including one that a repeat cannot cure, so a lasting error is
    // reported only after the attempts and their 50 ms pauses.
    return patched ? base::Step::kDone : base::Step::kRetry;
  });
  if (patched) return {};
  return base::Fail(Wrap(patched.error(), "[ALERT] Update service [" + service.KubeName +
                                              "] in namespace [" + service.Namespace +
                                              "] error: "));
}

// Leaves Status.Status and Reason as they were, so progress text can change without moving the
// service to another state.
base::Result<void> KubeClient::UpdateCRDMessage(const std::string& ns, const std::string& name,
                                                const std::string& message) const {
  return Edit(vemoclientset_, ns, name,
              [&](crd::Service& service) { service.Status.Message = message; });
}

// Marks the service failed and picks a Reason from the state it failed in. "Creating" gives
// "FAILED"; "Updating" with "UPDATING" gives "UPDATE_FAILED"; in other states Reason is kept, so a
// second call on a "Failed" service replaces just the message.
base::Result<void> KubeClient::UpdateCRDErrorMessage(const std::string& ns, const std::string& name,
                                                     const std::string& message) const {
  return Edit(vemoclientset_, ns, name, [&](crd::Service& service) {
    crd::ServiceStatus& status = service.Status;
    if (status.Status == "Creating") {
      status.Reason = "FAILED";
    } else if (status.Status == "Updating" && status.Reason == "UPDATING") {
      status.Reason = "UPDATE_FAILED";
    }
    // Must follow the branches above, which read the old status.
    status.Status = "Failed";
    status.Message = message;
  });
}

// Takes plain text and stores it as base64, the form GetServiceProperties decodes: "{}" is stored
// as "e30=".
base::Result<void> KubeClient::UpdateCRDProperties(const std::string& ns, const std::string& name,
                                                   const std::string& properties) const {
  return Edit(vemoclientset_, ns, name, [&](crd::Service& service) {
    service.Spec.Properties = base::Base64Encode(properties);
  });
}

// Hands back Spec.Config as stored, with no base64 step, unlike the properties.
base::Result<std::string> KubeClient::GetCRDConfig(const std::string& ns,
                                                   const std::string& name) const {
  auto service = Read(vemoclientset_, ns, name);
  if (!service) return base::Fail(service.error());
  return service->Spec.Config;
}

base::Result<std::string> KubeClient::GetCRDType(const std::string& ns,
                                                 const std::string& name) const {
  auto service = Read(vemoclientset_, ns, name);
  if (!service) return base::Fail(service.error());
  return service->Spec.Type;
}

base::Result<std::string> KubeClient::GetServiceProperties(const Service& service) const {
  auto resource = Read(vemoclientset_, service.Namespace, service.KubeName);
  if (!resource) return base::Fail(resource.error());
  const std::string& properties = resource->Spec.Properties;
  // Unset properties read as an empty JSON object, so callers can parse the result without a
  // special case.
  if (properties.empty()) return std::string("{}");
  auto decoded = base::Base64Decode(properties);
  if (!decoded) return base::Fail(base::ErrorKind::kParse, "illegal base64 data in properties");
  return *decoded;
}

// Counts the first node entry only: entries with 3 and 2 instances give 3, not 5.
base::Result<std::int64_t> KubeClient::GetServiceInstanceCount(const Service& service) const {
  auto resource = Read(vemoclientset_, service.Namespace, service.KubeName);
  if (!resource) return base::Fail(resource.error());
  const auto& nodes = resource->Spec.Nodes;
  // Covers both a missing list and an empty one, since front() on an empty list is undefined.
  if (!nodes || nodes->empty()) {
    return base::Fail(
        base::ErrorKind::kNotFound,
        "service [" + service.KubeName + "] in namespace [" + service.Namespace + "] has no node");
  }
  return nodes->front().Instance;
}

// An absent service is reported as an error here, whereas DeleteModel accepts it.
base::Result<void> KubeClient::DeleteVemoService(const Service& service) const {
  auto client = Built(vemoclientset_);
  if (!client) return base::Fail(client.error());
  return (*client)
      ->Services(service.Namespace)
      .Delete(kube::Background(), service.KubeName, kube::DeleteOptions{});
}

base::Result<std::vector<crd::Service>> KubeClient::ListVemoService(const std::string& ns) const {
  auto client = Built(vemoclientset_);
  if (!client) return base::Fail(client.error());
  auto list = (*client)->Services(ns).List(kube::Background(), {});
  if (!list) return base::Fail(list.error());
  // Items is a member of a local, which return would copy without the explicit move.
  return std::move(list->Items);
}

base::Result<crd::Model> KubeClient::GetModel(const std::string& ns,
                                              const std::string& name) const {
  auto client = Built(vemoclientset_);
  if (!client) return base::Fail(client.error());
  return (*client)->Models(ns).Get(kube::Background(), name, {});
}

// The namespace comes from the model's own metadata. The object the server sends back is dropped,
// so the caller's copy does not gain its resourceVersion.
base::Result<void> KubeClient::CreateModel(const crd::Model& model) const {
  auto client = Built(vemoclientset_);
  if (!client) return base::Fail(client.error());
  auto created = (*client)->Models(model.ObjectMeta.Namespace).Create(kube::Background(), model);
  if (!created) return base::Fail(created.error());
  return {};
}

// Writes the caller's object without rereading it, so changes are made on whatever version the
// caller fetched.
base::Result<void> KubeClient::UpdateModel(const crd::Model& model) const {
  auto client = Built(vemoclientset_);
  if (!client) return base::Fail(client.error());
  auto updated = (*client)->Models(model.ObjectMeta.Namespace).Update(kube::Background(), model);
  if (!updated) return base::Fail(updated.error());
  return {};
}

base::Result<void> KubeClient::DeleteModel(const std::string& ns, const std::string& name) const {
  auto client = Built(vemoclientset_);
  if (!client) return base::Fail(client.error());
  auto deleted = (*client)->Models(ns).Delete(kube::Background(), name, kube::DeleteOptions{});
  // Makes deletion repeatable: a model that is already gone counts as deleted, while other errors
  // still reach the caller.
  if (!deleted && kube::IsNotFound(deleted.error())) return {};
  return deleted;
}

}  // namespace pkg::vemo
