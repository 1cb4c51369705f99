// The "zot" mode: the request is a cloud-API common request, signed with the
// access key and sent (with the client's retries) by the cloud-API client.
#include <memory>

#include "base/console.h"
#include "cloudsdk/sdk/client.h"
#include "cloudsdk/sdk/errors/errors.h"
#include "cloudsdk/sdk/requests/common_request.h"
#include "vemocmd/core/endpoint.h"
#include "vemocmd/core/request.h"

namespace core {
namespace {

using cloudsdk::errors::ServerError;

// The setters write straight into the shared CommonRequest, and nothing is sent until
// PerformRequest hands that same object to the client. Path parameters are also kept in names_,
// because they have to pass CheckName before the request goes out.
class TalvexRequest : public Request {
 public:
  TalvexRequest(std::unique_ptr<cloudsdk::sdk::Client> client,
                std::shared_ptr<cloudsdk::requests::CommonRequest> request)
      : client_(std::move(client)), request_(std::move(request)) {}

  void AddPathParam(const std::string& name, const std::string& value) override {
    request_->addPathParam(name, value);
    // Recorded a second time for PerformRequest to check. Query parameters are not recorded, so
    // they reach the client without that check.
    names_.emplace_back(name, value);
  }
  void AddQueryParam(const std::string& name, const std::string& value) override {
    request_->addQueryParam(name, value);
  }
  void SetContent(const std::string& content) override { request_->SetContent(content); }
  void SetContentType(const std::string& content_type) override {
    request_->SetContentType(content_type);
  }
  void SetMethod(const std::string& method) override { request_->base().Method = method; }
  void SetUriPattern(const std::string& pattern) override { request_->PathPattern = pattern; }

  std::int64_t GetErrorCode(const base::Error& err) override {
    const ServerError* server = err.detail<ServerError>();
    // The HTTP status when the error carries a ServerError; -1 marks every other error, such as
    // one that arose before any server reply.
    return server != nullptr ? server->HttpStatus() : -1;
  }

  base::Error HandleError(const base::Error& err) override {
    const ServerError* server = err.detail<ServerError>();
    // An error without server details is handed back as it came, with its own kind and message.
    if (server == nullptr) return err;
    if (!server->RequestId().empty()) {
      base::Out() << "[RequestId]: " << base::OutText(server->RequestId()) << "\n";
    }
    // The new error holds just a kind and the server's message, so code that needs the HTTP status
    // must ask GetErrorCode about the original error.
    return base::Error(base::ErrorKind::kUnknown, server->Message());
  }

  base::Result<util::JQ> PerformRequest(bool printId) override {
    // All names are checked before the client is called, so a bad path parameter fails without
    // anything having been sent.
    for (const auto& [name, value] : names_) {
      if (auto ok = CheckName(name, value); !ok) return base::Fail(ok.error());
    }
    cloudsdk::sdk::CommonResult result = client_->ProcessCommonRequest(request_);
    if (!result.err) return base::Fail(result.err.error());
    const std::string& body = result.response->GetHttpContentString();
    auto jq = util::NewStringQuery(body);
    if (!jq) {
      int status = result.response->GetHttpStatus();
      // A body that is not JSON, with a status above 200, becomes a server error carrying both: a
      // 502 with an HTML page keeps its 502. With 200 the raw body is printed and the parse error
      // is returned.
      if (status > 200) return base::Fail(cloudsdk::errors::NewServerError(status, body, ""));
      base::Out() << base::OutText(body);
      return base::Fail(jq.error());
    }
    // A top-level array has no RequestId member to look up. The test is on the text, first and
    // last character.
    bool array = body.starts_with("[") && body.ends_with("]");
    if (printId && !array) {
      std::string id = jq->QueryToString("RequestId").value_or("");
      if (!id.empty()) base::Out() << "[RequestId]: " << base::OutText(id) << "\n";
    }
    return *jq;
  }

 private:
  std::unique_ptr<cloudsdk::sdk::Client> client_;
  std::shared_ptr<cloudsdk::requests::CommonRequest> request_;
  std::vector<std::pair<std::string, std::string>> names_;
};

}  // namespace

base::Result<std::unique_ptr<Request>> NewTalvexRequest(const RootConfiguration& config) {
  auto client = std::make_unique<cloudsdk::sdk::Client>();
  if (auto ok = client->InitWithAccessKey(config.RegionId, config.AccessId, config.AccessKey);
      !ok) {
    return base::Fail(base::ErrorKind::kClient,
                      "Failed to create talvex client: " + ok.error().message() + "\n");
  }
  auto request = cloudsdk::requests::NewCommonRequest();
  Endpoint endpoint = ParseEndpoint(config.Endpoint);
  request->SetDomain(endpoint.hostname());
  request->base().Port = endpoint.port;
  // With any other scheme the request keeps the one it was created with.
  if (endpoint.scheme == "https") request->SetScheme("HTTPS");
  request->Version = config.ApiVersion;
  return std::make_unique<TalvexRequest>(std::move(client), std::move(request));
}

}  // namespace core
