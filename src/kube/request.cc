/*
 * Builds requests to a Kubernetes API server, sends them and turns refusals into errors.
 * RESTClient::Build checks a RestConfig and settles it into a ClientState that requests hold as
 * const. The chained setters gather path, parameters, headers and body; the first bad argument is
 * remembered and returned on sending. DoRaw and Do fetch whole replies, while Open serves Stream,
 * Watch and OpenWatch through a separate stream transport. Both routes check the remembered error
 * and the context, wait for the limiter where it applies, and then call Request::Build.
 */
#include "kube/request.h"

#include <algorithm>
#include <cctype>

#include "base/base64.h"
#include "base/byte_stream.h"
#include "base/file.h"
#include "base/strconv.h"
#include "base/url.h"
#include "kube/duration.h"
#include "kube/errors.h"
#include "kube/token_bucket.h"

namespace kube {

// The settled configuration of one client. A Request keeps it through a shared pointer, so it
// outlives the RESTClient while requests remain.
struct ClientState {
  std::string origin;     // "https://host:port"
  std::string base_path;  // "/api/v1"
  kube::GroupVersion group_version;
  std::string user_agent;
  std::string authorization;  // the header's value, "" for none
  base::TlsMaterial tls;
  bool insecure = false;
  std::shared_ptr<kube::RateLimiter> limiter;
  // Zero means no client-wide limit.
  base::Duration timeout{0};
  // Borrowed from the config, so its owner must keep it alive as long as requests are sent. Null
  // makes DoRaw take the default transport.
  base::HttpTransport* transport = nullptr;
  // What Open uses: either borrowed from the config or pointing at own_stream_transport.
  base::StreamTransport* stream_transport = nullptr;
  // Filled just when the config names no stream transport; its lifetime is that of this state.
  std::unique_ptr<base::StreamTransport> own_stream_transport;
};

namespace {

constexpr size_t kMaxUnstructuredText = 2048;

// path.Join: the non-empty parts joined by "/", with "." and ".." resolved
// and repeated slashes folded; rooted when the first part is.
std::string JoinPath(const std::vector<std::string_view>& parts) {
  // {"/a/b", "../c"} becomes "/a/c": a and b are collected, ".." removes b, and c is added. The
  // segments are views into the parts, so nothing is copied until the result is put together.
  bool rooted = false;
  bool first = true;
  std::vector<std::string_view> segments;
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (first) rooted = part.front() == '/';
    first = false;
    size_t start = 0;
    while (start <= part.size()) {
      size_t end = part.find('/', start);
      if (end == std::string_view::npos) end = part.size();
      std::string_view segment = part.substr(start, end - start);
      if (segment == "..") {
        // A rooted path cannot climb above its root, so a surplus ".." is dropped there; a
        // relative path keeps it.
        if (!segments.empty() && segments.back() != "..") {
          segments.pop_back();
        } else if (!rooted) {
          segments.push_back(segment);
        }
      } else if (!segment.empty() && segment != ".") {
        segments.push_back(segment);
      }
      start = end + 1;
    }
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  return out;
}

// Why a text cannot be one path segment; "" when it can.
std::string SegmentProblems(std::string_view s) {
  // An empty text passes, so callers that need one must test for it themselves. A slash would
  // split the segment in two and a percent sign could be read as an escape.
  if (s == ".") return "[may not be '.']";
  if (s == "..") return "[may not be '..']";
  std::string problems;
  for (std::string_view illegal : {"/", "%"}) {
    if (s.find(illegal) != std::string_view::npos) {
      problems += (problems.empty() ? "" : " ") + std::string("may not contain '") +
                  std::string(illegal) + "'";
    }
  }
  return problems.empty() ? "" : "[" + problems + "]";
}

// "content-type" -> "Content-Type", as header names are sent.
std::string CanonicalHeader(std::string_view name) {
  // Header names are compared exactly in SetHeader and JsonBody, so one spelling is what lets a
  // later value replace an earlier one.
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = upper ? base::AsciiUpper(c) : base::AsciiLower(c);
    upper = c == '-';
  }
  return out;
}

base::Result<std::string> Material(const std::string& data, const std::string& file) {
  // Inline data wins over the file, and with neither the result is an empty text, not an error.
  if (!data.empty() || file.empty()) return data;
  return base::ReadFile(file);
}

}  // namespace

// The base path is read from client_ because the parameter has been moved from. This relies on
// client_ being declared before path_prefix_, since members are initialised in declaration order.
Request::Request(std::shared_ptr<const ClientState> client, std::string verb)
    : client_(std::move(client)), verb_(std::move(verb)), path_prefix_(client_->base_path) {
  SetHeader("Accept", "application/json, */*");
}

// Keeps the first error, the one nearest the cause. Setters can't return it because they return
// the request for chaining; DoRaw and Open report it before anything is sent.
void Request::Refuse(base::Error error) {
  if (!error_) error_ = std::move(error);
}

// Calls add up, and the segments go unchecked: slashes split them and ".." climbs.
Request& Request::Prefix(std::string_view segments) {
  path_prefix_ = JoinPath({path_prefix_, segments});
  return *this;
}

Request& Request::Namespace(std::string_view ns) {
  if (std::string problems = SegmentProblems(ns); !problems.empty()) {
    Refuse(base::Error(base::ErrorKind::kInvalidArgument,
                       "invalid namespace " + base::Quote(ns) + ": " + problems));
  }
  namespace_ = ns;
  return *this;
}

Request& Request::Resource(std::string_view resource) {
  if (std::string problems = SegmentProblems(resource); !problems.empty()) {
    Refuse(base::Error(base::ErrorKind::kInvalidArgument,
                       "invalid resource " + base::Quote(resource) + ": " + problems));
  }
  resource_ = resource;
  return *this;
}

Request& Request::Name(std::string_view name) {
  // An empty name would vanish in JoinPath and leave the URL of the whole collection, so a
  // deletion meant for one object would address them all.
  if (name.empty()) {
    Refuse(base::Error(base::ErrorKind::kInvalidArgument, "resource name may not be empty"));
  } else if (std::string problems = SegmentProblems(name); !problems.empty()) {
    Refuse(base::Error(base::ErrorKind::kInvalidArgument,
                       "invalid resource name " + base::Quote(name) + ": " + problems));
  }
  name_ = name;
  return *this;
}

// The parts are checked one by one because the joined text holds slashes of its own. A later call
// replaces the earlier subresource.
Request& Request::SubResource(const std::vector<std::string>& subresources) {
  std::string joined;
  for (const std::string& s : subresources) joined += (joined.empty() ? "" : "/") + s;
  for (const std::string& s : subresources) {
    if (std::string problems = SegmentProblems(s); !problems.empty()) {
      Refuse(base::Error(base::ErrorKind::kInvalidArgument,
                         "invalid subresource " + base::Quote(s) + ": " + problems));
    }
  }
  subresource_ = joined;
  return *this;
}

Request& Request::Param(std::string key, std::string value) {
  // A repeated key gathers its values, and URL writes one pair for each.
  params_[std::move(key)].push_back(std::move(value));
  return *this;
}

Request& Request::Params(const Query& query) {
  for (const auto& [key, value] : query) Param(key, value);
  return *this;
}

// Used twice: URL sends it to the server as "timeout", and Build makes it the local limit unless
// the request is a watch.
Request& Request::Timeout(base::Duration limit) {
  timeout_ = limit;
  return *this;
}

Request& Request::WithContext(kube::Context context) {
  context_ = std::move(context);
  return *this;
}

Request& Request::SetHeader(std::string name, std::string value) {
  name = CanonicalHeader(name);
  auto it = std::find_if(headers_.begin(), headers_.end(),
                         [&](const base::HttpHeader& h) { return h.name == name; });
  if (it != headers_.end()) {
    it->value = std::move(value);
  } else {
    headers_.push_back({std::move(name), std::move(value)});
  }
  return *this;
}

Request& Request::Body(std::string body) {
  body_ = std::move(body);
  // Kept apart from the text so that Open can tell an empty body from no body.
  has_body_ = true;
  return *this;
}

Request& Request::JsonBody(std::string json) {
  // A content type set earlier stays, which is how the type given to RESTClient::Patch survives a
  // JSON body.
  bool typed = std::any_of(headers_.begin(), headers_.end(),
                           [](const base::HttpHeader& h) { return h.name == "Content-Type"; });
  if (!typed) SetHeader("Content-Type", "application/json");
  return Body(std::move(json));
}

// With base path "/api/v1", namespace "default", resource "Pods", name "web" and subresource
// "log", the path is "/api/v1/namespaces/default/pods/web/log".
std::string Request::URL() const {
  std::string path = path_prefix_;
  if (!namespace_.empty()) path = JoinPath({path, "namespaces", namespace_});
  const std::string resource = base::ToLowerAscii(resource_);
  if (!resource.empty()) path = JoinPath({path, resource});
  if (!name_.empty() || !subresource_.empty()) path = JoinPath({path, name_, subresource_});
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');

  // Works on a copy so that the method stays const and can be called repeatedly. A timeout set on
  // the request replaces a "timeout" given through Param.
  auto params = params_;
  if (timeout_ > base::Duration{0}) params["timeout"] = {FormatDuration(timeout_)};
  std::string query;
  for (const auto& [key, values] : params) {
    for (const std::string& value : values) {
      query += (query.empty() ? "" : "&") + base::QueryEscape(key) + "=" + base::QueryEscape(value);
    }
  }
  return client_->origin + base::PercentEscape(path, "/!$&'()*+,;=:@") +
         (query.empty() ? "" : "?" + query);
}

base::HttpRequest Request::Build(bool watch) const {
  base::HttpRequest http;
  http.method = verb_;
  http.url = URL();
  http.headers = headers_;
  http.headers.push_back({"User-Agent", client_->user_agent});
  if (!client_->authorization.empty()) {
    http.headers.push_back({"Authorization", client_->authorization});
  }
  http.body = body_;
  http.verify_tls = !client_->insecure;
  http.tls = client_->tls;
  base::Duration limit{0};
  // A watch is meant to stay open, so neither the request's timeout nor the client's limits it
  // here; the former still reaches the server in the URL. The context's deadline applies either
  // way.
  if (!watch) {
    limit = timeout_;
    // Takes the shorter limit, reading zero as none: 0 and 30s give 30s, 10s and 30s give 10s.
    if (client_->timeout > base::Duration{0} &&
        (limit == base::Duration{0} || client_->timeout < limit)) {
      limit = client_->timeout;
    }
  }
  if (auto deadline = context_.Deadline()) {
    // At least a millisecond: a zero limit would mean none.
    base::Duration left = std::max<base::Duration>(*deadline - base::CurrentClock().Steady(),
                                                   std::chrono::milliseconds(1));
    if (limit == base::Duration{0} || left < limit) limit = left;
  }
  // Rounded up, because cutting a fraction of a millisecond down to zero would lift the limit.
  http.read_timeout = std::chrono::ceil<std::chrono::milliseconds>(limit);
  return http;
}

base::Error Request::ReplyError(const base::HttpResponse& reply) const {
  auto doc = base::ParseOrderedJson(reply.body, base::JsonNumbers::kAsWritten);
  if (doc && doc->is_object()) {
    // A Status carries its outcome as a text under "status", whereas ordinary objects such as pods
    // hold an object there, so the type of the member tells them apart.
    auto state = doc->find("status");
    if (state != doc->end() && state->is_string() &&
        !state->get_ref<const std::string&>().empty()) {
      Status status;
      // A document that doesn't fit the record falls through to the generic error below.
      if (FromJson(*doc, status)) return FromStatus(std::move(status));
    }
  }
  std::string message = "unknown";
  // Matching the start admits parameters, as in "text/plain; charset=utf-8". Bodies of other types
  // are not quoted, and the message stays "unknown".
  if (reply.Header("Content-Type").starts_with("text/plain")) {
    std::string_view text(reply.body);
    text = text.substr(0, kMaxUnstructuredText);
    size_t start = text.find_first_not_of(" \t\r\n");
    size_t end = text.find_last_not_of(" \t\r\n");
    message =
        start == std::string_view::npos ? "" : std::string(text.substr(start, end - start + 1));
  }
  return NewGenericServerResponse(reply.status, verb_, client_->group_version.Group, resource_,
                                  name_, message);
}

base::Result<std::string> Request::DoRaw() {
  if (error_) return base::Fail(*error_);
  if (auto r = context_.Err(); !r) return base::Fail(r.error());
  if (client_->limiter) client_->limiter->Wait();
  // Asked again because Wait is not given the context and may block past its end.
  if (auto r = context_.Err(); !r) return base::Fail(r.error());
  base::HttpTransport& transport =
      client_->transport != nullptr ? *client_->transport : base::DefaultTransport();
  // Built after the wait, so that the limit taken from the deadline counts the time still left.
  base::Result<base::HttpResponse> reply = transport.Do(Build(false));
  // A context that ended while the request was out decides the outcome.
  if (auto r = context_.Err(); !r) return base::Fail(r.error());
  if (!reply) return base::Fail(reply.error());
  // Anything outside 2xx is an error, redirects that reach this point included.
  if (reply->status < 200 || reply->status > 299) return base::Fail(ReplyError(*reply));
  return std::move(reply->body);
}

// A reply that isn't JSON yields the parse error although the server accepted the request; DoRaw
// suits such replies.
base::Result<Json> Request::Do() {
  auto body = DoRaw();
  if (!body) return base::Fail(body.error());
  return base::ParseOrderedJson(*body, base::JsonNumbers::kAsWritten);
}

base::Result<std::unique_ptr<base::HttpStream>> Request::Open(bool watch) {
  if (error_) return base::Fail(*error_);
  if (auto r = context_.Err(); !r) return base::Fail(r.error());
  // Watches don't wait for the limiter; other streams, such as logs, do.
  if (!watch && client_->limiter) client_->limiter->Wait();
  if (auto r = context_.Err(); !r) return base::Fail(r.error());
  base::HttpRequest http = Build(watch);
  // Declared outside the branch because request holds a pointer to it, which must stay valid
  // through the transport's Open.
  std::optional<base::StringSource> body;
  base::StreamRequest request{http.method, http.url, http.headers, nullptr, -1, http.read_timeout};
  if (has_body_) {
    body.emplace(body_);
    request.body = &*body;
    request.body_length = static_cast<std::int64_t>(body_.size());
  }
  base::Result<std::unique_ptr<base::HttpStream>> stream = client_->stream_transport->Open(request);
  // The context's error takes precedence over the transport's, and a stream already opened is
  // released on return.
  if (auto r = context_.Err(); !r) return base::Fail(r.error());
  if (!stream) return base::Fail(stream.error());
  base::HttpStream& reply = **stream;
  if (reply.head().status < 200 || reply.head().status > 299) {
    // The refusal is read to its end so that ReplyError can interpret it as it does for DoRaw. If
    // that read fails, the read error is returned instead.
    base::HttpResponse refusal = reply.head();
    base::Result<std::string> text = base::ReadAll(reply);
    if (!text) return base::Fail(text.error());
    refusal.body = std::move(*text);
    return base::Fail(ReplyError(refusal));
  }
  return stream;
}

base::Result<void> Request::Send(bool watch, StreamSink& sink) {
  base::Result<std::unique_ptr<base::HttpStream>> stream = Open(watch);
  if (!stream) return base::Fail(stream.error());
  // Told once, after a 2xx status and before the first Write; a failure to open reaches the caller
  // through the result alone.
  sink.Opened();
  // One buffer serves all reads, so a sink must copy what it wants to keep beyond its Write call.
  std::string chunk(64 * 1024, '\0');
  while (true) {
    base::Result<std::size_t> n = (*stream)->Read(chunk);
    // Checked before the read's own error, so a cancelled stream reports the cancellation. Bytes
    // read in that round are not passed on.
    if (auto r = context_.Err(); !r) return r;
    if (!n) return base::Fail(n.error());
    // Zero bytes mean the end of the stream. A sink that returns false also ends the loop, and
    // both count as success.
    if (*n == 0 || !sink.Write(std::string_view(chunk.data(), *n))) return {};
  }
}

base::Result<void> Request::Stream(StreamSink& sink) { return Send(false, sink); }
base::Result<void> Request::Watch(StreamSink& sink) { return Send(true, sink); }
// The caller does the reading, so the context checks of Send's loop are the caller's to make.
base::Result<std::unique_ptr<base::HttpStream>> Request::OpenWatch() { return Open(true); }

void LimitByTimeoutSeconds(Request& request, const ListOptions& options) {
  // Zero and negative values set no timeout on the request, though ToQuery still sends them as
  // timeoutSeconds.
  if (options.TimeoutSeconds && *options.TimeoutSeconds > 0) {
    request.Timeout(std::chrono::seconds(*options.TimeoutSeconds));
  }
}

base::Result<std::shared_ptr<kube::RateLimiter>> RateLimiterFor(const RestConfig& config) {
  // A limiter in the config is shared as it stands, and QPS and Burst are then ignored.
  if (config.RateLimiter) return config.RateLimiter;
  float qps = config.QPS == 0 ? 5 : config.QPS;
  int burst = config.Burst == 0 ? 10 : config.Burst;
  // A negative rate turns limiting off: the null pointer makes DoRaw and Open skip the wait.
  if (qps < 0) return std::shared_ptr<kube::RateLimiter>();
  auto bucket =
      TokenBucket::New(qps, burst, config.Clock != nullptr ? *config.Clock : base::CurrentClock());
  if (!bucket) return base::Fail(bucket.error());
  return std::shared_ptr<kube::RateLimiter>(*bucket);
}

base::Result<RESTClient> RESTClient::For(const RestConfig& config) { return Build(config, true); }
base::Result<RESTClient> RESTClient::Unversioned(const RestConfig& config) {
  return Build(config, false);
}

// Contradictory settings are refused before a file is read or a transport made. The order below
// matters: the stream transport copies the TLS material, so that must be loaded first.
base::Result<RESTClient> RESTClient::Build(const RestConfig& config, bool versioned) {
  auto invalid = [](std::string text) {
    return base::Fail(base::ErrorKind::kInvalidArgument, std::move(text));
  };
  if (config.Host.empty()) return invalid("host must be a URL or a host:port pair");
  if (versioned && !config.GroupVersion) {
    return invalid("GroupVersion is required when initializing a RESTClient");
  }
  const kube::TLSClientConfig& tls = config.TLSClientConfig;
  if (tls.Insecure && tls.HasCA()) {
    return invalid("specifying a root certificates file with the insecure flag is not allowed");
  }
  if (!config.BearerToken.empty() && (!config.Username.empty() || !config.Password.empty())) {
    return invalid("username/password or bearer token may be set, but not both");
  }
  auto state = std::make_shared<ClientState>();
  std::string host = config.Host;
  size_t scheme_end = host.find("://");
  if (scheme_end == std::string::npos) {
    host = (tls.HasCA() || tls.HasCert() || tls.Insecure ? "https://" : "http://") + host;
    scheme_end = host.find("://");
  }
  size_t path_start = host.find('/', scheme_end + 3);
  state->origin = host.substr(0, path_start);
  std::string host_path = path_start == std::string::npos ? "" : host.substr(path_start);
  if (versioned) state->group_version = *config.GroupVersion;
  // The "/" standing in for a missing host path keeps the result rooted. "/proxy", "/apis" and
  // "apps/v1" give "/proxy/apis/apps/v1".
  state->base_path = JoinPath({host_path.empty() ? "/" : host_path, config.APIPath,
                               versioned ? state->group_version.String() : ""});
  state->user_agent = config.UserAgent.empty() ? DefaultUserAgent() : config.UserAgent;

  std::string token = config.BearerToken;
  // An inline token wins over the file. The file is read once, so a token changed later needs a
  // new client.
  if (token.empty() && !config.BearerTokenFile.empty()) {
    auto read = base::ReadFile(config.BearerTokenFile);
    if (!read) return base::Fail(read.error());
    token = *read;
    // The newline that usually ends such a file would break the header. The cast is needed because
    // isspace is undefined for negative values.
    while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back())))
      token.pop_back();
  }
  if (!token.empty()) {
    state->authorization = "Bearer " + token;
  } else if (!config.Username.empty() || !config.Password.empty()) {
    state->authorization = "Basic " + base::Base64Encode(config.Username + ":" + config.Password);
  }
  auto ca = Material(tls.CAData, tls.CAFile);
  auto cert = Material(tls.CertData, tls.CertFile);
  auto key = Material(tls.KeyData, tls.KeyFile);
  // Dereferencing a failed result is not allowed, so the three are checked before they are used.
  for (const auto* read : {&ca, &cert, &key}) {
    if (!*read) return base::Fail(read->error());
  }
  state->tls = {*ca, *cert, *key};
  state->insecure = tls.Insecure;

  auto limiter = RateLimiterFor(config);
  if (!limiter) return base::Fail(limiter.error());
  state->limiter = *limiter;
  state->timeout = config.Timeout;
  state->transport = config.Transport;
  state->stream_transport = config.StreamTransport;
  if (state->stream_transport == nullptr) {
    // Watches and logs go quiet for as long as the server likes; only the
    // request's own limit ends them on this side.
    base::ConnectionSettings settings;
    settings.connect_timeout = std::chrono::milliseconds(0);
    settings.io_timeout = std::chrono::milliseconds(0);
    settings.header_timeout = std::chrono::milliseconds(0);
    settings.verify_tls = !tls.Insecure;
    settings.tls = state->tls;
    state->own_stream_transport = base::NewStreamTransport(settings);
    // Stays valid when the shared pointer is moved below, as the state itself does not move.
    state->stream_transport = state->own_stream_transport.get();
  }
  return RESTClient(std::move(state));
}

Request RESTClient::Patch(const std::string& patch_type) const {
  Request request = Verb("PATCH");
  // The format of a patch is told by its content type, so it is fixed here before a body is added.
  request.SetHeader("Content-Type", patch_type);
  return request;
}

const kube::GroupVersion& RESTClient::GroupVersion() const { return state_->group_version; }
// Holds null when a negative QPS turned limiting off.
const std::shared_ptr<kube::RateLimiter>& RESTClient::RateLimiter() const {
  return state_->limiter;
}

}  // namespace kube
