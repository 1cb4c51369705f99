// The switch listing of the virtual-network service: DescribeVSwitches, RPC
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

// One tag filter of the switch listing. The request holds these in a list, so ParamFields gives
// each part only a bare name and no "Query" position.
struct DescribeVSwitchesTag {
  std::string Value;
  std::string Key;

  std::vector<requests::FieldView> ParamFields() const {
    return {requests::Field("Value", Value, {.name = "Value"}),
            requests::Field("Key", Key, {.name = "Key"})};
  }
};

class DescribeVSwitchesRequest : public requests::RpcRequest, public requests::ParamRecord {
 public:
  requests::Integer ResourceOwnerId;
  requests::Integer PageNumber;
  std::string ResourceGroupId;
  requests::Integer PageSize;
  // Starts as null; the caller has to create the vector before adding a filter.
  std::shared_ptr<std::vector<DescribeVSwitchesTag>> Tag;
  requests::Boolean IsDefault;
  std::string RouteTableId;
  requests::Boolean DryRun;
  std::string ResourceOwnerAccount;
  std::string OwnerAccount;
  requests::Integer OwnerId;
  std::string VSwitchId;
  std::string VpcId;
  std::string VSwitchName;
  std::string ZoneId;

  // Overrides the ParamRecord description; a new filter member needs an entry there too.
  std::vector<requests::FieldView> ParamFields() const override;
};

// Mirrors the extra object level that the reply puts around its list of switches.
struct VSwitches {
  // Without vpc:: the member name would clash with the type name inside this struct.
  std::vector<vpc::VSwitch> VSwitch;
  static const base::JsonFields<vpc::VSwitches>& Fields();
};

class DescribeVSwitchesResponse : public responses::BaseResponse {
 public:
  std::string RequestId;
  // The counters start at zero, so an absent key and a reported zero look alike after decoding.
  int64_t TotalCount = 0;
  int64_t PageNumber = 0;
  int64_t PageSize = 0;
  // The elaborated form with struct lets the member share its type's name.
  struct VSwitches VSwitches;

  base::Result<void> DecodeJson(const nlohmann::json& body) override;
  static const base::JsonFields<vpc::DescribeVSwitchesResponse>& Fields();
};

// Returns a request with the API identity already set; filters are left for the caller.
std::shared_ptr<DescribeVSwitchesRequest> CreateDescribeVSwitchesRequest();

CallResult<DescribeVSwitchesResponse> DescribeVSwitches(Client& client,
                                                        DescribeVSwitchesRequest& request);

}  // namespace cloudsdk::services::vpc
