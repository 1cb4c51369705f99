// A client set for objects as JSON documents: the eight operations of a
// resource (Get, List, Watch, Create, Update, Delete, DeleteCollection,
// Patch, plus UpdateStatus), pod logs and the server's version.
//
//   auto client = kube::DynamicClient::New(config);
//   auto pods = client->Resource({"", "v1", "pods"}).Namespace("demo");
//   auto list = pods.List(options);          // a JSON document of kind PodList
//
// Every REST client the set makes shares one rate limiter. Objects sent
// without "kind" and "apiVersion" get them from the built-in kind table.
// Returned documents belong to the caller. A DynamicClient is immutable but
// for its cache of REST clients, which a lock guards: safe to use from
// several threads.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "kube/codec.h"
#include "kube/discovery.h"
#include "kube/kinds.h"
#include "kube/options.h"
#include "kube/request.h"
#include "kube/rest_config.h"
#include "kube/watch.h"

namespace kube {

class DynamicClient;

class ResourceClient {
 public:
  // The same resource in namespace ns ("" for every namespace, or for a
  // cluster-wide resource).
  ResourceClient Namespace(std::string ns) const;

  base::Result<Json> Get(const std::string& name, const GetOptions& options = {},
                         const std::vector<std::string>& subresources = {}) const;
  base::Result<Json> List(const ListOptions& options = {}) const;
  // Calls handler with each event until it returns false or the server ends
  // the stream; always asks with watch=true, whatever options.Watch holds.
  base::Result<void> Watch(const ListOptions& options, const WatchHandler& handler) const;
  base::Result<Json> Create(Json object) const;
  base::Result<Json> Update(Json object) const;
  base::Result<Json> UpdateStatus(Json object) const;
  // No body when options are absent.
  base::Result<void> Delete(const std::string& name,
                            const std::optional<DeleteOptions>& options = std::nullopt) const;
  base::Result<void> DeleteCollection(const std::optional<DeleteOptions>& options,
                                      const ListOptions& list_options) const;
  base::Result<Json> Patch(const std::string& name, const std::string& patch_type, std::string data,
                           const std::vector<std::string>& subresources = {}) const;

 private:
  friend class DynamicClient;
  ResourceClient(std::shared_ptr<const DynamicClient> client, GroupVersionResource resource,
                 std::string ns)
      : client_(std::move(client)), resource_(std::move(resource)), ns_(std::move(ns)) {}

  base::Result<Request> Start(const std::string& verb) const;
  base::Result<Json> Send(const std::string& verb, Json object, bool status) const;
  // "kind" and "apiVersion" from the kind table when the object has none.
  void FillType(Json& object) const;

  std::shared_ptr<const DynamicClient> client_;
  GroupVersionResource resource_;
  std::string ns_;
};

class DynamicClient : public std::enable_shared_from_this<DynamicClient> {
 public:
  static base::Result<std::shared_ptr<DynamicClient>> New(const RestConfig& config);

  ResourceClient Resource(GroupVersionResource resource) const;
  base::Result<VersionInfo> ServerVersion() const;
  // The log request of a pod's container: Stream it, or DoRaw for the whole text.
  base::Result<Request> PodLogs(const std::string& ns, const std::string& pod,
                                const PodLogOptions& options) const;
  // The REST client of a group version ("" version: the server's root).
  base::Result<RESTClient> Client(const GroupVersion& group_version) const;

  explicit DynamicClient(RestConfig config) : config_(std::move(config)) {}

 private:
  RestConfig config_;
  mutable std::mutex mu_;
  mutable std::map<std::string, RESTClient> clients_;
};

}  // namespace kube
