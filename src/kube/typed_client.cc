/*
 * Turns typed calls into REST requests and returns reply text or an open watch, leaving the
 * decoding of objects to the templates in the header. Start gives a request its verb, context,
 * namespace and resource; its callers add the name, query, sub-resource and body that their
 * operation needs before sending. GroupClient::Build prepares the REST client and scheme that a
 * group's resource clients are made from.
 */
#include "kube/typed_client.h"

namespace kube {

// Without a scheme, or when it has no DeleteOptions at all, the body is written under the client's
// own group version.
std::string ResourceRequests::DeleteBody(const DeleteOptions& options) const {
  const Scheme::Kind* kind =
      scheme_ ? scheme_->KindIn("DeleteOptions", client_.GroupVersion()) : nullptr;
  return DeleteOptionsBody(options, kind != nullptr ? kind->GroupVersion : client_.GroupVersion());
}

Request ResourceRequests::Start(const Context& ctx, const std::string& verb) const {
  Request request = client_.Verb(verb);
  request.WithContext(ctx);
  if (!ns_.empty()) request.Namespace(ns_);
  request.Resource(resource_);
  return request;
}

base::Result<std::string> ResourceRequests::GetText(const Context& ctx, const std::string& name,
                                                    const GetOptions& options) const {
  return Start(ctx, "GET").Name(name).Params(ToQuery(options)).DoRaw();
}

base::Result<std::string> ResourceRequests::ListText(const Context& ctx,
                                                     const ListOptions& options) const {
  Request request = Start(ctx, "GET");
  LimitByTimeoutSeconds(request.Params(ToQuery(options)), options);
  return request.DoRaw();
}

base::Result<std::unique_ptr<WatchStream>> ResourceRequests::OpenWatch(
    const Context& ctx, const ListOptions& options) const {
  // The caller's options are const and may not ask for a watch, so the flag is set on a copy.
  ListOptions watch = options;
  watch.Watch = true;
  Request request = Start(ctx, "GET");
  LimitByTimeoutSeconds(request.Params(ToQuery(watch)), watch);
  auto body = request.OpenWatch();
  if (!body) return base::Fail(body.error());
  return std::make_unique<WatchStream>(std::move(*body), ctx);
}

base::Result<std::string> ResourceRequests::SendText(const Context& ctx, const std::string& verb,
                                                     const std::string& name, bool status,
                                                     base::Result<std::string> body) const {
  // The body comes in as a result so that callers can pass Encode's outcome straight in; a failed
  // encoding ends here, before a request is built.
  if (!body) return base::Fail(body.error());
  Request request = Start(ctx, verb);
  // A POST goes to the collection, so name is ignored for it; Create passes an empty one.
  if (verb == "PUT") request.Name(name);
  if (status) request.SubResource({"status"});
  return request.JsonBody(std::move(*body)).DoRaw();
}

base::Result<std::string> ResourceRequests::PatchText(
    const Context& ctx, const std::string& name, const std::string& patch_type, std::string data,
    const std::vector<std::string>& subresources) const {
  Request request = Start(ctx, "PATCH");
  // Body brings no content type of its own, so the patch type has to be set as a header.
  request.SetHeader("Content-Type", patch_type);
  return request.Name(name).SubResource(subresources).Body(std::move(data)).DoRaw();
}

base::Result<void> ResourceRequests::Delete(const Context& ctx, const std::string& name,
                                            const std::optional<DeleteOptions>& options) const {
  Request request = Start(ctx, "DELETE");
  request.Name(name);
  if (options) request.JsonBody(DeleteBody(*options));
  if (auto r = request.DoRaw(); !r) return base::Fail(r.error());
  return {};
}

base::Result<void> ResourceRequests::DeleteCollection(const Context& ctx,
                                                      const std::optional<DeleteOptions>& options,
                                                      const ListOptions& list_options) const {
  // The list options choose the objects and travel in the query, while the delete options travel
  // in the body.
  Request request = Start(ctx, "DELETE");
  LimitByTimeoutSeconds(request.Params(ToQuery(list_options)), list_options);
  if (options) request.JsonBody(DeleteBody(*options));
  if (auto r = request.DoRaw(); !r) return base::Fail(r.error());
  return {};
}

base::Result<GroupClient> GroupClient::Build(
    const RestConfig& config, ConfigDefaults defaults,
    const base::Result<std::shared_ptr<const Scheme>>& scheme) {
  if (!scheme) return base::Fail(scheme.error());
  // The defaults write to a copy, leaving the caller's config as it was. They run before For,
  // which needs the group version to be set.
  RestConfig copy = config;
  if (auto r = defaults(copy); !r) return base::Fail(r.error());
  auto rest = kube::RESTClient::For(copy);
  if (!rest) return base::Fail(rest.error());
  return GroupClient(std::move(*rest), *scheme);
}

}  // namespace kube
