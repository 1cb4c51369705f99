// The records inside the virtual-network service's replies. Each member is
// read from the JSON key of its own name, in exactly this case, with the
// lenient scalar readers; an absent member leaves its field as it is.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_record.h"

namespace cloudsdk::services::vpc {

// A plain value filled from a reply. Fields() gives the decoder its table of members, so a member
// added to a record needs an entry there too. Since an absent key leaves a field alone, decode
// into a fresh record; a reused one would keep values from the reply before.
struct Tag {
  std::string Key;
  std::string Value;
  static const base::JsonFields<vpc::Tag>& Fields();
};

// Lists arrive wrapped in an object with a single array member, so reaching the first tag takes
// two steps, Tags.Tag[0]. The other list records below have the same shape.
struct Tags {
  // The element type is written with its namespace because the member has the same name and hides
  // the type inside this struct.
  std::vector<vpc::Tag> Tag;
  static const base::JsonFields<vpc::Tags>& Fields();
};

struct VSwitchIds {
  std::vector<std::string> VSwitchId;
  static const base::JsonFields<vpc::VSwitchIds>& Fields();
};

struct UserCidrs {
  std::vector<std::string> UserCidr;
  static const base::JsonFields<vpc::UserCidrs>& Fields();
};

struct NatGatewayIds {
  // Wrapper and array share one plural name, so the path is NatGatewayIds.NatGatewayIds, unlike
  // VSwitchIds.VSwitchId. The name is the key, so it must stay plural. RouterTableIds below nests
  // the same way.
  std::vector<std::string> NatGatewayIds;
  static const base::JsonFields<vpc::NatGatewayIds>& Fields();
};

struct RouterTableIds {
  std::vector<std::string> RouterTableIds;
  static const base::JsonFields<vpc::RouterTableIds>& Fields();
};

struct SecondaryCidrBlocks {
  std::vector<std::string> SecondaryCidrBlock;
  static const base::JsonFields<vpc::SecondaryCidrBlocks>& Fields();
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
  // False stands both for a received false and for a key that was absent.
  bool IsDefault = false;
  std::string NetworkAclNum;
  std::string ResourceGroupId;
  std::string CenStatus;
  // The struct keyword is needed here and below because each member takes the name of its own
  // type.
  struct VSwitchIds VSwitchIds;
  struct UserCidrs UserCidrs;
  struct NatGatewayIds NatGatewayIds;
  struct RouterTableIds RouterTableIds;
  struct SecondaryCidrBlocks SecondaryCidrBlocks;
  struct Tags Tags;
  static const base::JsonFields<vpc::Vpc>& Fields();
};

struct NextHopRelatedInfo {
  std::string InstanceType;
  std::string RegionId;
  std::string InstanceId;
  static const base::JsonFields<vpc::NextHopRelatedInfo>& Fields();
};

struct NextHop {
  std::string NextHopId;
  // The member's spelling is also the JSON key, so renaming it would stop the field from being
  // filled.
  std::string NextHopOppsiteInstanceId;
  std::string NextHopType;
  // An integer rather than a bool; 0 can also mean that the key was absent.
  int64_t Enabled = 0;
  int64_t Weight = 0;
  std::string NextHopRegionId;
  std::string NextHopOppsiteType;
  std::string NextHopOppsiteRegionId;
  struct NextHopRelatedInfo NextHopRelatedInfo;
  static const base::JsonFields<vpc::NextHop>& Fields();
};

struct NextHops {
  std::vector<vpc::NextHop> NextHop;
  static const base::JsonFields<vpc::NextHops>& Fields();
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
  // The list form of the next hops, beside the single NextHop fields above. Nothing in the record
  // keeps the two in step.
  struct NextHops NextHops;
  static const base::JsonFields<vpc::RouteEntry>& Fields();
};

struct RouteEntrys {
  std::vector<vpc::RouteEntry> RouteEntry;
  static const base::JsonFields<vpc::RouteEntrys>& Fields();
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
  static const base::JsonFields<vpc::RouteTable>& Fields();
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
  // Held by value with all its entries, so copying a VSwitch copies the whole route table. It
  // stays empty when the reply omits it.
  struct RouteTable RouteTable;
  struct Tags Tags;
  static const base::JsonFields<vpc::VSwitch>& Fields();
};

}  // namespace cloudsdk::services::vpc
