// The "jwt" and anonymous modes: the request goes straight to the HTTP
// transport, and the reply's "Code" member, not the HTTP status, decides.
#include <cctype>
#include <chrono>
#include <map>
#include <optional>

#include "base/console.h"
#include "base/http.h"
#include "base/random.h"
#include "base/strconv.h"
#include "vemocmd/core/endpoint.h"
#include "vemocmd/core/jwt.h"
#include "vemocmd/core/request.h"

namespace core {
namespace {

std::string NewRequestId() { return base::ToUpperAscii(base::NewUuid()); }

// Replaces the first "[name]" of each parameter with its value.
std::string BuildPath(std::string path, const std::map<std::string, std::string>& params) {
  // An unbound placeholder stays in the path, and a parameter without a placeholder is passed
  // over. With region=r1 and service_name=web, "/api/services/[region]/[service_name]" becomes
  // "/api/services/r1/web".
  for (const auto& [name, value] : params) {
    std::string placeholder = "[" + name + "]";
    size_t pos = path.find(placeholder);
    if (pos != std::string::npos) path.replace(pos, placeholder.size(), value);
  }
  return path;
}

// Serves both modes: the presence of a token, fixed at construction, selects the error type and
// the Authorization header. The setters only store values; PerformRequest assembles and sends
// them, and it keeps the parameters for a later send.
class DirectRequest : public Request {
 public:
  DirectRequest(const RootConfiguration& config, std::optional<std::string> token)
      : endpoint_(config.Endpoint),
        requestID_(NewRequestId()),
        accessID_(config.AccessId),
        apiVersion_(config.ApiVersion),
        token_(std::move(token)) {}

  void AddPathParam(const std::string& name, const std::string& value) override {
    // A repeated name overwrites its earlier value, so each placeholder has one binding.
    pathParam_[name] = value;
  }
  void AddQueryParam(const std::string& name, const std::string& value) override {
    uriParam_[name] = value;
  }
  void SetContent(const std::string& content) override { content_ = content; }
  void SetContentType(const std::string& content_type) override { contentType_ = content_type; }
  void SetMethod(const std::string& method) override { method_ = method; }
  void SetUriPattern(const std::string& pattern) override { uriPattern_ = pattern; }

  std::int64_t GetErrorCode(const base::Error& err) override {
    if (const ModeError* e = OwnError(err)) return e->Code;
    if (jwt()) base::Out() << "Warning: " << base::OutText(err.message()) << "\n";
    return -1;
  }

  base::Error HandleError(const base::Error& err) override {
    const ModeError* e = OwnError(err);
    if (e == nullptr) return err;
    // The jwt mode prints the line even when the id is empty; the anonymous mode prints it only
    // when there is an id.
    if (jwt() || !e->RequestId.empty()) {
      base::Out() << "[RequestId]: " << base::OutText(e->RequestId) << "\n";
    }
    // The new error is built without the ModeError detail, so a caller that needs the code must
    // call GetErrorCode on the original error.
    return base::Error(base::ErrorKind::kUnknown, e->Message);
  }

  base::Result<util::JQ> PerformRequest(bool printId) override {
    // Values are checked before anything is built, so a "/" or "?" in one cannot change which path
    // is addressed. A refusal returns before the body is taken, which leaves it in place for
    // another attempt.
    for (const auto& [name, value] : pathParam_) {
      if (auto ok = CheckName(name, value); !ok) return base::Fail(ok.error());
    }
    Endpoint endpoint = ParseEndpoint(endpoint_);
    base::HttpRequest request;
    request.method = method_;
    // Escaping comes after substitution, so the values are encoded along with the pattern, and a
    // placeholder left unbound goes out with its brackets percent-encoded.
    request.url =
        endpoint.scheme + "://" + endpoint.host + EscapePath(BuildPath(uriPattern_, pathParam_));
    std::string query;
    for (const auto& [name, value] : uriParam_) {
      // Each name and value is escaped before joining, which keeps a "&" or "=" inside a value
      // from splitting it: filter "a&b" becomes "filter=a%26b". The map yields the pairs in name
      // order.
      query += (query.empty() ? "" : "&") + EscapeQueryText(name) + "=" + EscapeQueryText(value);
    }
    if (!query.empty()) request.url += "?" + query;
    request.headers = {{"Content-Type", contentType_},
                       {"X-Zot-Request-Id", requestID_},
                       {"X-Zot-Accesskey-Id", accessID_}};
    if (token_) request.headers.push_back({"Authorization", "Bearer " + *token_});
    // The body is read once, as a reader would be; a second send has none.
    request.body = std::exchange(content_, std::string());
    request.connect_timeout = std::chrono::seconds(5);

    auto response = base::DefaultTransport().Do(request);
    if (!response) return base::Fail(response.error());
    auto jq = util::NewStringQuery(response->body);
    if (!jq) return base::Fail(jq.error());
    // A listing is a bare array: it has no "Code" to judge and no request id.
    if (jq->Data().is_array()) return *jq;
    auto code = jq->QueryToInt64("Code");
    // A reply whose "Code" cannot be read fails with a plain error, not a ModeError, so
    // HandleError returns it unchanged.
    if (!code) return base::Fail(code.error());
    if (*code == 200) {
      if (printId) {
        std::string id = jq->QueryToString("RequestId").value_or("");
        if (jwt() || !id.empty()) base::Out() << "[RequestId]: " << base::OutText(id) << "\n";
      }
      return *jq;
    }
    // Missing members become empty text: {"Code":404,"Message":"gone"} gives "RequestId: , Code:
    // 404, Message: gone".
    std::string message = jq->QueryToString("Message").value_or("");
    std::string id = jq->QueryToString("RequestId").value_or("");
    std::string text =
        "RequestId: " + id + ", Code: " + std::to_string(*code) + ", Message: " + message;
    // The detail's type must match what OwnError looks for in the same mode. The explicit
    // conversion gives both branches one type, as the two shared_ptr types have no common one.
    std::shared_ptr<const base::ErrorDetail> detail =
        jwt() ? std::shared_ptr<const base::ErrorDetail>(
                    std::make_shared<JWTError>(message, *code, id, *jq))
              : std::make_shared<AnonymousError>(message, *code, id, *jq);
    return base::Fail(base::ErrorKind::kServer, text, std::move(detail));
  }

 private:
  bool jwt() const { return token_.has_value(); }
  const ModeError* OwnError(const base::Error& err) const {
    if (jwt()) return err.detail<JWTError>();
    return err.detail<AnonymousError>();
  }

  std::string method_ = "GET";
  std::string endpoint_;
  std::string uriPattern_;
  std::map<std::string, std::string> pathParam_;
  std::map<std::string, std::string> uriParam_;
  // Made once per object, so a resend carries the same id.
  std::string requestID_;
  std::string contentType_;
  std::string content_;
  std::string accessID_;
  std::string apiVersion_;  // kept, not sent in these modes
  std::optional<std::string> token_;
};

}  // namespace

base::Result<std::unique_ptr<Request>> NewVemoRequest(const RootConfiguration& config) {
  // The token is signed here, not at sending, and SignToken lets it expire after 60 seconds; a
  // request kept longer than that goes out with an expired token.
  auto token = SignToken(config.AccessId, config.AccessKey);
  if (!token) return base::Fail(token.error());
  return std::make_unique<DirectRequest>(config, std::move(*token));
}

std::unique_ptr<Request> NewAnonymousRequest(const RootConfiguration& config) {
  return std::make_unique<DirectRequest>(config, std::nullopt);
}

}  // namespace core
