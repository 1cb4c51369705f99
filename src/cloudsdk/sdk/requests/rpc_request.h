// A request of RPC style: the action is named in signed query parameters.
#pragma once

#include <memory>
#include <string>

#include "cloudsdk/sdk/requests/base_request.h"

namespace cloudsdk::requests {

class RpcRequest : public BaseBackedRequest {
 public:
  // Over a new default base request.
  RpcRequest();
  explicit RpcRequest(std::shared_ptr<baseRequest> base);

  void InitWithApiInfo(const std::string& product, const std::string& version,
                       const std::string& action, const std::string& serviceCode,
                       const std::string& endpointType);

  std::string GetStyle() const override { return RPC; }
  // "/?" and the form-encoded query; also stored in the base's `queries`.
  std::string BuildQueries() override;
  std::string BuildUrl() override;
  // The form encoding of the form parameters (possibly empty); never Content.
  std::optional<std::string> GetBodyReader() override;
  // RPC requests have no path parameters: always the error "not support".
  base::Result<void> addPathParam(const std::string& key, const std::string& value) override;
};

}  // namespace cloudsdk::requests
