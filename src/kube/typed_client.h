// The client of one resource whose objects are records of the program:
// Get, List, Watch, Create, Update, Delete, DeleteCollection and Patch, and
// UpdateStatus for kinds with a status sub-resource.
//
//   kube::TypedClient<Workflow, WorkflowList> workflows(rest, scheme, "workflows", "ns");
//   auto list = workflows.List(kube::Background(), {.LabelSelector = "app=a"});
//
// Paths are the REST client's base path, "namespaces/<ns>" when ns is not
// empty, the resource, the name and the sub-resources. Options travel as
// query parameters, each only when set; a list's TimeoutSeconds also limits
// List, Watch and DeleteCollection. Objects are sent with "kind" and
// "apiVersion" of the kind the scheme registered their record as, or with
// their own type header when it did not; decoded objects and lists carry an
// empty type header. Delete options travel as the body, none when absent,
// under the client's group version when the scheme has "DeleteOptions" there,
// else under the first group version that has it.
// Watch asks with watch=true on a copy of the options and does not wait for
// the rate limiter. A TypedClient is an immutable handle, cheap to copy and
// safe to use from several threads; a TypedWatch belongs to one thread.
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "kube/codec.h"
#include "kube/context.h"
#include "kube/meta.h"
#include "kube/options.h"
#include "kube/request.h"
#include "kube/scheme.h"
#include "kube/watch.h"

namespace kube {

// A record with a type header and object or list metadata.
template <class T>
concept Typed = base::JsonRecord<T> && requires(T value) {
  { value.TypeMeta } -> std::same_as<TypeMeta&>;
};

template <class T>
struct WatchEventOf {
  std::string Type;     // kWatchAdded ... kWatchError
  T Object;             // empty for an ERROR event
  kube::Status Status;  // the ERROR event's Status
};

// A watch of typed events.
template <Typed T>
class TypedWatch {
 public:
  explicit TypedWatch(std::unique_ptr<WatchStream> stream) : stream_(std::move(stream)) {}

  // The next event; nullopt once the stream has ended.
  base::Result<std::optional<WatchEventOf<T>>> Next() {
    auto event = stream_->Next();
    if (!event) return base::Fail(event.error());
    if (!*event) return std::nullopt;
    WatchEventOf<T> typed;
    typed.Type = (*event)->Type;
    auto decoded = typed.Type == kWatchError ? FromJson((*event)->Object, typed.Status)
                                             : FromJson((*event)->Object, typed.Object);
    if (!decoded) return base::Fail(decoded.error());
    typed.Object.TypeMeta = {};
    return typed;
  }
  void Stop() { stream_->Stop(); }

 private:
  std::unique_ptr<WatchStream> stream_;
};

// How a client reads a reply's object: DecodeText, unless the records of a
// package keep source texts that a reader of its own finds for them.
struct TextDecoder {
  template <class T>
  static base::Result<T> Decode(std::string_view text) {
    return DecodeText<T>(text);
  }
};

// The untyped half of every TypedClient.
class ResourceRequests {
 public:
  ResourceRequests(kube::RESTClient client, std::shared_ptr<const Scheme> scheme,
                   std::string resource, std::string ns)
      : client_(std::move(client)),
        scheme_(std::move(scheme)),
        resource_(std::move(resource)),
        ns_(std::move(ns)) {}

  base::Result<void> Delete(const Context& ctx, const std::string& name,
                            const std::optional<DeleteOptions>& options) const;
  base::Result<void> DeleteCollection(const Context& ctx,
                                      const std::optional<DeleteOptions>& options,
                                      const ListOptions& list_options) const;

 protected:
  base::Result<std::string> GetText(const Context& ctx, const std::string& name,
                                    const GetOptions& options) const;
  base::Result<std::string> ListText(const Context& ctx, const ListOptions& options) const;
  base::Result<std::unique_ptr<WatchStream>> OpenWatch(const Context& ctx,
                                                       const ListOptions& options) const;
  // POST (create) or PUT (update, with "status" for the status) of a body.
  base::Result<std::string> SendText(const Context& ctx, const std::string& verb,
                                     const std::string& name, bool status,
                                     base::Result<std::string> body) const;
  base::Result<std::string> PatchText(const Context& ctx, const std::string& name,
                                      const std::string& patch_type, std::string data,
                                      const std::vector<std::string>& subresources) const;

  // obj with the type header of its record's registered kind, as JSON text.
  template <Typed T>
  base::Result<std::string> Encode(const T& object) const {
    const Scheme::Kind* kind = scheme_ ? scheme_->template KindFor<T>() : nullptr;
    if (kind == nullptr) return EncodeText(object);
    T typed = object;
    typed.TypeMeta = {kind->Name, kind->GroupVersion.String()};
    return EncodeText(typed);
  }
  template <Typed T, class Reader>
  static base::Result<T> Decode(base::Result<std::string> text) {
    if (!text) return base::Fail(text.error());
    auto value = Reader::template Decode<T>(*text);
    if (value) value->TypeMeta = {};
    return value;
  }

 private:
  Request Start(const Context& ctx, const std::string& verb) const;
  std::string DeleteBody(const DeleteOptions& options) const;

  kube::RESTClient client_;
  std::shared_ptr<const Scheme> scheme_;
  std::string resource_;
  std::string ns_;
};

template <Typed Object, Typed ObjectList, bool WithStatus = false, class Reader = TextDecoder>
class TypedClient : public ResourceRequests {
 public:
  using ResourceRequests::ResourceRequests;

  base::Result<Object> Get(const Context& ctx, const std::string& name,
                           const GetOptions& options) const {
    return Decode<Object, Reader>(GetText(ctx, name, options));
  }
  base::Result<ObjectList> List(const Context& ctx, const ListOptions& options) const {
    return Decode<ObjectList, Reader>(ListText(ctx, options));
  }
  base::Result<TypedWatch<Object>> Watch(const Context& ctx, const ListOptions& options) const {
    auto stream = OpenWatch(ctx, options);
    if (!stream) return base::Fail(stream.error());
    return TypedWatch<Object>(std::move(*stream));
  }
  base::Result<Object> Create(const Context& ctx, const Object& object) const {
    return Decode<Object, Reader>(SendText(ctx, "POST", "", false, Encode(object)));
  }
  base::Result<Object> Update(const Context& ctx, const Object& object) const {
    return Decode<Object, Reader>(
        SendText(ctx, "PUT", object.ObjectMeta.Name, false, Encode(object)));
  }
  base::Result<Object> UpdateStatus(const Context& ctx,
                                    const Object& object) const requires WithStatus {
    return Decode<Object, Reader>(
        SendText(ctx, "PUT", object.ObjectMeta.Name, true, Encode(object)));
  }
  base::Result<Object> Patch(const Context& ctx, const std::string& name,
                             const std::string& patch_type, std::string data,
                             const std::vector<std::string>& subresources = {}) const {
    return Decode<Object, Reader>(PatchText(ctx, name, patch_type, std::move(data), subresources));
  }
};

// What a group client is made of: one REST client for the group's base path
// and the scheme its resource clients encode with.
class GroupClient {
 public:
  const kube::RESTClient& RESTClient() const { return restClient_; }

 protected:
  using ConfigDefaults = base::Result<void> (*)(RestConfig&);
  // A REST client for a copy of config with defaults applied.
  static base::Result<GroupClient> Build(const RestConfig& config, ConfigDefaults defaults,
                                         const base::Result<std::shared_ptr<const Scheme>>& scheme);

  // A fresh client of one resource ("" ns: every namespace, or none).
  template <class Client>
  Client Resource(std::string resource, std::string ns) const {
    return Client(restClient_, scheme_, std::move(resource), std::move(ns));
  }

 private:
  GroupClient(kube::RESTClient rest, std::shared_ptr<const Scheme> scheme)
      : restClient_(std::move(rest)), scheme_(std::move(scheme)) {}

  kube::RESTClient restClient_;
  std::shared_ptr<const Scheme> scheme_;
};

}  // namespace kube
