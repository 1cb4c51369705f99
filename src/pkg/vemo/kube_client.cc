/*
 * Builds the cluster client sets and turns calls into Kubernetes API requests along two main
 * routes. Template and raw JSON writes go through the REST client: RenderTemplate produces JSON, a
 * POST or PATCH is assembled around it, and SendRaw sends it and logs a failure. Reads by kind and
 * the namespace, secret and config map writes go through CoreOf to a resource client that takes
 * JSON documents. A client set has to be filled in first; an operation that finds its set empty
 * returns the Unbuilt error instead of sending anything. Failures travel back as base::Result,
 * often with context put in front by Wrap.
 */
#include "pkg/vemo/kube_client.h"

#include <glog/logging.h>

#include "base/file.h"
#include "kube/clientset.h"
#include "kube/errors.h"
#include "kube/groups.h"
#include "kube/kubeconfig.h"
#include "kube/options.h"
#include "pkg/vemo/object_fields.h"
#include "pkg/vemo/template.h"
#include "util/version.h"
#include "util/yaml_json.h"

namespace pkg::vemo {
namespace {

using kube::Json;

constexpr char kHyphens[] = "------------------------------------";

// Bridges the two JSON types by writing the object to text and parsing it again; GetObject needs
// this because its other branches already return Json.
Json Typed(const kube::OrderedJson& object) { return Json::parse(object.dump()); }

// The body with a Secret's data and stringData values masked.
std::string MaskSecretData(const std::string& body) {
  // The third argument turns parse exceptions off, so a body that is not JSON comes back as a
  // discarded value and is tested below.
  auto object = kube::OrderedJson::parse(body, nullptr, false);
  if (object.is_discarded() || !object.is_object() || TextOf(Field(object, "kind")) != "Secret")
    return body;
  for (const char* key : {"data", "stringData"}) {
    // The contains test comes first because operator[] on a mutable object would insert a null
    // member under a missing key.
    if (!object.contains(key) || !object[key].is_object()) continue;
    // The binding refers to the element itself, so the assignment changes object in place. Entry
    // names stay readable: {"password": "abc"} becomes {"password": "***"}.
    for (auto& [name, value] : object[key].items()) value = "***";
  }
  return object.dump();
}

}  // namespace

base::Error Wrap(const base::Error& error, const std::string& text) {
  return base::Error(error.kind(), text + error.message(), error.detail_ptr());
}

// Written without a leading slash. UpdateObject compares prefixes as exact text to choose the
// patch type, so callers should pass this value and not a variant spelling.
std::string PlatformPrefix() { return std::string("apis/") + kube::kPlatformGroup + "/v1"; }

base::Result<CoreClientset> CoreClientset::NewForConfig(const kube::RestConfig& config) {
  // ShareRateLimiter changes its argument, hence the copy of the const config. It has to run
  // before the two clients are made, since both are built from the copy and so draw on the same
  // limiter.
  kube::RestConfig copy = config;
  if (auto r = kube::ShareRateLimiter(copy); !r) return base::Fail(r.error());
  auto dynamic = kube::DynamicClient::New(copy);
  if (!dynamic) return base::Fail(dynamic.error());
  auto discovery = kube::DiscoveryClient::NewForConfig(copy);
  if (!discovery) return base::Fail(discovery.error());
  return CoreClientset(std::move(*dynamic), std::move(*discovery));
}

kube::ResourceClient CoreClientset::Resource(const kube::GroupVersionResource& resource,
                                             const std::string& ns) const {
  return dynamic_->Resource(resource).Namespace(ns);
}

// Builds the sets one after another and stops at the first failure. Each field is emptied before
// its own error is returned, so a failed rebuild never leaves the old client in that field; fields
// not yet reached keep what they held before the call.
base::Result<void> KubeClient::InitKubeClient(const std::string& path) {
  // Gives every failure the same shape, for example "fail to build kubeconfig from [/tmp/config]:
  // " followed by the cause.
  auto fail = [&](const char* what, const base::Error& e) {
    return base::Fail(Wrap(e, std::string(what) + " from [" + path + "]: "));
  };
  auto config = kube::BuildConfigFromFlags("", path);
  if (!config) return fail("fail to build kubeconfig", config.error());

  auto core = CoreClientset::NewForConfig(*config);
  clientset_ = core ? std::make_shared<const CoreClientset>(std::move(*core)) : nullptr;
  if (!core) return fail("fail to build k8s client set", core.error());

  auto vemo = crd::client::VemoV1Client::NewForConfig(*config);
  vemoclientset_.reset();
  if (!vemo) return fail("fail to build vemo client set", vemo.error());
  vemoclientset_ = std::move(*vemo);

  auto travanta = crd::travanta::Clientset::NewForConfig(*config);
  travantaclientset_.reset();
  if (!travanta) return fail("failed to build travanta client set", travanta.error());
  travantaclientset_ = std::move(*travanta);

  auto wf = workflow::client::Clientset::NewForConfig(*config);
  wfclientset_.reset();
  if (!wf) return fail("failed to build workflow client set", wf.error());
  wfclientset_ = std::move(*wf);

  // This asks the server itself, so a well-formed kubeconfig still fails here when the cluster
  // cannot be reached. By then all four sets are in place and only kubeVersion_ keeps its earlier
  // value.
  auto version = clientset_->Discovery().ServerVersion();
  if (!version) return fail("failed to get k8s server verison", version.error());
  // Cuts the build suffix: "v1.20.4-build.1" becomes "v1.20.4". Without a hyphen, find returns
  // npos and substr keeps the whole text.
  kubeVersion_ = version->GitVersion.substr(0, version->GitVersion.find('-'));
  return {};
}

std::optional<kube::RESTClient> KubeClient::RESTClient() const {
  if (!clientset_) return std::nullopt;
  return clientset_->Discovery().RESTClient();
}

base::Error Unbuilt(std::string_view what) {
  return base::Error(base::ErrorKind::kInvalidArgument,
                     std::string(what) + " client set is not built");
}

// The pointer is borrowed from the handle's shared_ptr. It must not be kept past a call that
// replaces the set, which may destroy the object it points to.
base::Result<const CoreClientset*> CoreOf(const KubeClient& client) {
  if (!client.GetKubeClientSet()) return base::Fail(Unbuilt("k8s"));
  return client.GetKubeClientSet().get();
}

base::Result<const CoreClientset*> KubeClient::core() const { return CoreOf(*this); }

base::Result<Json> KubeClient::GetObject(const std::string& ns, const std::string& name,
                                         const std::string& kind) const {
  // Looks the core set up at the time of the read, so every branch that uses it reports a missing
  // set in the same way.
  auto read = [&](const kube::GroupVersionResource& resource, const std::string& in,
                  const std::string& object) -> base::Result<Json> {
    auto set = core();
    if (!set) return base::Fail(set.error());
    return (*set)->Resource(resource, in).Get(object);
  };
  if (kind == "secret") return read(resources::kSecrets, ns, name);
  if (kind == "ingress") {
    // Picks the API group that serves ingresses: "v1.18.9" reads extensions/v1beta1, "v1.20.4"
    // reads networking.k8s.io/v1. The version comes from InitKubeClient; SetKubeClientSet alone
    // does not fill it.
    auto at_least = util::VersionAtLeast(kubeVersion_, "v1.19.0");
    if (!at_least) return base::Fail(Wrap(at_least.error(), "unsupported kube server version "));
    return read(*at_least ? resources::kNetworkingIngresses : resources::kExtensionsIngresses, ns,
                name);
  }
  // The caller passes the base name: "demo" reads the object "demo-service".
  if (kind == "service") return read(resources::kServices, ns, name + "-service");
  // Namespaces are cluster-wide objects, so ns is ignored and the request carries none.
  if (kind == "namespace") return read(resources::kNamespaces, "", name);
  if (kind == "deployment") return read(resources::kExtensionsDeployments, ns, name);
  if (kind == "roleBinding") return read(resources::kRoleBindings, ns, name);
  if (kind == "serviceCRD") {
    auto service = GetService(ns, name);
    if (!service) return base::Fail(service.error());
    return Typed(kube::ToJson(*service));
  }
  return base::Fail(base::ErrorKind::kInvalidArgument, "unsupported object type");
}

base::Result<std::string> KubeClient::RenderTemplate(const TemplateData& data,
                                                     const std::string& name,
                                                     const std::string& resource) const {
  // A relative path, resolved against the process's working directory. The file is read again on
  // every call, so an edited template takes effect without a restart.
  const std::string path = "template/" + name;
  auto text = base::ReadFile(path);
  if (!text) {
    return base::Fail(base::ErrorKind::kIo,
                      "fail to read template file [" + path + "]: " + text.error().message());
  }
  auto parsed = Template::Parse(resource, *text, TemplateFuncs());
  if (!parsed) {
    return base::Fail(Wrap(parsed.error(), "fail to parse template file [" + path + "]: "));
  }
  auto rendered = parsed->Execute(data.value);
  if (!rendered) return base::Fail(Wrap(rendered.error(), "fail to execute template object: "));
  // Mask works on the text meant for the log; the JSON returned to the caller keeps the real
  // values, because it becomes the request body.
  LOG(INFO) << Mask(std::string(kHyphens) + "\n" + *rendered + "\n" + kHyphens, data.secrets);
  auto json = util::YAMLToJSON(*rendered);
  if (!json) return base::Fail(Wrap(json.error(), "convert yaml to json error: "));
  LOG(INFO) << Mask("RenderTemplate " + *json, data.secrets);
  return json;
}

// Takes the request by value and discards the reply's content on success, so callers learn only
// whether the server accepted it.
base::Result<void> KubeClient::SendRaw(kube::Request request) const {
  auto reply = request.DoRaw();
  if (!reply) {
    // The status is null when the error carries none. The logged body is then empty, as it also is
    // when the status cannot be encoded.
    const auto* status = kube::StatusOf(reply.error());
    std::string body = status ? kube::EncodeText(*status).value_or("") : "";
    LOG(ERROR) << "error encountered " << reply.error().message() << ", body: " << body;
    return base::Fail(reply.error());
  }
  return {};
}

base::Result<void> KubeClient::CreateByTemplate(const TemplateData& data, const std::string& ns,
                                                const std::string& name, const std::string& prefix,
                                                const std::string& resource) const {
  // Rendering comes before the client lookup, so a template error is reported even when the core
  // set was never built.
  auto json = RenderTemplate(data, name, resource);
  if (!json) return base::Fail(json.error());
  auto rest = RESTClient();
  if (!rest) return base::Fail(Unbuilt("k8s"));
  auto request = rest->Post();
  request.Namespace(ns).SetHeader("content-type", "application/json");
  request.Prefix(prefix).Resource(resource).Body(*json);
  return SendRaw(std::move(request));
}

base::Result<void> KubeClient::CreateObject(const std::string& ns, const std::string& prefix,
                                            const std::string& resource,
                                            const std::string& json) const {
  auto rest = RESTClient();
  if (!rest) return base::Fail(Unbuilt("k8s"));
  auto request = rest->Post();
  request.Namespace(ns).SetHeader("Content-Type", "application/json");
  request.Prefix(prefix).Resource(resource).Body(json);
  // Masking parses the whole body, so it is done only when verbosity 5 is on.
  if (VLOG_IS_ON(5)) {
    VLOG(5) << request.URL();
    VLOG(5) << MaskSecretData(json);
  }
  return SendRaw(std::move(request));
}

// The name parameter is the template file and object is the cluster object to patch. All are plain
// strings, so the compiler does not catch a swap.
base::Result<void> KubeClient::UpdateByTemplate(const TemplateData& data, const std::string& ns,
                                                const std::string& object, const std::string& name,
                                                const std::string& prefix,
                                                const std::string& resource) const {
  auto json = RenderTemplate(data, name, resource);
  if (!json) return base::Fail(json.error());
  return UpdateObject(ns, prefix, resource, object, *json);
}

base::Result<void> KubeClient::UpdateObject(const std::string& ns, const std::string& prefix,
                                            const std::string& resource, const std::string& name,
                                            const std::string& json) const {
  auto rest = RESTClient();
  if (!rest) return base::Fail(Unbuilt("k8s"));
  // Custom resources do not support strategic merge patches, while built-in ones do. The name
  // "services" exists in both worlds, so the prefix decides: "services" under "api/v1" gets the
  // strategic type, "services" under PlatformPrefix() the plain merge type. A plain merge replaces
  // lists whole.
  const char* type = resource == "services" && prefix == PlatformPrefix()
                         ? kube::kMergePatchType
                         : kube::kStrategicMergePatchType;
  auto request = rest->Patch(type);
  request.Namespace(ns).Resource(resource).Prefix(prefix).Name(name).Body(json);
  return SendRaw(std::move(request));
}

// The prefix and resource given here form the request URL, and the API server rejects a body whose
// apiVersion disagrees with it. Change the template and these arguments together; the same holds
// for the creators below.
base::Result<void> KubeClient::CreateDeployment(const TemplateData& data,
                                                const std::string& ns) const {
  return CreateByTemplate(data, ns, "deployment.yaml", "apis/extensions/v1beta1", "deployments");
}
base::Result<void> KubeClient::CreateService(const TemplateData& data,
                                             const std::string& ns) const {
  return CreateByTemplate(data, ns, "service.yaml", "api/v1", "services");
}
base::Result<void> KubeClient::CreateIngress(const TemplateData& data,
                                             const std::string& ns) const {
  return CreateByTemplate(data, ns, "ingress.yaml", "apis/extensions/v1beta1", "ingresses");
}
base::Result<void> KubeClient::CreateAutoScaler(const TemplateData& data,
                                                const std::string& ns) const {
  return CreateByTemplate(data, ns, "autoscaler.yaml", "/apis/autoscaling/v1",
                          "horizontalpodautoscalers");
}
base::Result<void> KubeClient::CreateRoleBinding(const Service& service) const {
  return CreateByTemplate(ServiceData(service), service.Namespace, "rolebinding.yaml",
                          "apis/rbac.authorization.k8s.io/v1", "rolebindings");
}

base::Result<void> KubeClient::CreateNamespace(const Service& service) const {
  auto set = core();
  if (!set) return base::Fail(set.error());
  Json ns = {
      {"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", service.Namespace}}}};
  // A namespace that already exists comes back as an error, passed on without added text.
  auto created = (*set)->Resource(resources::kNamespaces, "").Create(std::move(ns));
  if (!created) return base::Fail(created.error());
  return {};
}

// Copies the named secrets from source_ns into the service's namespace, one at a time. The first
// failure ends the loop and nothing is rolled back: with names a, b, c and a failure on b, the
// copy of a stays and c is not tried. An empty list succeeds even without a client set.
base::Result<void> KubeClient::CreateSecrets(const Service& service, const std::string& source_ns,
                                             const std::vector<std::string>& names) const {
  if (names.empty()) return {};
  auto set = core();
  if (!set) return base::Fail(set.error());
  for (const auto& name : names) {
    auto secret = (*set)->Resource(resources::kSecrets, source_ns).Get(name);
    if (!secret) {
      return base::Fail(Wrap(
          secret.error(), "fail to get secret [" + name + "] in namespace [" + source_ns + "]: "));
    }
    (*secret)["metadata"]["namespace"] = service.Namespace;
    (*secret)["metadata"].erase("resourceVersion");
    // The document read above is reused with its namespace changed. Its resourceVersion had to go,
    // because the API server refuses to create an object that has one set.
    auto created = (*set)->Resource(resources::kSecrets, service.Namespace).Create(*secret);
    if (!created && kube::IsAlreadyExists(created.error())) return base::Fail(created.error());
    if (!created) {
      return base::Fail(Wrap(created.error(), "fail to create secret [" + name +
                                                  "] in namespace [" + service.Namespace + "]: "));
    }
  }
  return {};
}

base::Result<void> KubeClient::CreateConfigMap(
    const Service& service, const std::map<std::string, std::string>& data) const {
  auto set = core();
  if (!set) return base::Fail(set.error());
  Json map = {{"apiVersion", "v1"},
              {"kind", "ConfigMap"},
              {"metadata", {{"name", service.KubeName}, {"namespace", service.Namespace}}},
              {"data", data}};
  auto created = (*set)->Resource(resources::kConfigMaps, service.Namespace).Create(std::move(map));
  if (!created) return base::Fail(created.error());
  return {};
}

// The name argument is not used; the job is called whatever the metadata in json says.
base::Result<void> KubeClient::CreateTravantaBroadcastJob(const std::string& ns, const std::string&,
                                                          const std::string& json) const {
  if (!travantaclientset_) return base::Fail(Unbuilt("travanta"));
  // Uses the REST client of the broadcast job set, so this works without the core set.
  auto request = travantaclientset_->Discovery().RESTClient().Post();
  request.Namespace(ns).SetHeader("content-type", "application/json");
  request.Prefix(std::string("apis/") + kube::kTravantaGroup + "/v1alpha1")
      .Resource("broadcastjobs")
      .Body(json);
  return SendRaw(std::move(request));
}

base::Result<void> KubeClient::DeleteTravantaBroadcastJob(const std::string& ns,
                                                          const std::string& name) const {
  if (!travantaclientset_) return base::Fail(Unbuilt("travanta"));
  kube::DeleteOptions options;
  // With background propagation the server removes the job at once and its dependents afterwards,
  // so pods may still be running when this returns success.
  options.PropagationPolicy = kube::kDeletePropagationBackground;
  return travantaclientset_->AppsV1alpha1().BroadcastJobs(ns).Delete(kube::Background(), name,
                                                                     options);
}

}  // namespace pkg::vemo
