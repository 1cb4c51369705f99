/*
 * Defines the tables that tie JSON keys to the fields of the cloud reply records. Each Fields
 * function holds its table as a local static, built on the first call and returned by reference,
 * so the reference stays usable for later calls. Records nest through their member types: a
 * VpcListReply holds a VpcList, whose VpcDetail entries hold a VSwitchIdList. A new field needs an
 * entry in its record's table as well as the struct member.
 */
#include "pkg/cloudprovider/records.h"

#include <nlohmann/json.hpp>

#include "cloudsdk/sdk/responses/fuzzy.h"
#include "cloudsdk/services/common/common.h"

namespace cloudprovider {
const base::JsonFields<cloudprovider::ClusterParameters>& ClusterParameters::Fields() {
  using R = cloudprovider::ClusterParameters;
  // The key and the field differ here: "ContainerCIDR" fills ClusterCIDR.
  static const base::JsonFields<R> table(
      "ClusterParameters",
      {base::JsonMember("VpcId", &R::VpcId), base::JsonMember("ContainerCIDR", &R::ClusterCIDR),
       base::JsonMember("ServiceCIDR", &R::ServiceCIDR)});
  return table;
}

const base::JsonFields<cloudprovider::ClusterDetail>& ClusterDetail::Fields() {
  using R = cloudprovider::ClusterDetail;
  // "master_url" is kept as a plain string; ProviderClient::GetClusterLBIP parses the JSON inside
  // it.
  static const base::JsonFields<R> table(
      "ClusterDetail", {base::JsonMember("parameters", &R::Parameters),
                        base::JsonMember("security_group_id", &R::SecurityGroupID),
                        base::JsonMember("master_url", &R::MasterURL)});
  return table;
}

const base::JsonFields<cloudprovider::VSwitchIdList>& VSwitchIdList::Fields() {
  using R = cloudprovider::VSwitchIdList;
  // The ids sit one level down: "VSwitchIds":{"VSwitchId":["a","b"]} gives a list of two.
  static const base::JsonFields<R> table("VSwitchIdList",
                                         {base::JsonMember("VSwitchId", &R::VSwitchId)});
  return table;
}

const base::JsonFields<cloudprovider::VpcDetail>& VpcDetail::Fields() {
  using R = cloudprovider::VpcDetail;
  static const base::JsonFields<R> table(
      "VpcDetail",
      {base::JsonMember("VpcId", &R::VpcId), base::JsonMember("VRouterId", &R::VRouterId),
       base::JsonMember("CidrBlock", &R::CIDRBlock),
       base::JsonMember("VSwitchIds", &R::VSwitchIds)});
  return table;
}

const base::JsonFields<cloudprovider::VSwitchDetail>& VSwitchDetail::Fields() {
  using R = cloudprovider::VSwitchDetail;
  static const base::JsonFields<R> table(
      "VSwitchDetail",
      {base::JsonMember("CidrBlock", &R::CIDRBlock), base::JsonMember("VSwitchId", &R::VSwitchId),
       base::JsonMember("VpcId", &R::VpcId), base::JsonMember("ZoneId", &R::ZoneId)});
  return table;
}

const base::JsonFields<cloudprovider::VpcList>& VpcList::Fields() {
  using R = cloudprovider::VpcList;
  // The lower-case keys here and in VpcListReply rely on matching without regard to case.
  static const base::JsonFields<R> table("VpcList", {base::JsonMember("vpc", &R::Vpc)});
  return table;
}

const base::JsonFields<cloudprovider::VpcListReply>& VpcListReply::Fields() {
  using R = cloudprovider::VpcListReply;
  static const base::JsonFields<R> table("VpcListReply", {base::JsonMember("vpcs", &R::Vpcs)});
  return table;
}

const base::JsonFields<cloudprovider::VSwitchList>& VSwitchList::Fields() {
  using R = cloudprovider::VSwitchList;
  static const base::JsonFields<R> table("VSwitchList", {base::JsonMember("VSwitch", &R::VSwitch)});
  return table;
}

const base::JsonFields<cloudprovider::VSwitchListReply>& VSwitchListReply::Fields() {
  using R = cloudprovider::VSwitchListReply;
  static const base::JsonFields<R> table("VSwitchListReply",
                                         {base::JsonMember("VSwitches", &R::VSwitches)});
  return table;
}

}  // namespace cloudprovider
