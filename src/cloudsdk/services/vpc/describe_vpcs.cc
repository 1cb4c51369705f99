#include "cloudsdk/services/vpc/describe_vpcs.h"

#include <nlohmann/json.hpp>

#include "cloudsdk/sdk/responses/fuzzy.h"

namespace cloudsdk::services::vpc {

using requests::Field;
using responses::DecodeMember;

std::vector<requests::FieldView> DescribeVpcsRequest::ParamFields() const {
  return {
      Field("ResourceOwnerId", ResourceOwnerId, {.position = "Query", .name = "ResourceOwnerId"}),
      Field("PageNumber", PageNumber, {.position = "Query", .name = "PageNumber"}),
      Field("VpcName", VpcName, {.position = "Query", .name = "VpcName"}),
      Field("ResourceGroupId", ResourceGroupId, {.position = "Query", .name = "ResourceGroupId"}),
      Field("PageSize", PageSize, {.position = "Query", .name = "PageSize"}),
      Field("Tag", Tag, {.position = "Query", .name = "Tag", .type = "Repeated"}),
      Field("IsDefault", IsDefault, {.position = "Query", .name = "IsDefault"}),
      Field("DryRun", DryRun, {.position = "Query", .name = "DryRun"}),
      Field("ResourceOwnerAccount", ResourceOwnerAccount,
            {.position = "Query", .name = "ResourceOwnerAccount"}),
      Field("OwnerAccount", OwnerAccount, {.position = "Query", .name = "OwnerAccount"}),
      Field("OwnerId", OwnerId, {.position = "Query", .name = "OwnerId"}),
      Field("VpcId", VpcId, {.position = "Query", .name = "VpcId"}),
  };
}

base::Result<void> Vpcs::DecodeJson(const nlohmann::json& o) { return DecodeList(o, "Vpc", Vpc); }

base::Result<void> DescribeVpcsResponse::DecodeJson(const nlohmann::json& o) {
  return All({DecodeMember(o, "RequestId", RequestId), DecodeMember(o, "TotalCount", TotalCount),
              DecodeMember(o, "PageNumber", PageNumber), DecodeMember(o, "PageSize", PageSize),
              DecodeRecord(o, "Vpcs", Vpcs)});
}

std::shared_ptr<DescribeVpcsRequest> CreateDescribeVpcsRequest() {
  auto request = std::make_shared<DescribeVpcsRequest>();
  request->InitWithApiInfo("Vpc", "2016-04-28", "DescribeVpcs", "Vpc", "openAPI");
  return request;
}

CallResult<DescribeVpcsResponse> DescribeVpcs(Client& client, DescribeVpcsRequest& request) {
  auto response = std::make_shared<DescribeVpcsResponse>();
  auto err = client.DoAction(request, *response);
  return {response, err};
}

}  // namespace cloudsdk::services::vpc
