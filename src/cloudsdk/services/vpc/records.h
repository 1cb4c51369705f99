// The records inside the virtual-network service's replies. Each member is
// read from the JSON key of its own name, in exactly this case, with the
// lenient scalar readers; an absent member leaves its field as it is.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "base/error.h"

namespace cloudsdk::services::vpc {

struct Tag {
  std::string Key;
  std::string Value;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct Tags {
  std::vector<vpc::Tag> Tag;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct VSwitchIds {
  std::vector<std::string> VSwitchId;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct UserCidrs {
  std::vector<std::string> UserCidr;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct NatGatewayIds {
  std::vector<std::string> NatGatewayIds;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct RouterTableIds {
  std::vector<std::string> RouterTableIds;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct SecondaryCidrBlocks {
  std::vector<std::string> SecondaryCidrBlock;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct Vpc {
  std::string VpcId;
  std::string RegionId;
  std::string Status;
  std::string VpcName;
  std::string CreationTime;
  std::string CidrBlock;
  std::string Ipv6CidrBlock;
  std::string VRouterId;
  std::string Description;
  bool IsDefault = false;
  std::string NetworkAclNum;
  std::string ResourceGroupId;
  std::string CenStatus;
  struct VSwitchIds VSwitchIds;
  struct UserCidrs UserCidrs;
  struct NatGatewayIds NatGatewayIds;
  struct RouterTableIds RouterTableIds;
  struct SecondaryCidrBlocks SecondaryCidrBlocks;
  struct Tags Tags;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct NextHopRelatedInfo {
  std::string InstanceType;
  std::string RegionId;
  std::string InstanceId;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct NextHop {
  std::string NextHopId;
  std::string NextHopOppsiteInstanceId;
  std::string NextHopType;
  int64_t Enabled = 0;
  int64_t Weight = 0;
  std::string NextHopRegionId;
  std::string NextHopOppsiteType;
  std::string NextHopOppsiteRegionId;
  struct NextHopRelatedInfo NextHopRelatedInfo;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct NextHops {
  std::vector<vpc::NextHop> NextHop;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct RouteEntry {
  std::string PrivateIpAddress;
  std::string NextHopOppsiteInstanceId;
  std::string NextHopType;
  std::string IpVersion;
  std::string RouteTableId;
  std::string RouteEntryName;
  std::string InstanceId;
  std::string RouteEntryId;
  std::string Status;
  std::string DestinationCidrBlock;
  std::string NextHopRegionId;
  std::string NextHopOppsiteType;
  std::string NextHopOppsiteRegionId;
  std::string Type;
  struct NextHops NextHops;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct RouteEntrys {
  std::vector<vpc::RouteEntry> RouteEntry;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct RouteTable {
  std::string ResourceGroupId;
  std::string CreationTime;
  std::string RouteTableType;
  std::string Status;
  std::string VRouterId;
  std::string RouteTableId;
  struct VSwitchIds VSwitchIds;
  struct RouteEntrys RouteEntrys;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct VSwitch {
  std::string VSwitchId;
  std::string VpcId;
  std::string Status;
  std::string CidrBlock;
  std::string Ipv6CidrBlock;
  std::string ZoneId;
  int64_t AvailableIpAddressCount = 0;
  std::string Description;
  std::string VSwitchName;
  std::string CreationTime;
  bool IsDefault = false;
  std::string ResourceGroupId;
  std::string NetworkAclId;
  struct RouteTable RouteTable;
  struct Tags Tags;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};

}  // namespace cloudsdk::services::vpc
