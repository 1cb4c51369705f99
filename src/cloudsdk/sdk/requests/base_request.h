// The record that every request kind refers to, and the implementation of
// the style-independent operations over it.
//
// The record is shared: a CommonRequest and the RoaRequest or RpcRequest it
// is turned into hold the same baseRequest, so a header, parameter, domain or
// body set through one is seen through the other.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cloudsdk/sdk/requests/zot_request.h"

namespace cloudsdk::requests {

// The implementation language's token in "x-sdk-client"; also the user-agent
// key that AppendUserAgent ignores, since the client adds that entry itself.
inline constexpr const char* kRuntimeName = "cpp";
inline constexpr const char* kSdkVersion = "1.0.0";

struct baseRequest {
  std::string Scheme;
  std::string Method;
  std::string Domain;
  std::string Port;
  std::string RegionId;
  Duration ReadTimeout{0};
  Duration ConnectTimeout{0};
  std::optional<bool> isInsecure;
  std::optional<StringMap> userAgent;
  std::string product;
  std::string version;
  std::string actionName;
  std::string AcceptFormat;
  StringMap QueryParams;
  StringMap Headers;
  StringMap FormParams;
  std::string Content;
  std::string locationServiceCode;
  std::string locationEndpointType;
  std::string queries;
  std::string stringToSign;

  // Stores the text as header "Content-Type".
  void SetContentType(std::string contentType);
  // The "Content-Type" header, or nullopt when absent.
  std::optional<std::string> GetContentType() const;
  void AppendUserAgent(const std::string& key, const std::string& value);
};

// A base request with the defaults: "JSON", "GET" and the three client headers.
std::shared_ptr<baseRequest> defaultBaseRequest();

// The operations that every style answers from its base request alone.
class BaseBackedRequest : public ZotRequest {
 public:
  explicit BaseBackedRequest(std::shared_ptr<baseRequest> base) : base_(std::move(base)) {}

  baseRequest& base() { return *base_; }
  const baseRequest& base() const { return *base_; }
  const std::shared_ptr<baseRequest>& shared_base() const { return base_; }

  std::string GetAcceptFormat() const override { return base_->AcceptFormat; }
  std::string GetActionName() const override { return base_->actionName; }
  Duration GetConnectTimeout() const override { return base_->ConnectTimeout; }
  const std::string& GetContent() const override { return base_->Content; }
  std::string GetDomain() const override { return base_->Domain; }
  StringMap& GetFormParams() override { return base_->FormParams; }
  std::optional<bool> GetHTTPSInsecure() const override { return base_->isInsecure; }
  StringMap& GetHeaders() override { return base_->Headers; }
  std::string GetLocationEndpointType() const override { return base_->locationEndpointType; }
  std::string GetLocationServiceCode() const override { return base_->locationServiceCode; }
  std::string GetMethod() const override { return base_->Method; }
  std::string GetPort() const override { return base_->Port; }
  std::string GetProduct() const override { return base_->product; }
  StringMap& GetQueryParams() override { return base_->QueryParams; }
  Duration GetReadTimeout() const override { return base_->ReadTimeout; }
  std::string GetRegionId() const override { return base_->RegionId; }
  std::string GetScheme() const override { return base_->Scheme; }
  std::string GetStringToSign() const override { return base_->stringToSign; }
  const std::optional<StringMap>& GetUserAgent() const override { return base_->userAgent; }
  std::string GetVersion() const override { return base_->version; }
  void SetConnectTimeout(Duration timeout) override { base_->ConnectTimeout = timeout; }
  void SetContent(std::string content) override { base_->Content = std::move(content); }
  void SetDomain(std::string domain) override { base_->Domain = std::move(domain); }
  void SetHTTPSInsecure(bool insecure) override { base_->isInsecure = insecure; }
  void SetReadTimeout(Duration timeout) override { base_->ReadTimeout = timeout; }
  void SetScheme(std::string scheme) override { base_->Scheme = std::move(scheme); }
  void SetStringToSign(std::string stringToSign) override {
    base_->stringToSign = std::move(stringToSign);
  }
  void SetVersion(std::string version) override { base_->version = std::move(version); }
  void addFormParam(const std::string& key, const std::string& value) override {
    base_->FormParams[key] = value;
  }
  void addHeaderParam(const std::string& key, const std::string& value) override {
    base_->Headers[key] = value;
  }
  void addQueryParam(const std::string& key, const std::string& value) override {
    base_->QueryParams[key] = value;
  }

  void SetContentType(std::string contentType) { base_->SetContentType(std::move(contentType)); }
  std::optional<std::string> GetContentType() const { return base_->GetContentType(); }
  void AppendUserAgent(const std::string& key, const std::string& value) {
    base_->AppendUserAgent(key, value);
  }

 protected:
  void set_base(std::shared_ptr<baseRequest> base) { base_ = std::move(base); }

 private:
  std::shared_ptr<baseRequest> base_;
};

}  // namespace cloudsdk::requests
