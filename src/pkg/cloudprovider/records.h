// The records read from the cloud APIs' replies. Members match their keys
// without regard to letter case; members a record lacks are ignored and a
// missing one leaves its field empty. Plain values.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "base/error.h"

namespace cloudprovider {

struct ClusterParameters {
  std::string VpcId;        // "VpcId"
  std::string ClusterCIDR;  // "ContainerCIDR"
  std::string ServiceCIDR;  // "ServiceCIDR"

  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct ClusterDetail {
  ClusterParameters Parameters;  // "parameters"
  std::string SecurityGroupID;   // "security_group_id"
  // "master_url": text that itself holds a JSON object.
  std::string MasterURL;

  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct VSwitchIdList {
  std::vector<std::string> VSwitchId;

  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct VpcDetail {
  std::string VpcId;
  std::string VRouterId;
  std::string CIDRBlock;  // "CidrBlock"
  VSwitchIdList VSwitchIds;

  base::Result<void> DecodeJson(const nlohmann::json& object);
};

struct VSwitchDetail {
  std::string CIDRBlock;  // "CidrBlock"
  std::string VSwitchId;
  std::string VpcId;
  std::string ZoneId;

  base::Result<void> DecodeJson(const nlohmann::json& object);
};

// The VPC list reply: "vpcs" holding the list "vpc".
struct VpcList {
  std::vector<VpcDetail> Vpc;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};
struct VpcListReply {
  VpcList Vpcs;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};

// The switch list reply: "VSwitches" holding the list "VSwitch".
struct VSwitchList {
  std::vector<VSwitchDetail> VSwitch;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};
struct VSwitchListReply {
  VSwitchList VSwitches;
  base::Result<void> DecodeJson(const nlohmann::json& object);
};

}  // namespace cloudprovider
