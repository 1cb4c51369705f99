#include "cloudsdk/services/vpc/records.h"

#include <nlohmann/json.hpp>

#include "cloudsdk/sdk/responses/fuzzy.h"
#include "cloudsdk/services/common/common.h"

namespace cloudsdk::services::vpc {

using responses::DecodeMember;

base::Result<void> Tag::DecodeJson(const nlohmann::json& o) {
  return All({DecodeMember(o, "Key", Key), DecodeMember(o, "Value", Value)});
}

base::Result<void> Tags::DecodeJson(const nlohmann::json& o) { return DecodeList(o, "Tag", Tag); }

base::Result<void> VSwitchIds::DecodeJson(const nlohmann::json& o) {
  return DecodeList(o, "VSwitchId", VSwitchId);
}

base::Result<void> UserCidrs::DecodeJson(const nlohmann::json& o) {
  return DecodeList(o, "UserCidr", UserCidr);
}

base::Result<void> NatGatewayIds::DecodeJson(const nlohmann::json& o) {
  return DecodeList(o, "NatGatewayIds", NatGatewayIds);
}

base::Result<void> RouterTableIds::DecodeJson(const nlohmann::json& o) {
  return DecodeList(o, "RouterTableIds", RouterTableIds);
}

base::Result<void> SecondaryCidrBlocks::DecodeJson(const nlohmann::json& o) {
  return DecodeList(o, "SecondaryCidrBlock", SecondaryCidrBlock);
}

base::Result<void> Vpc::DecodeJson(const nlohmann::json& o) {
  return All(
      {DecodeMember(o, "VpcId", VpcId), DecodeMember(o, "RegionId", RegionId),
       DecodeMember(o, "Status", Status), DecodeMember(o, "VpcName", VpcName),
       DecodeMember(o, "CreationTime", CreationTime), DecodeMember(o, "CidrBlock", CidrBlock),
       DecodeMember(o, "Ipv6CidrBlock", Ipv6CidrBlock), DecodeMember(o, "VRouterId", VRouterId),
       DecodeMember(o, "Description", Description), DecodeMember(o, "IsDefault", IsDefault),
       DecodeMember(o, "NetworkAclNum", NetworkAclNum),
       DecodeMember(o, "ResourceGroupId", ResourceGroupId), DecodeMember(o, "CenStatus", CenStatus),
       DecodeRecord(o, "VSwitchIds", VSwitchIds), DecodeRecord(o, "UserCidrs", UserCidrs),
       DecodeRecord(o, "NatGatewayIds", NatGatewayIds),
       DecodeRecord(o, "RouterTableIds", RouterTableIds),
       DecodeRecord(o, "SecondaryCidrBlocks", SecondaryCidrBlocks), DecodeRecord(o, "Tags", Tags)});
}

base::Result<void> NextHopRelatedInfo::DecodeJson(const nlohmann::json& o) {
  return All({DecodeMember(o, "InstanceType", InstanceType), DecodeMember(o, "RegionId", RegionId),
              DecodeMember(o, "InstanceId", InstanceId)});
}

base::Result<void> NextHop::DecodeJson(const nlohmann::json& o) {
  return All({DecodeMember(o, "NextHopId", NextHopId),
              DecodeMember(o, "NextHopOppsiteInstanceId", NextHopOppsiteInstanceId),
              DecodeMember(o, "NextHopType", NextHopType), DecodeMember(o, "Enabled", Enabled),
              DecodeMember(o, "Weight", Weight),
              DecodeMember(o, "NextHopRegionId", NextHopRegionId),
              DecodeMember(o, "NextHopOppsiteType", NextHopOppsiteType),
              DecodeMember(o, "NextHopOppsiteRegionId", NextHopOppsiteRegionId),
              DecodeRecord(o, "NextHopRelatedInfo", NextHopRelatedInfo)});
}

base::Result<void> NextHops::DecodeJson(const nlohmann::json& o) {
  return DecodeList(o, "NextHop", NextHop);
}

base::Result<void> RouteEntry::DecodeJson(const nlohmann::json& o) {
  return All({DecodeMember(o, "PrivateIpAddress", PrivateIpAddress),
              DecodeMember(o, "NextHopOppsiteInstanceId", NextHopOppsiteInstanceId),
              DecodeMember(o, "NextHopType", NextHopType), DecodeMember(o, "IpVersion", IpVersion),
              DecodeMember(o, "RouteTableId", RouteTableId),
              DecodeMember(o, "RouteEntryName", RouteEntryName),
              DecodeMember(o, "InstanceId", InstanceId),
              DecodeMember(o, "RouteEntryId", RouteEntryId), DecodeMember(o, "Status", Status),
              DecodeMember(o, "DestinationCidrBlock", DestinationCidrBlock),
              DecodeMember(o, "NextHopRegionId", NextHopRegionId),
              DecodeMember(o, "NextHopOppsiteType", NextHopOppsiteType),
              DecodeMember(o, "NextHopOppsiteRegionId", NextHopOppsiteRegionId),
              DecodeMember(o, "Type", Type), DecodeRecord(o, "NextHops", NextHops)});
}

base::Result<void> RouteEntrys::DecodeJson(const nlohmann::json& o) {
  return DecodeList(o, "RouteEntry", RouteEntry);
}

base::Result<void> RouteTable::DecodeJson(const nlohmann::json& o) {
  return All(
      {DecodeMember(o, "ResourceGroupId", ResourceGroupId),
       DecodeMember(o, "CreationTime", CreationTime),
       DecodeMember(o, "RouteTableType", RouteTableType), DecodeMember(o, "Status", Status),
       DecodeMember(o, "VRouterId", VRouterId), DecodeMember(o, "RouteTableId", RouteTableId),
       DecodeRecord(o, "VSwitchIds", VSwitchIds), DecodeRecord(o, "RouteEntrys", RouteEntrys)});
}

base::Result<void> VSwitch::DecodeJson(const nlohmann::json& o) {
  return All(
      {DecodeMember(o, "VSwitchId", VSwitchId), DecodeMember(o, "VpcId", VpcId),
       DecodeMember(o, "Status", Status), DecodeMember(o, "CidrBlock", CidrBlock),
       DecodeMember(o, "Ipv6CidrBlock", Ipv6CidrBlock), DecodeMember(o, "ZoneId", ZoneId),
       DecodeMember(o, "AvailableIpAddressCount", AvailableIpAddressCount),
       DecodeMember(o, "Description", Description), DecodeMember(o, "VSwitchName", VSwitchName),
       DecodeMember(o, "CreationTime", CreationTime), DecodeMember(o, "IsDefault", IsDefault),
       DecodeMember(o, "ResourceGroupId", ResourceGroupId),
       DecodeMember(o, "NetworkAclId", NetworkAclId), DecodeRecord(o, "RouteTable", RouteTable),
       DecodeRecord(o, "Tags", Tags)});
}

}  // namespace cloudsdk::services::vpc
