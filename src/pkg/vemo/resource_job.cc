// Resource-manager jobs and waiting for a deployment's rollout.
#include "pkg/vemo/resource_job.h"

#include <glog/logging.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/color.h"
#include "base/retry.h"
#include "pkg/vemo/core_access.h"
#include "pkg/vemo/object_fields.h"

namespace pkg::vemo {
namespace {

constexpr char kMask[] = "***";
constexpr auto kPollInterval = std::chrono::seconds(2);

// The fields in declaration order, each with whether it is a secret.
std::vector<std::pair<const char*, std::pair<base::OrderedJson, bool>>> Fields(
    const ResourceJobAttribute& j) {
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

base::Result<void> ResourceJob(const KubeClient& client, const char* operation,
                               const ResourceJobAttribute& job) {
  LOG(INFO) << operation << ": " << FormatRecord(job);
  return client.CreateByTemplate(ResourceJobData(job), job.Namespace, "resource-mgr-job.yaml",
                                 "apis/batch/v1", "jobs");
}

}  // namespace

TemplateData ResourceJobData(const ResourceJobAttribute& job) {
  base::OrderedJson fields = base::OrderedJson::object();
  std::vector<std::string> secrets;
  for (auto& [name, field] : Fields(job)) {
    if (field.second) secrets.push_back(field.first.get<std::string>());
    fields[name] = std::move(field.first);
  }
  return {Record("vemo.ResourceJobAttribute", std::move(fields)), std::move(secrets)};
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
      out += field.first.is_string() ? field.first.get<std::string>() : field.first.dump();
    }
  }
  return out + "}";
}

base::Result<void> KubeClient::CreateResourceJob(const ResourceJobAttribute& job) const {
  return ResourceJob(*this, "CreateResourceJob", job);
}
base::Result<void> KubeClient::DeleteResourceJob(const ResourceJobAttribute& job) const {
  return ResourceJob(*this, "DeleteResourceJob", job);
}
base::Result<void> KubeClient::DeleteResourceInstanceJob(const ResourceJobAttribute& job) const {
  return ResourceJob(*this, "DeleteResourceInstanceJob", job);
}
base::Result<void> KubeClient::CreateNetworkInterfaceJob(const ResourceJobAttribute& job) const {
  return ResourceJob(*this, "CreateNetworkInterfaceJob", job);
}
base::Result<void> KubeClient::DeleteNetworkInterfaceJob(const ResourceJobAttribute& job) const {
  return ResourceJob(*this, "DeleteNetworkInterfaceJob", job);
}
base::Result<void> KubeClient::CreateVYLJob(const ResourceJobAttribute& job) const {
  return ResourceJob(*this, "CreateVYLJob", job);
}
base::Result<void> KubeClient::DeleteVYLJob(const ResourceJobAttribute& job) const {
  return ResourceJob(*this, "DeleteVYLJob", job);
}

base::Result<void> KubeClient::WaitForCompletion(const std::string& ns, const std::string& name,
                                                 std::int64_t timeout) const {
  auto set = CoreOf(*this);
  if (!set) return std::unexpected(set.error());
  auto deployments = (*set)->Resource(resources::kAppsV1Deployments, ns);
  Service service;
  service.Namespace = ns;
  service.KubeName = name;
  base::Result<void> result = base::Fail(
      base::ErrorKind::kUnknown, "Wait for [" + name + "] in [" + ns + "] to complete timeout");
  // A poll after each wait that stays within the time-out; the wait that passes it ends the call.
  const std::int64_t polls =
      std::clamp<std::int64_t>(timeout / kPollInterval.count(), 0, std::numeric_limits<int>::max());
  if (polls == 0) {
    base::CurrentClock().Sleep(kPollInterval);
    return result;
  }
  const base::RetryPolicy policy{.interval = kPollInterval,
                                 .limit = static_cast<int>(polls),
                                 .wait_first = true,
                                 .wait_last = true};
  base::Retry(policy, [&](int) {
    auto deployment = deployments.Get(name);
    if (!deployment) {
      result = std::unexpected(deployment.error());
      return base::Step::kDone;
    }
    // The server's default when the deployment names no count.
    const kube::Json& replicas = Field(*deployment, "spec", "replicas");
    const std::int64_t target = replicas.is_number() ? IntegerOf(replicas) : 1;
    std::int64_t ready = 0, not_ready = 0;
    for (const PodInfo& worker : ListWorkers(service).value_or(std::vector<PodInfo>{})) {
      if (!worker.InstanceName.starts_with(name)) continue;
      const auto color = worker.Ready ? base::Color::kHiGreen : base::Color::kHiRed;
      ++(worker.Ready ? ready : not_ready);
      LOG(INFO) << "[" << base::Colorize(color, worker.Status) << "][" << worker.ReadyProcesses
                << "/" << worker.TotalProcesses << "] " << worker.InstanceName << "\n";
    }
    LOG(INFO) << "[PROGRESS] [" << not_ready << "/" << ready << "/" << target << "]\n";
    if (ready != target || not_ready != 0) return base::Step::kRetry;
    LOG(INFO) << "[" << base::Colorize(base::Color::kHiGreen, name) << "] in ["
              << base::Colorize(base::Color::kHiGreen, ns) << "] update success";
    result = {};
    return base::Step::kDone;
  });
  return result;
}

}  // namespace pkg::vemo
