#include "kube/request.h"

#include <algorithm>
#include <cctype>

#include "base/base64.h"
#include "base/file.h"
#include "base/strconv.h"
#include "kube/duration.h"
#include "kube/errors.h"
#include "kube/token_bucket.h"

namespace kube {

struct ClientState {
  std::string origin;     // "https://host:port"
  std::string base_path;  // "/api/v1"
  kube::GroupVersion group_version;
  std::string user_agent;
  std::string authorization;  // the header's value, "" for none
  std::string ca_pem;
  std::string cert_pem;
  std::string key_pem;
  bool insecure = false;
  std::shared_ptr<kube::RateLimiter> limiter;
  base::Duration timeout{0};
  base::HttpTransport* transport = nullptr;
};

namespace {

constexpr size_t kMaxUnstructuredText = 2048;

// path.Join: the non-empty parts joined by "/", with "." and ".." resolved
// and repeated slashes folded; rooted when the first part is.
std::string JoinPath(const std::vector<std::string_view>& parts) {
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

bool Unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

void AppendHex(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

std::string QueryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (Unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      AppendHex(out, c);
    }
  }
  return out;
}

std::string PathEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (Unreserved(c) ||
        std::string_view("/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      AppendHex(out, c);
    }
  }
  return out;
}

// "content-type" -> "Content-Type", as header names are sent.
std::string CanonicalHeader(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                : std::tolower(static_cast<unsigned char>(c)));
    upper = c == '-';
  }
  return out;
}

base::Result<std::string> Material(const std::string& data, const std::string& file) {
  if (!data.empty() || file.empty()) return data;
  return base::ReadFile(file);
}

}  // namespace

Request::Request(std::shared_ptr<const ClientState> client, std::string verb)
    : client_(std::move(client)), verb_(std::move(verb)), path_prefix_(client_->base_path) {
  SetHeader("Accept", "application/json, */*");
}

void Request::Refuse(base::Error error) {
  if (!error_) error_ = std::move(error);
}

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
  if (name.empty()) {
    Refuse(base::Error(base::ErrorKind::kInvalidArgument, "resource name may not be empty"));
  } else if (std::string problems = SegmentProblems(name); !problems.empty()) {
    Refuse(base::Error(base::ErrorKind::kInvalidArgument,
                       "invalid resource name " + base::Quote(name) + ": " + problems));
  }
  name_ = name;
  return *this;
}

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
  params_[std::move(key)].push_back(std::move(value));
  return *this;
}

Request& Request::Params(const Query& query) {
  for (const auto& [key, value] : query) Param(key, value);
  return *this;
}

Request& Request::Timeout(base::Duration limit) {
  timeout_ = limit;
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
  has_body_ = true;
  return *this;
}

Request& Request::JsonBody(std::string json) {
  bool typed = std::any_of(headers_.begin(), headers_.end(),
                           [](const base::HttpHeader& h) { return h.name == "Content-Type"; });
  if (!typed) SetHeader("Content-Type", "application/json");
  return Body(std::move(json));
}

std::string Request::URL() const {
  std::string path = path_prefix_;
  if (!namespace_.empty()) path = JoinPath({path, "namespaces", namespace_});
  std::string resource = resource_;
  std::transform(resource.begin(), resource.end(), resource.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!resource.empty()) path = JoinPath({path, resource});
  if (!name_.empty() || !subresource_.empty()) path = JoinPath({path, name_, subresource_});
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');

  auto params = params_;
  if (timeout_ > base::Duration{0}) params["timeout"] = {FormatDuration(timeout_)};
  std::string query;
  for (const auto& [key, values] : params) {
    for (const std::string& value : values) {
      query += (query.empty() ? "" : "&") + QueryEscape(key) + "=" + QueryEscape(value);
    }
  }
  return client_->origin + PathEscape(path) + (query.empty() ? "" : "?" + query);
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
  http.ca_pem = client_->ca_pem;
  http.client_cert_pem = client_->cert_pem;
  http.client_key_pem = client_->key_pem;
  if (!watch) {
    base::Duration limit = timeout_;
    if (client_->timeout > base::Duration{0} &&
        (limit == base::Duration{0} || client_->timeout < limit)) {
      limit = client_->timeout;
    }
    http.read_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
  }
  return http;
}

base::Error Request::ReplyError(const base::HttpResponse& reply) const {
  auto doc = base::ParseJson(reply.body, base::JsonNumbers::kAsWritten);
  if (doc && doc->is_object()) {
    auto state = doc->find("status");
    if (state != doc->end() && state->is_string() &&
        !state->get_ref<const std::string&>().empty()) {
      Status status;
      if (FromJson(*doc, status)) return FromStatus(std::move(status));
    }
  }
  std::string message = "unknown";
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

namespace {

// Hands a 2xx body to the caller's sink as it arrives, and keeps any other
// reply's body for its error.
class ReplySink : public base::HttpSink {
 public:
  explicit ReplySink(StreamSink& sink) : sink_(sink) {}

  bool OnHead(const base::HttpResponse& head) override {
    accepted_ = head.status >= 200 && head.status <= 299;
    if (accepted_) sink_.Opened();
    return true;
  }
  bool OnBody(std::string_view chunk) override {
    if (!accepted_) {
      refusal_.append(chunk);
      return true;
    }
    return sink_.Write(chunk);
  }
  std::string& refusal() { return refusal_; }

 private:
  StreamSink& sink_;
  bool accepted_ = false;
  std::string refusal_;
};

}  // namespace

base::Result<void> Request::Send(bool watch, StreamSink* sink, std::string* body) {
  if (error_) return base::Fail(*error_);
  if (!watch && client_->limiter) client_->limiter->Wait();
  base::HttpTransport& transport =
      client_->transport != nullptr ? *client_->transport : base::DefaultTransport();
  base::Result<base::HttpResponse> reply;
  std::optional<ReplySink> streamed;
  if (sink != nullptr) {
    streamed.emplace(*sink);
    reply = transport.Stream(Build(watch), *streamed);
    if (reply) reply->body = std::move(streamed->refusal());
  } else {
    reply = transport.Do(Build(watch));
  }
  if (!reply) return base::Fail(reply.error());
  if (reply->status < 200 || reply->status > 299) return base::Fail(ReplyError(*reply));
  if (body != nullptr) *body = std::move(reply->body);
  return {};
}

base::Result<std::string> Request::DoRaw() {
  std::string body;
  if (auto sent = Send(false, nullptr, &body); !sent) return std::unexpected(sent.error());
  return body;
}

base::Result<Json> Request::Do() {
  auto body = DoRaw();
  if (!body) return std::unexpected(body.error());
  return base::ParseJson(*body, base::JsonNumbers::kAsWritten);
}

base::Result<void> Request::Stream(StreamSink& sink) { return Send(false, &sink, nullptr); }
base::Result<void> Request::Watch(StreamSink& sink) { return Send(true, &sink, nullptr); }

base::Result<std::shared_ptr<kube::RateLimiter>> RateLimiterFor(const RestConfig& config) {
  if (config.RateLimiter) return config.RateLimiter;
  float qps = config.QPS == 0 ? 5 : config.QPS;
  int burst = config.Burst == 0 ? 10 : config.Burst;
  if (qps < 0) return std::shared_ptr<kube::RateLimiter>();
  auto bucket =
      TokenBucket::New(qps, burst, config.Clock != nullptr ? *config.Clock : base::CurrentClock());
  if (!bucket) return std::unexpected(bucket.error());
  return std::shared_ptr<kube::RateLimiter>(*bucket);
}

base::Result<RESTClient> RESTClient::For(const RestConfig& config) { return Build(config, true); }
base::Result<RESTClient> RESTClient::Unversioned(const RestConfig& config) {
  return Build(config, false);
}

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
  state->base_path = JoinPath({host_path.empty() ? "/" : host_path, config.APIPath,
                               versioned ? state->group_version.String() : ""});
  state->user_agent = config.UserAgent.empty() ? DefaultUserAgent() : config.UserAgent;

  std::string token = config.BearerToken;
  if (token.empty() && !config.BearerTokenFile.empty()) {
    auto read = base::ReadFile(config.BearerTokenFile);
    if (!read) return std::unexpected(read.error());
    token = *read;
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
  for (const auto* read : {&ca, &cert, &key}) {
    if (!*read) return std::unexpected(read->error());
  }
  state->ca_pem = *ca;
  state->cert_pem = *cert;
  state->key_pem = *key;
  state->insecure = tls.Insecure;

  auto limiter = RateLimiterFor(config);
  if (!limiter) return std::unexpected(limiter.error());
  state->limiter = *limiter;
  state->timeout = config.Timeout;
  state->transport = config.Transport;
  return RESTClient(std::move(state));
}

Request RESTClient::Patch(const std::string& patch_type) const {
  Request request = Verb("PATCH");
  request.SetHeader("Content-Type", patch_type);
  return request;
}

const kube::GroupVersion& RESTClient::GroupVersion() const { return state_->group_version; }
const std::shared_ptr<kube::RateLimiter>& RESTClient::RateLimiter() const {
  return state_->limiter;
}

}  // namespace kube
