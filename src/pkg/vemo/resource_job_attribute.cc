/*
 * Turns the job record into template fields and into a log line, both from one table that pairs
 * each field's name and value with a secret flag. ResourceJobData keeps the real secrets among the
 * fields and also lists them separately, whereas FormatRecord writes a mask in their place. A
 * member absent from the table reaches neither result, so a new one has to be entered there with
 * the right flag.
 */
#include "pkg/vemo/resource_job_attribute.h"

#include <utility>
#include <vector>

namespace pkg::vemo {
namespace {

// The same text for each secret, so the log shows neither its length nor whether it is empty.
constexpr char kMask[] = "***";

// The fields in declaration order, each with whether it is a secret.
std::vector<std::pair<const char*, std::pair<base::OrderedJson, bool>>> Fields(
    const ResourceJobAttribute& j) {
  // The log line prints values without names, so this order is what tells them apart there. The
  // names become the keys of the template data.
  return {{"StsAccessKeyId", {j.StsAccessKeyId, false}},
          {"StsAccessKeySecret", {j.StsAccessKeySecret, true}},
          {"StsSecurityToken", {j.StsSecurityToken, true}},
          {"ResourceAccessId", {j.ResourceAccessId, false}},
          {"ResourceAccessKey", {j.ResourceAccessKey, true}},
          {"DatabaseAddress", {j.DatabaseAddress, true}},
          {"ResourceName", {j.ResourceName, false}},
          {"Namespace", {j.Namespace, false}},
          {"JobName", {j.JobName, false}},
          {"Action", {j.Action, false}},
          {"InstanceType", {j.InstanceType, false}},
          {"InstanceCount", {j.InstanceCount, false}},
          {"ChargeType", {j.ChargeType, false}},
          {"OwnerUid", {j.OwnerUid, false}},
          {"InstanceList", {j.InstanceList, false}},
          {"VSwitchIds", {j.VSwitchIds, false}},
          {"PeerVSwitchId", {j.PeerVSwitchId, false}},
          {"PeerSecurityGroupId", {j.PeerSecurityGroupId, false}},
          {"RoleArn", {j.RoleArn, false}},
          {"UserData", {j.UserData, false}},
          {"NiloApiServer", {j.NiloApiServer, false}},
          {"MasterLBIP", {j.MasterLBIP, false}},
          {"VPCId", {j.VPCId, false}},
          {"ClusterSecurityGroupID", {j.ClusterSecurityGroupID, false}},
          {"VYLProjectName", {j.VYLProjectName, false}},
          {"VYLLogstore", {j.VYLLogstore, false}},
          {"VYLEndpoint", {j.VYLEndpoint, false}},
          {"DestinationCIDR", {j.DestinationCIDR, false}},
          {"BroadcastJobImage", {j.BroadcastJobImage, false}},
          {"ResourceMgrJobImage", {j.ResourceMgrJobImage, false}},
          {"ClusterID", {j.ClusterID, false}},
          {"RegionID", {j.RegionID, false}},
          {"RYXEndpoint", {j.RYXEndpoint, false}},
          {"K8SEndPoint", {j.K8SEndPoint, false}},
          {"RYXImageId", {j.RYXImageId, false}},
          {"RYXDefaultPassword", {j.RYXDefaultPassword, true}}};
}

}  // namespace

TemplateData ResourceJobData(const ResourceJobAttribute& job) {
  base::OrderedJson fields = base::OrderedJson::object();
  std::vector<std::string> secrets;
  // The loop keeps the returned table alive and owns it, so values can be moved out. A secret is
  // copied before its field is moved; afterwards it would be gone.
  for (auto& [name, field] : Fields(job)) {
    if (field.second) secrets.push_back(field.first.get<std::string>());
    fields[name] = std::move(field.first);
  }
  // The jobs hold the record by reference, as their log line shows it ("&{"),
  // and so do the templates they render.
  return {Record("*vemo.ResourceJobAttribute", std::move(fields)), std::move(secrets)};
}

std::string FormatRecord(const ResourceJobAttribute& job) {
  std::string out = "&{";
  bool first = true;
  for (const auto& [name, field] : Fields(job)) {
    if (!first) out += ' ';
    first = false;
    if (field.second) {
      out += kMask;
    } else {
      // Texts go in without quotes, while the number InstanceCount goes through dump. An empty
      // text between two others leaves two blanks in a row.
      out += field.first.is_string() ? field.first.get<std::string>() : field.first.dump();
    }
  }
  return out + "}";
}

}  // namespace pkg::vemo
