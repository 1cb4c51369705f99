// A generic request filled by hand; just before it is sent, TransToZotRequest
// turns it into a RoaRequest (when it has a path pattern) or an RpcRequest
// over the same base request.
#pragma once

#include <memory>
#include <string>

#include "cloudsdk/sdk/requests/base_request.h"

namespace cloudsdk::requests {

class CommonRequest : public BaseBackedRequest {
 public:
  // A default base request whose "x-sdk-invoke-type" is "common".
  CommonRequest();

  std::string Version;
  std::string ApiName;
  std::string Product;
  std::string ServiceCode;
  // Empty means RPC style.
  std::string PathPattern;
  // Shared with the RoaRequest made from this request.
  std::shared_ptr<StringMap> PathParams;
  // What TransToZotRequest made last; nullptr until then.
  std::shared_ptr<BaseBackedRequest> Ontology;

  // Builds a fresh ontology over the same base request.
  void TransToZotRequest();
  // The request as HTTP-like text; runs TransToZotRequest first.
  std::string String();

  // Forwarded to the ontology, made first when TransToZotRequest has not run.
  std::string BuildQueries() override;
  std::string BuildUrl() override;
  std::optional<std::string> GetBodyReader() override;
  // The ontology's style; before TransToZotRequest, the one it would make.
  std::string GetStyle() const override;
  // Both styles take them here; they reach the path when it is ROA.
  base::Result<void> addPathParam(const std::string& key, const std::string& value) override {
    (*PathParams)[key] = value;
    return {};
  }

 private:
  BaseBackedRequest& ontology();
};

std::shared_ptr<CommonRequest> NewCommonRequest();

}  // namespace cloudsdk::requests
