/*
 * Describes each REST operation as a Call, which Perform copies into the caller's Request and
 * sends once. Service and Resource supply the values for the placeholders in the shared path
 * patterns. Replies and errors pass through untouched, except in the region lookup at the end,
 * which turns failures into a default. DirectRequest does not clear its parameters after sending,
 * so a second operation on the same object would still carry the query parameters of the first.
 */
#include "vemocmd/core/operations.h"

#include <utility>

namespace core {
namespace {

// The bracketed names must equal the names bound in Service and Resource; a name that differs
// leaves its placeholder unreplaced.
constexpr const char* kService = "/api/services/[region]/[service_name]";
constexpr const char* kResource = "/api/resources/[cluster_id]/[resource_name]";
constexpr const char* kJson = "application/json";

using Params = std::vector<std::pair<std::string, std::string>>;

// Filled by position, so reordering the members changes what the initialisers below mean. Trailing
// members that an operation leaves out take these defaults.
struct Call {
  const char* method;
  std::string pattern;
  Params path = {};
  Params query = {};
  // Borrowed, not copied: the string must live until Perform returns. Null means that no body is
  // set, which differs from a pointer to an empty string.
  const std::string* body = nullptr;
  const char* content_type = nullptr;  // with a body only
  // Operations that stop before this member print no request id on success.
  bool printId = false;
};

Reply Perform(Request& req, const Call& call) {
  // Everything must be set before PerformRequest, which reads the stored state. Query parameters
  // that the caller added earlier stay in the request.
  req.SetUriPattern(call.pattern);
  req.SetMethod(call.method);
  for (const auto& [name, value] : call.path) req.AddPathParam(name, value);
  for (const auto& [name, value] : call.query) req.AddQueryParam(name, value);
  if (call.body != nullptr) {
    // With no type given, the request keeps the one it already has.
    if (call.content_type != nullptr) req.SetContentType(call.content_type);
    req.SetContent(*call.body);
  }
  return req.PerformRequest(call.printId);
}

// The name comes first here although the region comes first in the path. Both are strings, so
// swapped arguments would compile and address the wrong service.
Params Service(const std::string& serviceName, const std::string& region) {
  return {{"region", region}, {"service_name", serviceName}};
}

// As with Service, the name precedes the cluster id, in the reverse of the path's order.
Params Resource(const std::string& resourceName, const std::string& clusterId) {
  return {{"cluster_id", clusterId}, {"resource_name", resourceName}};
}

std::string ServicePath(const char* suffix) { return std::string(kService) + suffix; }
std::string ResourcePath(const char* suffix) { return std::string(kResource) + suffix; }

}  // namespace

Reply CreateServiceRequest(Request& req, const std::string& content) {
  return Perform(req, {"POST", "/api/services", {}, {}, &content, kJson, true});
}

Reply UpdateServiceRequest(Request& req, const std::string& serviceName, const std::string& region,
                           const std::string& config) {
  return Perform(req, {"POST", kService, Service(serviceName, region), {}, &config, kJson, true});
}

Reply ListServiceRequest(Request& req, const std::string& sort, const std::string& filter) {
  // An empty sort or filter is left out altogether rather than sent as "sort=". Both are added
  // straight to the request, and Perform then sends them along with its own settings.
  if (!sort.empty()) req.AddQueryParam("sort", sort);
  if (!filter.empty()) req.AddQueryParam("filter", filter);
  return Perform(req, {"GET", "/api/services", {}, {}, nullptr, nullptr, true});
}

Reply GetCACertRequest(Request& req) {
  return Perform(req, {"GET", "/api/env/cert", {}, {}, nullptr, nullptr, true});
}

Reply DescServiceRequest(Request& req, const std::string& serviceName, const std::string& region) {
  // Shares its path with update and delete; only the method tells them apart.
  return Perform(req, {"GET", kService, Service(serviceName, region)});
}

Reply DeleteServiceRequest(Request& req, const std::string& serviceName,
                           const std::string& region) {
  return Perform(req,
                 {"DELETE", kService, Service(serviceName, region), {}, nullptr, nullptr, true});
}

Reply StartServiceRequest(Request& req, const std::string& serviceName, const std::string& region) {
  return Perform(
      req,
      {"PUT", ServicePath("/start"), Service(serviceName, region), {}, nullptr, nullptr, true});
}

Reply StopServiceRequest(Request& req, const std::string& serviceName, const std::string& region) {
  return Perform(
      req, {"PUT", ServicePath("/stop"), Service(serviceName, region), {}, nullptr, nullptr, true});
}

Reply ShowWorkersRequest(Request& req, const std::string& serviceName, const std::string& region) {
  return Perform(
      req,
      {"GET", ServicePath("/worker"), Service(serviceName, region), {}, nullptr, nullptr, true});
}

Reply SetVersionRequest(Request& req, const std::string& serviceName, const std::string& region,
                        const std::string& version) {
  std::string body = "{\"version\": \"" + version + "\"}";
  return Perform(
      req, {"POST", ServicePath("/version"), Service(serviceName, region), {}, &body, kJson, true});
}

Reply ReleaseServiceRequest(Request& req, const std::string& serviceName, const std::string& region,
                            std::int64_t weight) {
  // The weight travels as a JSON string, unlike the ratio in MirrorServiceRequest: 20 gives
  // {"weight": "20"}.
  std::string body = "{\"weight\": \"" + std::to_string(weight) + "\"}";
  return Perform(
      req, {"PUT", ServicePath("/release"), Service(serviceName, region), {}, &body, kJson, true});
}

Reply MirrorServiceRequest(Request& req, const std::string& serviceName, const std::string& region,
                           const std::vector<std::string>& targets, std::int64_t ratio) {
  // Building the body as a JSON value takes care of quoting the targets. Targets a and b with
  // ratio 10 give "target" as ["a","b"] and "ratio" as the number 10.
  util::JQ body = util::NewQuery(base::Json::object());
  (void)body.Set("target", base::Json(targets));
  (void)body.Set("ratio", base::Json(ratio));
  // Kept in a named variable because Call holds only a pointer to it.
  std::string text = body.String();
  return Perform(
      req, {"PUT", ServicePath("/mirror"), Service(serviceName, region), {}, &text, kJson, true});
}

Reply AutoScaleServiceRequest(Request& req, const std::string& serviceName,
                              const std::string& region, const std::string& content) {
  return Perform(req, {"POST",
                       ServicePath("/autoscaler"),
                       Service(serviceName, region),
                       {},
                       &content,
                       kJson,
                       true});
}

Reply DeleteScaleServiceRequest(Request& req, const std::string& service_name,
                                const std::string& region) {
  // Removes what AutoScaleServiceRequest posts to the same path, but without printing the request
  // id.
  return Perform(req, {"DELETE", ServicePath("/autoscaler"), Service(service_name, region)});
}

Reply SyncServiceRequest(Request& req, const std::string& serviceName, const std::string& region) {
  return Perform(
      req, {"GET", ServicePath("/sync"), Service(serviceName, region), {}, nullptr, nullptr, true});
}

Reply DescServiceLogsRequest(Request& req, const std::string& serviceName,
                             const std::string& region, const std::string& instanceName,
                             const std::string& container, std::int64_t tail, std::int64_t before,
                             bool previous) {
  // All four query parameters are sent even when empty or zero. With tail 100 and the others
  // empty, zero and false, DirectRequest sends "before=0&container=&previous=false&tail=100".
  return Perform(
      req, {"GET",
            "/api/services/[region]/[service_name]/instance/[instance_name]/log",
            {{"region", region}, {"service_name", serviceName}, {"instance_name", instanceName}},
            {{"container", container},
             {"tail", std::to_string(tail)},
             {"before", std::to_string(before)},
             {"previous", previous ? "true" : "false"}},
            nullptr,
            nullptr,
            true});
}

Reply DeleteServiceWorkerRequest(Request& req, const std::string& serviceName,
                                 const std::string& region, const std::string& instanceList) {
  // The list goes into the query as one text, not into a body. In the direct modes commas pass
  // unescaped, so "a,b" is sent as "instanceList=a,b".
  return Perform(req, {"DELETE",
                       ServicePath("/instances"),
                       Service(serviceName, region),
                       {{"instanceList", instanceList}},
                       nullptr,
                       nullptr,
                       true});
}

Reply GetCurrentRegionRequest(Request& req) {
  // GetCurrentRegion reads the "Region" member of this reply.
  return Perform(req, {"GET", "/api/services/region"});
}

Reply GetZibAuthorizeRequest(Request& req, bool inner) {
  return Perform(
      req, {"GET", "/api/services/zib_authorize", {}, {{"type", inner ? "inner" : "public"}}});
}

Reply ListResourceRequest(Request& req) { return Perform(req, {"GET", "/api/resources"}); }

Reply CreateResourceRequest(Request& req, const std::string& content) {
  return Perform(req, {"POST", "/api/resources", {}, {}, &content, kJson, true});
}

Reply DescribeResourceRequest(Request& req, const std::string& resourceName,
                              const std::string& clusterId) {
  return Perform(req, {"GET", kResource, Resource(resourceName, clusterId)});
}

Reply ListResourceInstanceRequest(Request& req, const std::string& resourceName,
                                  const std::string& clusterId) {
  return Perform(req, {"GET", ResourcePath("/instances"), Resource(resourceName, clusterId)});
}

Reply DeleteResourceInstanceRequest(Request& req, const std::string& resourceName,
                                    const std::string& clusterId, const std::string& body) {
  // Deletes through a POST to its own path, with the instances to remove described in the body.
  return Perform(req, {"POST",
                       ResourcePath("/instances/delete"),
                       Resource(resourceName, clusterId),
                       {},
                       &body,
                       kJson});
}

Reply DeleteResourceRequest(Request& req, const std::string& resourceName,
                            const std::string& clusterId) {
  return Perform(req, {"DELETE", kResource, Resource(resourceName, clusterId)});
}

Reply ResourceNetworkRequest(Request& req, const std::string& resourceName,
                             const std::string& clusterId, const std::string& networkCfg) {
  // No content type is passed, so a caller that needs one must call SetContentType on the request
  // first.
  return Perform(
      req, {"POST", ResourcePath("/network"), Resource(resourceName, clusterId), {}, &networkCfg});
}

Reply CreateTaskRequest(Request& req, const std::string& content) {
  return Perform(req, {"POST", "/api/tasks", {}, {}, &content, kJson, true});
}

Reply DeleteTaskRequest(Request& req, const std::string& taskName, const std::string& region) {
  // The path is written out because its placeholder is "task_name", which Service does not bind.
  return Perform(
      req,
      {"DELETE", "/api/tasks/[region]/[task_name]", {{"region", region}, {"task_name", taskName}}});
}

Reply DescTaskRequest(Request& req, const std::string& taskName, const std::string& region) {
  return Perform(
      req,
      {"GET", "/api/tasks/[region]/[task_name]", {{"region", region}, {"task_name", taskName}}});
}

Reply ListTaskRequest(Request& req) {
  return Perform(req, {"GET", "/api/tasks", {}, {}, nullptr, nullptr, true});
}

std::string GetCurrentRegion(const RootConfiguration& config) {
  // Uses a request of its own, so the parameters of the caller's request do not mix with this
  // lookup.
  auto req = NewRequest(config);
  if (!req) return "default";
  auto reply = GetCurrentRegionRequest(**req);
  // Failures are swallowed: the caller cannot tell a platform that did not answer from one whose
  // region is "default".
  if (!reply) return "default";
  std::string region = reply->QueryToString("Region").value_or("");
  // Covers both a reply without "Region" and one where it is empty.
  return region.empty() ? "default" : region;
}

std::string GetCurrentRegionFor(const RootConfiguration& config, const std::string& name) {
  // CheckName's result counts as true when the name is accepted.
  return CheckName("name", name) ? GetCurrentRegion(config) : "default";
}

}  // namespace core
