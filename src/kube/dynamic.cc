/*
 * Works on cluster objects as plain JSON, for resources chosen at run time. A DynamicClient keeps
 * a RESTClient per group version, built on first use from one configuration with one rate limiter.
 * A ResourceClient adds a resource and a namespace: its calls get the matching RESTClient, open a
 * request, add name, parameters or body, and send it. Watch feeds the reply to a decoder instead
 * of returning it. The first step that fails ends a call, and its error is returned.
 */
#include "kube/dynamic.h"

namespace kube {
namespace {

// Gives empty text, not an error, when metadata is missing or no object, or when the name is
// missing or not text.
std::string NameOf(const Json& object) {
  auto meta = object.find("metadata");
  if (meta == object.end() || !meta->is_object()) return "";
  auto name = meta->find("name");
  return name != meta->end() && name->is_string() ? name->get<std::string>() : "";
}

}  // namespace

base::Result<std::shared_ptr<DynamicClient>> DynamicClient::New(const RestConfig& config) {
  RestConfig shared = config;
  auto limiter = RateLimiterFor(shared);
  if (!limiter) return base::Fail(limiter.error());
  // Stored before any client is made, so the clients built later from this configuration share the
  // one limiter.
  shared.RateLimiter = *limiter;
  auto client = std::make_shared<DynamicClient>(std::move(shared));
  // Building the root client now makes a configuration it refuses fail here and not at the first
  // request. The client stays in the cache, where ServerVersion finds it.
  if (auto root = client->Client({}); !root) return base::Fail(root.error());
  return client;
}

base::Result<RESTClient> DynamicClient::Client(const GroupVersion& group_version) const {
  std::string key = group_version.String();
  // Held through lookup, build and insert, so two threads asking for the same group version do not
  // both build a client.
  std::lock_guard lock(mu_);
  if (auto it = clients_.find(key); it != clients_.end()) return it->second;
  RestConfig config = config_;
  base::Result<RESTClient> client = [&] {
    // No version means the server root. The core group has an empty name and lives under /api,
    // named groups under /apis: {"", "v1"} goes to /api, {"apps", "v1"} to /apis.
    if (group_version.Version.empty()) {
      config.APIPath = "";
      return RESTClient::Unversioned(config);
    }
    config.APIPath = group_version.Group.empty() ? "/api" : "/apis";
    config.GroupVersion = group_version;
    return RESTClient::For(config);
  }();
  // A failed build is not cached, so the next call tries again.
  if (client) clients_.emplace(key, *client);
  return client;
}

ResourceClient DynamicClient::Resource(GroupVersionResource resource) const {
  // The DynamicClient must be owned by a shared_ptr, as New makes it; otherwise shared_from_this
  // throws.
  return ResourceClient(shared_from_this(), std::move(resource), "");
}

base::Result<VersionInfo> DynamicClient::ServerVersion() const {
  auto root = Client({});
  if (!root) return base::Fail(root.error());
  return DiscoveryClient(*root).ServerVersion();
}

// Returns the request unsent, so the caller decides how to run it and read the log. Pods are in
// the core group, hence the empty group name.
base::Result<Request> DynamicClient::PodLogs(const std::string& ns, const std::string& pod,
                                             const PodLogOptions& options) const {
  auto core = Client({"", "v1"});
  if (!core) return base::Fail(core.error());
  Request request = core->Get();
  request.Namespace(ns).Resource("pods").Name(pod).SubResource({"log"}).Params(ToQuery(options));
  return request;
}

ResourceClient ResourceClient::Namespace(std::string ns) const {
  return ResourceClient(client_, resource_, std::move(ns));
}

base::Result<Request> ResourceClient::Start(const std::string& verb) const {
  auto client = client_->Client(resource_.GroupVersion());
  if (!client) return base::Fail(client.error());
  Request request = client->Verb(verb);
  // An empty namespace adds nothing to the path, which suits cluster-scoped resources and lists
  // across all namespaces.
  if (!ns_.empty()) request.Namespace(ns_);
  request.Resource(resource_.Resource);
  return request;
}

void ResourceClient::FillType(Json& object) const {
  if (!object.is_object()) return;
  const KindInfo* kind = FindResource(resource_);
  // A resource FindResource does not know leaves the object as it came. Below, only missing or
  // empty fields are filled, so a kind or apiVersion the caller set is kept.
  if (kind == nullptr) return;
  if (!object.contains("kind") || object["kind"] == "") object["kind"] = kind->Kind;
  if (!object.contains("apiVersion") || object["apiVersion"] == "") {
    object["apiVersion"] = resource_.GroupVersion().String();
  }
}

base::Result<Json> ResourceClient::Get(const std::string& name, const GetOptions& options,
                                       const std::vector<std::string>& subresources) const {
  auto request = Start("GET");
  if (!request) return base::Fail(request.error());
  return request->Name(name).SubResource(subresources).Params(ToQuery(options)).Do();
}

base::Result<Json> ResourceClient::List(const ListOptions& options) const {
  auto request = Start("GET");
  if (!request) return base::Fail(request.error());
  LimitByTimeoutSeconds(request->Params(ToQuery(options)), options);
  return request->Do();
}

base::Result<void> ResourceClient::Watch(const ListOptions& options,
                                         const WatchHandler& handler) const {
  // The watch flag is set on a copy, whatever the caller's options say about it.
  ListOptions watch = options;
  watch.Watch = true;
  auto request = Start("GET");
  if (!request) return base::Fail(request.error());
  LimitByTimeoutSeconds(request->Params(ToQuery(watch)), watch);
  WatchDecoder decoder(handler);
  if (auto r = request->Watch(decoder); !r) return r;
  // The exchange can succeed although the decoder recorded an error, so both are checked before
  // the watch counts as successful.
  if (decoder.error()) return base::Fail(*decoder.error());
  return {};
}

base::Result<Json> ResourceClient::Send(const std::string& verb, Json object, bool status) const {
  // Must come before WriteJson, or the filled-in type would be missing from the body.
  FillType(object);
  std::string name = NameOf(object);
  auto body = base::WriteJson(object);
  if (!body) return base::Fail(body.error());
  auto request = Start(verb);
  if (!request) return base::Fail(request.error());
  // A PUT addresses the object by the name in its own metadata; a POST goes to the collection, and
  // the name travels only in the body.
  if (verb == "PUT") request->Name(name);
  if (status) request->SubResource({"status"});
  return request->JsonBody(std::move(*body)).Do();
}

base::Result<Json> ResourceClient::Create(Json object) const {
  return Send("POST", std::move(object), false);
}
base::Result<Json> ResourceClient::Update(Json object) const {
  return Send("PUT", std::move(object), false);
}
base::Result<Json> ResourceClient::UpdateStatus(Json object) const {
  return Send("PUT", std::move(object), true);
}

base::Result<void> ResourceClient::Delete(const std::string& name,
                                          const std::optional<DeleteOptions>& options) const {
  auto request = Start("DELETE");
  if (!request) return base::Fail(request.error());
  request->Name(name);
  // Without options the request has no body.
  if (options) request->JsonBody(DeleteOptionsBody(*options, resource_.GroupVersion()));
  if (auto r = request->DoRaw(); !r) return base::Fail(r.error());
  return {};
}

base::Result<void> ResourceClient::DeleteCollection(const std::optional<DeleteOptions>& options,
                                                    const ListOptions& list_options) const {
  auto request = Start("DELETE");
  if (!request) return base::Fail(request.error());
  // The list options choose the objects and travel as query parameters; the delete options say how
  // to delete them and travel in the body.
  LimitByTimeoutSeconds(request->Params(ToQuery(list_options)), list_options);
  if (options) request->JsonBody(DeleteOptionsBody(*options, resource_.GroupVersion()));
  if (auto r = request->DoRaw(); !r) return base::Fail(r.error());
  return {};
}

base::Result<Json> ResourceClient::Patch(const std::string& name, const std::string& patch_type,
                                         std::string data,
                                         const std::vector<std::string>& subresources) const {
  // Repeats the steps of Start because the request must be opened with client->Patch, which takes
  // the patch type. The data is sent as given, without FillType or a JSON check here.
  auto client = client_->Client(resource_.GroupVersion());
  if (!client) return base::Fail(client.error());
  Request request = client->Patch(patch_type);
  if (!ns_.empty()) request.Namespace(ns_);
  return request.Resource(resource_.Resource)
      .Name(name)
      .SubResource(subresources)
      .Body(std::move(data))
      .Do();
}

}  // namespace kube
