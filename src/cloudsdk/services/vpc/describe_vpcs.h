// The network listing of the virtual-network service: DescribeVpcs, RPC
// style, version 2016-04-28.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "cloudsdk/sdk/requests/params.h"
#include "cloudsdk/sdk/requests/rpc_request.h"
#include "cloudsdk/sdk/requests/types.h"
#include "cloudsdk/sdk/responses/responses.h"
#include "cloudsdk/services/vpc/client.h"
#include "cloudsdk/services/vpc/records.h"

namespace cloudsdk::services::vpc {

// One tag filter of the request. It is separate from the Tag record of replies and does not derive
// from ParamRecord; its own ParamFields gives names without a position, since it describes an
// element of a list rather than a parameter of the request.
struct DescribeVpcsTag {
  std::string Value;
  std::string Key;

  std::vector<requests::FieldView> ParamFields() const {
    return {requests::Field("Value", Value, {.name = "Value"}),
            requests::Field("Key", Key, {.name = "Key"})};
  }
};

class DescribeVpcsRequest : public requests::RpcRequest, public requests::ParamRecord {
 public:
  requests::Integer ResourceOwnerId;
  requests::Integer PageNumber;
  std::string VpcName;
  std::string ResourceGroupId;
  requests::Integer PageSize;
  // Null until the caller allocates the vector, so a request without tags differs from one with an
  // empty list.
  std::shared_ptr<std::vector<DescribeVpcsTag>> Tag;
  requests::Boolean IsDefault;
  requests::Boolean DryRun;
  std::string ResourceOwnerAccount;
  std::string OwnerAccount;
  requests::Integer OwnerId;
  std::string VpcId;

  std::vector<requests::FieldView> ParamFields() const override;
};

struct Vpcs {
  // The vpc:: qualifier keeps the type apart from the member of the same name.
  std::vector<vpc::Vpc> Vpc;
  static const base::JsonFields<vpc::Vpcs>& Fields();
};

class DescribeVpcsResponse : public responses::BaseResponse {
 public:
  std::string RequestId;
  // Zero is also what remains when the reply leaves the key out; the same holds for the two page
  // fields.
  int64_t TotalCount = 0;
  int64_t PageNumber = 0;
  int64_t PageSize = 0;
  // The struct keyword makes the name resolve to the type although the member is called the same.
  struct Vpcs Vpcs;

  base::Result<void> DecodeJson(const nlohmann::json& body) override;
  static const base::JsonFields<vpc::DescribeVpcsResponse>& Fields();
};

std::shared_ptr<DescribeVpcsRequest> CreateDescribeVpcsRequest();

CallResult<DescribeVpcsResponse> DescribeVpcs(Client& client, DescribeVpcsRequest& request);

}  // namespace cloudsdk::services::vpc
