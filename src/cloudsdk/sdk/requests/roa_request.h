// A request of ROA style: a path pattern with bracketed path parameters, the
// API version in header "x-zot-version".
#pragma once

#include <memory>
#include <string>

#include "cloudsdk/sdk/requests/base_request.h"

namespace cloudsdk::requests {

class RoaRequest : public BaseBackedRequest {
 public:
  // Over a new default base request with no path parameters.
  RoaRequest();
  // Over a shared base request and a shared path-parameter map.
  RoaRequest(std::shared_ptr<baseRequest> base, std::shared_ptr<StringMap> pathParams);

  std::string pathPattern;
  std::shared_ptr<StringMap> PathParams;

  void InitWithApiInfo(const std::string& product, const std::string& version,
                       const std::string& action, const std::string& uriPattern,
                       const std::string& serviceCode, const std::string& endpointType);

  std::string GetStyle() const override { return ROA; }
  std::string BuildQueries() override { return buildQueries(); }
  std::string BuildUrl() override;
  std::optional<std::string> GetBodyReader() override;
  base::Result<void> addPathParam(const std::string& key, const std::string& value) override {
    (*PathParams)[key] = value;
    return {};
  }

  // The pattern with each "[name]" replaced by its raw value (first occurrence).
  std::string buildPath() const;
  // The canonical path-and-query text that the signature covers.
  std::string buildQueries() const;
  // The form-encoded query parameters.
  std::string buildQueryString() const;
};

// "+" -> "%20", "*" -> "%2A", "%7E" -> "~", over the whole text in this order.
std::string dudStandardUrlencode(std::string text);

}  // namespace cloudsdk::requests
