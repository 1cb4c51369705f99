/*
 * Binds JSON keys to the members of the records that the network and switch listings share. Each
 * Fields function builds its table on first use, with thread-safe static initialisation, and
 * returns the same one from then on. The decoder follows these tables from record to record, so a
 * Vpc or VSwitch pulls in its nested wrappers and lists. The replies are read under kReplyRules,
 * which match keys exactly: a key misspelt here would leave its member at the default without an
 * error.
 */
#include "cloudsdk/services/vpc/records.h"

#include <nlohmann/json.hpp>

#include "cloudsdk/sdk/responses/fuzzy.h"
#include "cloudsdk/services/common/common.h"

namespace cloudsdk::services::vpc {

// A tag as it comes back in a reply; the tag filters of the requests are types of their own.
const base::JsonFields<vpc::Tag>& Tag::Fields() {
  using R = vpc::Tag;
  static const base::JsonFields<R> table(
      "Tag", {base::JsonMember("Key", &R::Key), base::JsonMember("Value", &R::Value)});
  return table;
}

// Unwraps "Tags" then "Tag". Both Vpc and VSwitch bind a "Tags" key, so a change here affects both
// listings.
const base::JsonFields<vpc::Tags>& Tags::Fields() {
  using R = vpc::Tags;
  static const base::JsonFields<R> table("Tags", {base::JsonMember("Tag", &R::Tag)});
  return table;
}

// Reached from two places, the "VSwitchIds" key of a Vpc and that of a RouteTable. The inner key
// is the singular "VSwitchId".
const base::JsonFields<vpc::VSwitchIds>& VSwitchIds::Fields() {
  using R = vpc::VSwitchIds;
  static const base::JsonFields<R> table("VSwitchIds",
                                         {base::JsonMember("VSwitchId", &R::VSwitchId)});
  return table;
}

// Follows the plural-then-singular pattern: "UserCidrs" holds "UserCidr".
const base::JsonFields<vpc::UserCidrs>& UserCidrs::Fields() {
  using R = vpc::UserCidrs;
  static const base::JsonFields<R> table("UserCidrs", {base::JsonMember("UserCidr", &R::UserCidr)});
  return table;
}

const base::JsonFields<vpc::NatGatewayIds>& NatGatewayIds::Fields() {
  using R = vpc::NatGatewayIds;
  // The inner key repeats the outer one, so the path inside a Vpc is "NatGatewayIds" then
  // "NatGatewayIds". Making it singular, like "VSwitchId", would stop it from matching.
  static const base::JsonFields<R> table("NatGatewayIds",
                                         {base::JsonMember("NatGatewayIds", &R::NatGatewayIds)});
  return table;
}

const base::JsonFields<vpc::RouterTableIds>& RouterTableIds::Fields() {
  using R = vpc::RouterTableIds;
  // Repeats the outer key as well. This record belongs to Vpc and begins with "Router", unlike the
  // "RouteTable" key of a VSwitch, so the two are easily mixed up when editing.
  static const base::JsonFields<R> table("RouterTableIds",
                                         {base::JsonMember("RouterTableIds", &R::RouterTableIds)});
  return table;
}

// Another plural wrapper with a singular inner key; it is separate from the "CidrBlock" member
// that Vpc binds directly.
const base::JsonFields<vpc::SecondaryCidrBlocks>& SecondaryCidrBlocks::Fields() {
  using R = vpc::SecondaryCidrBlocks;
  static const base::JsonFields<R> table(
      "SecondaryCidrBlocks", {base::JsonMember("SecondaryCidrBlock", &R::SecondaryCidrBlock)});
  return table;
}

// One element of the DescribeVpcs list. Its plain values are bound first and the six nested
// wrappers last, from "VSwitchIds" to "Tags"; each wrapper is decoded through its own table.
const base::JsonFields<vpc::Vpc>& Vpc::Fields() {
  using R = vpc::Vpc;
  static const base::JsonFields<R> table(
      "Vpc",
      {base::JsonMember("VpcId", &R::VpcId), base::JsonMember("RegionId", &R::RegionId),
       base::JsonMember("Status", &R::Status), base::JsonMember("VpcName", &R::VpcName),
       base::JsonMember("CreationTime", &R::CreationTime),
       base::JsonMember("CidrBlock", &R::CidrBlock),
       base::JsonMember("Ipv6CidrBlock", &R::Ipv6CidrBlock),
       base::JsonMember("VRouterId", &R::VRouterId),
       base::JsonMember("Description", &R::Description),
       base::JsonMember("IsDefault", &R::IsDefault),
       base::JsonMember("NetworkAclNum", &R::NetworkAclNum),
       base::JsonMember("ResourceGroupId", &R::ResourceGroupId),
       base::JsonMember("CenStatus", &R::CenStatus), base::JsonMember("VSwitchIds", &R::VSwitchIds),
       base::JsonMember("UserCidrs", &R::UserCidrs),
       base::JsonMember("NatGatewayIds", &R::NatGatewayIds),
       base::JsonMember("RouterTableIds", &R::RouterTableIds),
       base::JsonMember("SecondaryCidrBlocks", &R::SecondaryCidrBlocks),
       base::JsonMember("Tags", &R::Tags)});
  return table;
}

// The innermost record of the route chain. Its "InstanceId" and "RegionId" are its own and do not
// fill the members of similar name in NextHop or RouteEntry.
const base::JsonFields<vpc::NextHopRelatedInfo>& NextHopRelatedInfo::Fields() {
  using R = vpc::NextHopRelatedInfo;
  static const base::JsonFields<R> table(
      "NextHopRelatedInfo",
      {base::JsonMember("InstanceType", &R::InstanceType),
       base::JsonMember("RegionId", &R::RegionId), base::JsonMember("InstanceId", &R::InstanceId)});
  return table;
}

// One hop of a route entry. "NextHopId", "Enabled" and "Weight" are bound only at this level;
// RouteEntry has no such keys.
const base::JsonFields<vpc::NextHop>& NextHop::Fields() {
  using R = vpc::NextHop;
  static const base::JsonFields<R> table(
      "NextHop", {base::JsonMember("NextHopId", &R::NextHopId),
                  base::JsonMember("NextHopOppsiteInstanceId", &R::NextHopOppsiteInstanceId),
                  base::JsonMember("NextHopType", &R::NextHopType),
                  base::JsonMember("Enabled", &R::Enabled), base::JsonMember("Weight", &R::Weight),
                  base::JsonMember("NextHopRegionId", &R::NextHopRegionId),
                  base::JsonMember("NextHopOppsiteType", &R::NextHopOppsiteType),
                  base::JsonMember("NextHopOppsiteRegionId", &R::NextHopOppsiteRegionId),
                  base::JsonMember("NextHopRelatedInfo", &R::NextHopRelatedInfo)});
  return table;
}

// Unwraps "NextHops" then "NextHop" for a route entry.
const base::JsonFields<vpc::NextHops>& NextHops::Fields() {
  using R = vpc::NextHops;
  static const base::JsonFields<R> table("NextHops", {base::JsonMember("NextHop", &R::NextHop)});
  return table;
}

// Binds five next-hop keys, such as "NextHopType", directly on the entry, although NextHop binds
// keys of the same names. The two levels are read independently: a reply may fill the list and
// leave these at their defaults, or the reverse, so code that reads routes should not take one for
// the other.
const base::JsonFields<vpc::RouteEntry>& RouteEntry::Fields() {
  using R = vpc::RouteEntry;
  static const base::JsonFields<R> table(
      "RouteEntry",
      {base::JsonMember("PrivateIpAddress", &R::PrivateIpAddress),
       base::JsonMember("NextHopOppsiteInstanceId", &R::NextHopOppsiteInstanceId),
       base::JsonMember("NextHopType", &R::NextHopType),
       base::JsonMember("IpVersion", &R::IpVersion),
       base::JsonMember("RouteTableId", &R::RouteTableId),
       base::JsonMember("RouteEntryName", &R::RouteEntryName),
       base::JsonMember("InstanceId", &R::InstanceId),
       base::JsonMember("RouteEntryId", &R::RouteEntryId), base::JsonMember("Status", &R::Status),
       base::JsonMember("DestinationCidrBlock", &R::DestinationCidrBlock),
       base::JsonMember("NextHopRegionId", &R::NextHopRegionId),
       base::JsonMember("NextHopOppsiteType", &R::NextHopOppsiteType),
       base::JsonMember("NextHopOppsiteRegionId", &R::NextHopOppsiteRegionId),
       base::JsonMember("Type", &R::Type), base::JsonMember("NextHops", &R::NextHops)});
  return table;
}

// Keeps the plural "RouteEntrys" as the reply key; the inner key is "RouteEntry".
const base::JsonFields<vpc::RouteEntrys>& RouteEntrys::Fields() {
  using R = vpc::RouteEntrys;
  static const base::JsonFields<R> table("RouteEntrys",
                                         {base::JsonMember("RouteEntry", &R::RouteEntry)});
  return table;
}

// Joins two branches: the switch ids, through the wrapper that Vpc uses too, and the routes. The
// full path from a switch to a hop is "RouteTable", "RouteEntrys", "RouteEntry", "NextHops",
// "NextHop".
const base::JsonFields<vpc::RouteTable>& RouteTable::Fields() {
  using R = vpc::RouteTable;
  static const base::JsonFields<R> table(
      "RouteTable",
      {base::JsonMember("ResourceGroupId", &R::ResourceGroupId),
       base::JsonMember("CreationTime", &R::CreationTime),
       base::JsonMember("RouteTableType", &R::RouteTableType),
       base::JsonMember("Status", &R::Status), base::JsonMember("VRouterId", &R::VRouterId),
       base::JsonMember("RouteTableId", &R::RouteTableId),
       base::JsonMember("VSwitchIds", &R::VSwitchIds),
       base::JsonMember("RouteEntrys", &R::RouteEntrys)});
  return table;
}

// One element of the DescribeVSwitches list. "RouteTable" is bound straight to a record with no
// plural wrapper around it, unlike "Tags". "Status", "CreationTime" and "ResourceGroupId" also
// occur inside that route table, where they are separate values.
const base::JsonFields<vpc::VSwitch>& VSwitch::Fields() {
  using R = vpc::VSwitch;
  static const base::JsonFields<R> table(
      "VSwitch",
      {base::JsonMember("VSwitchId", &R::VSwitchId), base::JsonMember("VpcId", &R::VpcId),
       base::JsonMember("Status", &R::Status), base::JsonMember("CidrBlock", &R::CidrBlock),
       base::JsonMember("Ipv6CidrBlock", &R::Ipv6CidrBlock), base::JsonMember("ZoneId", &R::ZoneId),
       base::JsonMember("AvailableIpAddressCount", &R::AvailableIpAddressCount),
       base::JsonMember("Description", &R::Description),
       base::JsonMember("VSwitchName", &R::VSwitchName),
       base::JsonMember("CreationTime", &R::CreationTime),
       base::JsonMember("IsDefault", &R::IsDefault),
       base::JsonMember("ResourceGroupId", &R::ResourceGroupId),
       base::JsonMember("NetworkAclId", &R::NetworkAclId),
       base::JsonMember("RouteTable", &R::RouteTable), base::JsonMember("Tags", &R::Tags)});
  return table;
}

}  // namespace cloudsdk::services::vpc
