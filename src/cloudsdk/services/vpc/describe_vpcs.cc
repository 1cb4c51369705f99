/*
 * Carries one DescribeVpcs call from request to typed reply. CreateDescribeVpcsRequest stamps the
 * API identity on a request, the caller sets its filters, and DescribeVpcs sends it and returns
 * the record with the outcome. ParamFields describes the outgoing members, while the Fields tables
 * bind the keys of the reply.
 */
#include "cloudsdk/services/vpc/describe_vpcs.h"

#include <nlohmann/json.hpp>

#include "cloudsdk/sdk/responses/fuzzy.h"

namespace cloudsdk::services::vpc {

using requests::Field;

// A member added to the request must be listed here as well to be among the described parameters.
// Tag alone is marked "Repeated", as it holds a list of records.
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

// The networks sit one level down, at "Vpcs" then "Vpc", so this table only unwraps the inner key.
const base::JsonFields<vpc::Vpcs>& Vpcs::Fields() {
  using R = vpc::Vpcs;
  static const base::JsonFields<R> table("Vpcs", {base::JsonMember("Vpc", &R::Vpc)});
  return table;
}

const base::JsonFields<vpc::DescribeVpcsResponse>& DescribeVpcsResponse::Fields() {
  using R = vpc::DescribeVpcsResponse;
  static const base::JsonFields<R> table(
      "DescribeVpcsResponse",
      {base::JsonMember("RequestId", &R::RequestId), base::JsonMember("TotalCount", &R::TotalCount),
       base::JsonMember("PageNumber", &R::PageNumber), base::JsonMember("PageSize", &R::PageSize),
       base::JsonMember("Vpcs", &R::Vpcs)});
  return table;
}

// Under kReplyRules a missing key leaves its member at the default, and the first mismatch is the
// error returned.
base::Result<void> DescribeVpcsResponse::DecodeJson(const nlohmann::json& o) {
  return base::DecodeJson(o, *this, kReplyRules);
}

std::shared_ptr<DescribeVpcsRequest> CreateDescribeVpcsRequest() {
  auto request = std::make_shared<DescribeVpcsRequest>();
  // A request built directly, without this function, lacks the API name and version set here.
  request->InitWithApiInfo("Vpc", "2016-04-28", "DescribeVpcs", "Vpc", "openAPI");
  return request;
}

CallResult<DescribeVpcsResponse> DescribeVpcs(Client& client, DescribeVpcsRequest& request) {
  // Allocated before the send, so the response pointer is non-null even on failure; callers must
  // look at err before relying on the fields.
  auto response = std::make_shared<DescribeVpcsResponse>();
  auto err = client.DoAction(request, *response);
  return {response, err};
}

}  // namespace cloudsdk::services::vpc
