// The records read from the cloud APIs' replies. Members match their keys
// without regard to letter case; members a record lacks are ignored and a
// missing one leaves its field empty. Plain values.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_record.h"

namespace cloudprovider {

struct ClusterParameters {
  std::string VpcId;        // "VpcId"
  std::string ClusterCIDR;  // "ContainerCIDR"
  std::string ServiceCIDR;  // "ServiceCIDR"

  static const base::JsonFields<cloudprovider::ClusterParameters>& Fields();
};

struct ClusterDetail {
  ClusterParameters Parameters;  // "parameters"
  std::string SecurityGroupID;   // "security_group_id"
  // "master_url": text that itself holds a JSON object.
  std::string MasterURL;

  static const base::JsonFields<cloudprovider::ClusterDetail>& Fields();
};

struct VSwitchIdList {
  std::vector<std::string> VSwitchId;

  static const base::JsonFields<cloudprovider::VSwitchIdList>& Fields();
};

struct VpcDetail {
  std::string VpcId;
  std::string VRouterId;
  std::string CIDRBlock;  // "CidrBlock"
  VSwitchIdList VSwitchIds;

  static const base::JsonFields<cloudprovider::VpcDetail>& Fields();
};

struct VSwitchDetail {
  std::string CIDRBlock;  // "CidrBlock"
  std::string VSwitchId;
  std::string VpcId;
  std::string ZoneId;

  static const base::JsonFields<cloudprovider::VSwitchDetail>& Fields();
};

// The VPC list reply: "vpcs" holding the list "vpc".
struct VpcList {
  std::vector<VpcDetail> Vpc;
  static const base::JsonFields<cloudprovider::VpcList>& Fields();
};
struct VpcListReply {
  VpcList Vpcs;
  static const base::JsonFields<cloudprovider::VpcListReply>& Fields();
};

// The switch list reply: "VSwitches" holding the list "VSwitch".
struct VSwitchList {
  std::vector<VSwitchDetail> VSwitch;
  static const base::JsonFields<cloudprovider::VSwitchList>& Fields();
};
struct VSwitchListReply {
  VSwitchList VSwitches;
  static const base::JsonFields<cloudprovider::VSwitchListReply>& Fields();
};

}  // namespace cloudprovider
