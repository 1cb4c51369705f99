#include "pkg/cloudprovider/records.h"

#include <nlohmann/json.hpp>

#include "cloudsdk/sdk/responses/fuzzy.h"
#include "cloudsdk/services/common/common.h"

namespace cloudprovider {
namespace {

using cloudsdk::responses::DecodeMemberAnyCase;
using cloudsdk::services::All;
using cloudsdk::services::DecodeList;
using cloudsdk::services::DecodeRecord;
using cloudsdk::services::Match;

}  // namespace

base::Result<void> ClusterParameters::DecodeJson(const nlohmann::json& o) {
  return All({DecodeMemberAnyCase(o, "VpcId", VpcId),
              DecodeMemberAnyCase(o, "ContainerCIDR", ClusterCIDR),
              DecodeMemberAnyCase(o, "ServiceCIDR", ServiceCIDR)});
}

base::Result<void> ClusterDetail::DecodeJson(const nlohmann::json& o) {
  return All({DecodeRecord(o, "parameters", Parameters, Match::kAnyCase),
              DecodeMemberAnyCase(o, "security_group_id", SecurityGroupID),
              DecodeMemberAnyCase(o, "master_url", MasterURL)});
}

base::Result<void> VSwitchIdList::DecodeJson(const nlohmann::json& o) {
  return DecodeList(o, "VSwitchId", VSwitchId, Match::kAnyCase);
}

base::Result<void> VpcDetail::DecodeJson(const nlohmann::json& o) {
  return All({DecodeMemberAnyCase(o, "VpcId", VpcId),
              DecodeMemberAnyCase(o, "VRouterId", VRouterId),
              DecodeMemberAnyCase(o, "CidrBlock", CIDRBlock),
              DecodeRecord(o, "VSwitchIds", VSwitchIds, Match::kAnyCase)});
}

base::Result<void> VSwitchDetail::DecodeJson(const nlohmann::json& o) {
  return All({DecodeMemberAnyCase(o, "CidrBlock", CIDRBlock),
              DecodeMemberAnyCase(o, "VSwitchId", VSwitchId),
              DecodeMemberAnyCase(o, "VpcId", VpcId), DecodeMemberAnyCase(o, "ZoneId", ZoneId)});
}

base::Result<void> VpcList::DecodeJson(const nlohmann::json& o) {
  return DecodeList(o, "vpc", Vpc, Match::kAnyCase);
}

base::Result<void> VpcListReply::DecodeJson(const nlohmann::json& o) {
  return DecodeRecord(o, "vpcs", Vpcs, Match::kAnyCase);
}

base::Result<void> VSwitchList::DecodeJson(const nlohmann::json& o) {
  return DecodeList(o, "VSwitch", VSwitch, Match::kAnyCase);
}

base::Result<void> VSwitchListReply::DecodeJson(const nlohmann::json& o) {
  return DecodeRecord(o, "VSwitches", VSwitches, Match::kAnyCase);
}

}  // namespace cloudprovider
