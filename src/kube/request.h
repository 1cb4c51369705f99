// The REST client of one API group version, and the requests it starts.
//
//   auto client = kube::RESTClient::For(config);          // config.GroupVersion set
//   auto pods = client->Get().Namespace("demo").Resource("pods")
//                   .Params(kube::ToQuery(list_options)).Timeout(30s).Do();
//
// The path is the server's path, the API path and group version (or a
// Prefix), "namespaces/<ns>" when the namespace is not empty, the resource,
// the name and the sub-resources. Names, namespaces, resources and
// sub-resources are checked as path segments when set; a refused one makes
// the request fail before anything is sent or waited for. The query is
// sorted by key and escaped; a time limit is sent as "timeout" (30s) and also
// ends the request on this side, except for a watch, which the server ends.
// Every request but a watch first waits for the client's rate limiter. The
// request's context (kube/context.h, Background() unless set) can end it
// first: cancelled, with kCancelled; past its deadline, with kTimeout. Only
// a 2xx reply succeeds; any other becomes a StatusError (kube/errors.h).
// No credential appears in an error text.
//
// A RESTClient is an immutable handle, cheap to copy and safe to use from
// several threads; a Request is a builder for one thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/http.h"
#include "kube/codec.h"
#include "kube/context.h"
#include "kube/options.h"
#include "kube/rest_config.h"

namespace kube {

// Receives a streamed reply body.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // The server accepted the request; the body follows.
  virtual void Opened() {}
  // One piece of the body; false stops reading.
  virtual bool Write(std::string_view chunk) = 0;
};

struct ClientState;

class Request {
 public:
  Request(std::shared_ptr<const ClientState> client, std::string verb);

  // Path segments after the API path ("apis/extensions/v1beta1"); joined and
  // cleaned, so a leading "/" makes no difference.
  Request& Prefix(std::string_view segments);
  Request& Namespace(std::string_view ns);
  Request& Resource(std::string_view resource);
  Request& Name(std::string_view name);
  Request& SubResource(const std::vector<std::string>& subresources);
  Request& Param(std::string key, std::string value);
  Request& Params(const Query& query);
  Request& Timeout(base::Duration limit);
  Request& WithContext(kube::Context context);
  Request& SetHeader(std::string name, std::string value);
  // The body as it stands, with no content type of its own.
  Request& Body(std::string body);
  // A JSON object as the body, sent as "application/json" unless the verb's
  // content type (a patch type) or SetHeader says otherwise.
  Request& JsonBody(std::string json);

  // The absolute URL the request goes to.
  std::string URL() const;

  // The reply body of a 2xx reply.
  base::Result<std::string> DoRaw();
  // The reply body read as JSON, integer literals kept as integers.
  base::Result<Json> Do();
  // Streams the body of a 2xx reply into sink as it arrives.
  base::Result<void> Stream(StreamSink& sink);
  // Stream as a watch: no rate limit and no time limit on this side.
  base::Result<void> Watch(StreamSink& sink);
  // The body of a 2xx watch reply, open for the caller to read.
  base::Result<std::unique_ptr<base::HttpStream>> OpenWatch();

 private:
  void Refuse(base::Error error);
  base::HttpRequest Build(bool watch) const;
  base::Result<std::unique_ptr<base::HttpStream>> Open(bool watch);
  base::Result<void> Send(bool watch, StreamSink& sink);
  base::Error ReplyError(const base::HttpResponse& reply) const;

  std::shared_ptr<const ClientState> client_;
  std::string verb_;
  std::string path_prefix_;
  std::string namespace_;
  std::string resource_;
  std::string name_;
  std::string subresource_;
  std::map<std::string, std::vector<std::string>> params_;
  base::Duration timeout_{0};
  kube::Context context_ = Background();
  std::vector<base::HttpHeader> headers_;
  std::string body_;
  bool has_body_ = false;
  std::optional<base::Error> error_;
};

class RESTClient {
 public:
  // A client of config.GroupVersion under config.APIPath.
  static base::Result<RESTClient> For(const RestConfig& config);
  // A client of the server's root (config.APIPath, no group version).
  static base::Result<RESTClient> Unversioned(const RestConfig& config);

  Request Verb(std::string verb) const { return Request(state_, std::move(verb)); }
  Request Get() const { return Verb("GET"); }
  Request Post() const { return Verb("POST"); }
  Request Put() const { return Verb("PUT"); }
  Request Delete() const { return Verb("DELETE"); }
  // A PATCH whose body is sent with the patch type as its content type.
  Request Patch(const std::string& patch_type) const;

  const kube::GroupVersion& GroupVersion() const;
  // The limiter every request of this client waits for; nullptr: none.
  const std::shared_ptr<kube::RateLimiter>& RateLimiter() const;

 private:
  explicit RESTClient(std::shared_ptr<const ClientState> state) : state_(std::move(state)) {}
  static base::Result<RESTClient> Build(const RestConfig& config, bool versioned);

  std::shared_ptr<const ClientState> state_;
};

// Limits the request to the list options' TimeoutSeconds, when set.
void LimitByTimeoutSeconds(Request& request, const ListOptions& options);

// The patch types.
inline constexpr char kJSONPatchType[] = "application/json-patch+json";
inline constexpr char kMergePatchType[] = "application/merge-patch+json";
inline constexpr char kStrategicMergePatchType[] = "application/strategic-merge-patch+json";

// The rate limiter a client of config uses: config.RateLimiter when set, else
// a token bucket from QPS and Burst (QPS 0: 5 per second, burst 10; Burst 0:
// 10), or none for a QPS below 0.
base::Result<std::shared_ptr<kube::RateLimiter>> RateLimiterFor(const RestConfig& config);

}  // namespace kube
