/*
 * Carries one DescribeVSwitches call from request to typed reply. The factory stamps the API
 * identity on a new request, the caller fills in filters, and DescribeVSwitches passes request and
 * empty record to the client. Decoding is driven by the static Fields tables: the outer one for
 * the reply, the VSwitches one for the wrapper around the list.
 */
#include "cloudsdk/services/vpc/describe_vswitches.h"

#include <nlohmann/json.hpp>

#include "cloudsdk/sdk/responses/fuzzy.h"

namespace cloudsdk::services::vpc {

using requests::Field;

// Each entry names its member twice, once as the field and once as the query parameter, and the
// two must stay in step with the header. Tag is the only "Repeated" entry because it is the only
// list.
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

// Binds the inner key of the wrapper, so a switch is reached through "VSwitches" and then
// "VSwitch".
const base::JsonFields<vpc::VSwitches>& VSwitches::Fields() {
  using R = vpc::VSwitches;
  static const base::JsonFields<R> table("VSwitches", {base::JsonMember("VSwitch", &R::VSwitch)});
  return table;
}

// The table is built on the first call and shared by later ones, so it must hold nothing that
// belongs to a single reply.
const base::JsonFields<vpc::DescribeVSwitchesResponse>& DescribeVSwitchesResponse::Fields() {
  using R = vpc::DescribeVSwitchesResponse;
  static const base::JsonFields<R> table(
      "DescribeVSwitchesResponse",
      {base::JsonMember("RequestId", &R::RequestId), base::JsonMember("TotalCount", &R::TotalCount),
       base::JsonMember("PageNumber", &R::PageNumber), base::JsonMember("PageSize", &R::PageSize),
       base::JsonMember("VSwitches", &R::VSwitches)});
  return table;
}

// Keys must match exactly here. Unknown-looking gaps are not errors: an absent or null "VSwitches"
// leaves an empty list, while a member of the wrong kind fails the decode.
base::Result<void> DescribeVSwitchesResponse::DecodeJson(const nlohmann::json& o) {
  return base::DecodeJson(o, *this, kReplyRules);
}

std::shared_ptr<DescribeVSwitchesRequest> CreateDescribeVSwitchesRequest() {
  auto request = std::make_shared<DescribeVSwitchesRequest>();
  // Sets the action and version that tell this request from others of the service; it has to run
  // before the request is sent.
  request->InitWithApiInfo("Vpc", "2016-04-28", "DescribeVSwitches", "Vpc", "openAPI");
  return request;
}

CallResult<DescribeVSwitchesResponse> DescribeVSwitches(Client& client,
                                                        DescribeVSwitchesRequest& request) {
  auto response = std::make_shared<DescribeVSwitchesResponse>();
  auto err = client.DoAction(request, *response);
  // The record is handed back with an error too, and may then hold only its defaults.
  return {response, err};
}

}  // namespace cloudsdk::services::vpc
