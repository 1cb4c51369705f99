// The data of the resource-manager job, which changes cloud resources (a
// resource group's machines, network interfaces, log projects) from inside
// the cluster. A plain value; five of its fields are secrets, never logged.
#pragma once

#include <cstdint>
#include <string>

#include "pkg/vemo/template_data.h"

namespace pkg::vemo {

struct ResourceJobAttribute {
  std::string StsAccessKeyId;
  std::string StsAccessKeySecret;  // secret
  std::string StsSecurityToken;    // secret
  std::string ResourceAccessId;
  std::string ResourceAccessKey;  // secret
  std::string DatabaseAddress;    // secret: it can carry the database password
  std::string ResourceName;
  std::string Namespace;  // where the job runs
  std::string JobName;
  std::string Action;
  std::string InstanceType;
  std::int64_t InstanceCount = 0;
  std::string ChargeType;
  std::string OwnerUid;
  std::string InstanceList;
  std::string VSwitchIds;
  std::string PeerVSwitchId;
  std::string PeerSecurityGroupId;
  std::string RoleArn;
  std::string UserData;
  std::string NiloApiServer;
  std::string MasterLBIP;
  std::string VPCId;
  std::string ClusterSecurityGroupID;
  std::string VYLProjectName;
  std::string VYLLogstore;
  std::string VYLEndpoint;
  std::string DestinationCIDR;
  std::string BroadcastJobImage;
  std::string ResourceMgrJobImage;
  std::string ClusterID;
  std::string RegionID;
  std::string RYXEndpoint;
  std::string K8SEndPoint;
  std::string RYXImageId;
  std::string RYXDefaultPassword;  // secret
};

// The record as template data, its five secrets masked in the log lines.
TemplateData ResourceJobData(const ResourceJobAttribute& job);

// "&{v1 v2 ...}": the field values in order, each secret as "***".
std::string FormatRecord(const ResourceJobAttribute& job);

}  // namespace pkg::vemo
