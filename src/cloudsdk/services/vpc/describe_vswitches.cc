#include "cloudsdk/services/vpc/describe_vswitches.h"

#include <nlohmann/json.hpp>

#include "cloudsdk/sdk/responses/fuzzy.h"

namespace cloudsdk::services::vpc {

using requests::Field;
using responses::DecodeMember;

std::vector<requests::FieldView> DescribeVSwitchesRequest::ParamFields() const {
  return {
      Field("ResourceOwnerId", ResourceOwnerId, {.position = "Query", .name = "ResourceOwnerId"}),
      Field("PageNumber", PageNumber, {.position = "Query", .name = "PageNumber"}),
      Field("ResourceGroupId", ResourceGroupId, {.position = "Query", .name = "ResourceGroupId"}),
      Field("PageSize", PageSize, {.position = "Query", .name = "PageSize"}),
      Field("Tag", Tag, {.position = "Query", .name = "Tag", .type = "Repeated"}),
      Field("IsDefault", IsDefault, {.position = "Query", .name = "IsDefault"}),
      Field("RouteTableId", RouteTableId, {.position = "Query", .name = "RouteTableId"}),
      Field("DryRun", DryRun, {.position = "Query", .name = "DryRun"}),
      Field("ResourceOwnerAccount", ResourceOwnerAccount,
            {.position = "Query", .name = "ResourceOwnerAccount"}),
      Field("OwnerAccount", OwnerAccount, {.position = "Query", .name = "OwnerAccount"}),
      Field("OwnerId", OwnerId, {.position = "Query", .name = "OwnerId"}),
      Field("VSwitchId", VSwitchId, {.position = "Query", .name = "VSwitchId"}),
      Field("VpcId", VpcId, {.position = "Query", .name = "VpcId"}),
      Field("VSwitchName", VSwitchName, {.position = "Query", .name = "VSwitchName"}),
      Field("ZoneId", ZoneId, {.position = "Query", .name = "ZoneId"}),
  };
}

base::Result<void> VSwitches::DecodeJson(const nlohmann::json& o) {
  return DecodeList(o, "VSwitch", VSwitch);
}

base::Result<void> DescribeVSwitchesResponse::DecodeJson(const nlohmann::json& o) {
  return All({DecodeMember(o, "RequestId", RequestId), DecodeMember(o, "TotalCount", TotalCount),
              DecodeMember(o, "PageNumber", PageNumber), DecodeMember(o, "PageSize", PageSize),
              DecodeRecord(o, "VSwitches", VSwitches)});
}

std::shared_ptr<DescribeVSwitchesRequest> CreateDescribeVSwitchesRequest() {
  auto request = std::make_shared<DescribeVSwitchesRequest>();
  request->InitWithApiInfo("Vpc", "2016-04-28", "DescribeVSwitches", "Vpc", "openAPI");
  return request;
}

CallResult<DescribeVSwitchesResponse> DescribeVSwitches(Client& client,
                                                        DescribeVSwitchesRequest& request) {
  auto response = std::make_shared<DescribeVSwitchesResponse>();
  auto err = client.DoAction(request, *response);
  return {response, err};
}

}  // namespace cloudsdk::services::vpc
