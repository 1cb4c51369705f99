// The reply records of the cloud-API client and Unmarshal, which turns an
// HTTP reply into a filled record or an error.
//
// A typed reply record derives from BaseResponse and overrides DecodeJson
// (and DecodeXml when it is read as XML), reading its members with the
// lenient helpers of fuzzy.h. A record is filled once and then only read.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/http.h"

namespace pugi {
class xml_node;
}

namespace cloudsdk::responses {

// Header names in their canonical form ("Content-Type"), values in arrival order.
using HttpHeaders = std::map<std::string, std::vector<std::string>>;

class ZotResponse {
 public:
  virtual ~ZotResponse() = default;
  virtual const std::string& GetHttpContentBytes() const = 0;
  virtual const std::string& GetHttpContentString() const = 0;
  virtual const HttpHeaders& GetHttpHeaders() const = 0;
  virtual int GetHttpStatus() const = 0;
  // The reply as received, its body moved into the record; nullptr before parsing.
  virtual const base::HttpResponse* GetOriginHttpResponse() const = 0;
  // Status from 200 to 299.
  virtual bool IsSuccess() const = 0;
  virtual base::Result<void> parseFromHttpResponse(base::HttpResponse httpResponse) = 0;
};

class BaseResponse : public ZotResponse {
 public:
  const std::string& GetHttpContentBytes() const override { return httpContentString; }
  const std::string& GetHttpContentString() const override { return httpContentString; }
  const HttpHeaders& GetHttpHeaders() const override { return httpHeaders; }
  int GetHttpStatus() const override { return httpStatus; }
  const base::HttpResponse* GetOriginHttpResponse() const override {
    return originHttpResponse ? &*originHttpResponse : nullptr;
  }
  bool IsSuccess() const override { return httpStatus >= 200 && httpStatus <= 299; }
  base::Result<void> parseFromHttpResponse(base::HttpResponse httpResponse) override;

  // The status line, one "name: v1;v2" line per header, a blank line, the body.
  std::string String() const;

  // Fill the record's own members from a decoded body (a JSON object or
  // null, or the XML root element); BaseResponse has none.
  virtual base::Result<void> DecodeJson(const nlohmann::json& body);
  virtual base::Result<void> DecodeXml(const pugi::xml_node& root);

  int httpStatus = 0;
  HttpHeaders httpHeaders;
  // The body; also the record's byte content.
  std::string httpContentString;
  std::optional<base::HttpResponse> originHttpResponse;
};

// A reply that is never decoded, only read through its base response.
class CommonResponse : public ZotResponse {
 public:
  CommonResponse() : BaseResponse_(std::make_shared<BaseResponse>()) {}

  const std::string& GetHttpContentBytes() const override {
    return BaseResponse_->GetHttpContentBytes();
  }
  const std::string& GetHttpContentString() const override {
    return BaseResponse_->GetHttpContentString();
  }
  const HttpHeaders& GetHttpHeaders() const override { return BaseResponse_->GetHttpHeaders(); }
  int GetHttpStatus() const override { return BaseResponse_->GetHttpStatus(); }
  const base::HttpResponse* GetOriginHttpResponse() const override {
    return BaseResponse_->GetOriginHttpResponse();
  }
  bool IsSuccess() const override { return BaseResponse_->IsSuccess(); }
  base::Result<void> parseFromHttpResponse(base::HttpResponse httpResponse) override {
    return BaseResponse_->parseFromHttpResponse(std::move(httpResponse));
  }

  std::shared_ptr<BaseResponse> BaseResponse_;
};

std::shared_ptr<CommonResponse> NewCommonResponse();

// Header name in the canonical form of HTTP/1 ("content-type" -> "Content-Type");
// a name holding other than token characters is kept as it is.
std::string CanonicalHeaderKey(std::string_view name);

// Fills the record from the reply: a status outside 200-299 is a ServerError;
// a CommonResponse or an empty body is not decoded; format "JSON" or "XML"
// (any case) decodes the body, any other format nothing.
base::Result<void> Unmarshal(ZotResponse& response, base::HttpResponse httpResponse,
                             std::string_view format);

}  // namespace cloudsdk::responses
