// Resource-manager jobs and waiting for a deployment's rollout.
#include <glog/logging.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/color.h"
#include "base/retry.h"
#include "pkg/vemo/kube_client.h"
#include "pkg/vemo/object_fields.h"

namespace pkg::vemo {
namespace {

// Both the pause between polls and the divisor that turns a time-out in seconds into a number of
// polls.
constexpr auto kPollInterval = std::chrono::seconds(2);

// Logs the record with its secrets masked, then creates a job from the one template that all seven
// operations share. operation appears only in the log line; the template gets the record alone, so
// whatever tells one kind of job from another has to be in the record's fields.
base::Result<void> ResourceJob(const KubeClient& client, const char* operation,
                               const ResourceJobAttribute& job) {
  LOG(INFO) << operation << ": " << FormatRecord(job);
  return client.CreateByTemplate(ResourceJobData(job), job.Namespace, "resource-mgr-job.yaml",
                                 "apis/batch/v1", "jobs");
}

}  // namespace

base::Result<void> KubeClient::CreateResourceJob(const ResourceJobAttribute& job) const {
  return ResourceJob(*this, "CreateResourceJob", job);
}
// Submits a job just as the create operations do.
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

// Returns once the ready instances match the deployment's replica count and none is unready, or
// when the time-out, in seconds, has run out. result starts as the time-out error and is replaced
// only by success or by a failed read of the deployment.
base::Result<void> KubeClient::WaitForCompletion(const std::string& ns, const std::string& name,
                                                 std::int64_t timeout) const {
  auto set = CoreOf(*this);
  if (!set) return base::Fail(set.error());
  auto deployments = (*set)->Resource(resources::kAppsV1Deployments, ns);
  Service service;
  service.Namespace = ns;
  service.KubeName = name;
  base::Result<void> result = base::Fail(
      base::ErrorKind::kUnknown, "Wait for [" + name + "] in [" + ns + "] to complete timeout");
  // A poll after each wait that stays within the time-out; the wait that passes it ends the call.
  const std::int64_t polls =
      std::clamp<std::int64_t>(timeout / kPollInterval.count(), 0, std::numeric_limits<int>::max());
  // A time-out below one interval costs one wait and then fails without a look at the deployment.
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
    // A deployment that cannot be read ends the wait at once with that error, whereas a failed
    // worker list further down counts as an empty one.
    if (!deployment) {
      result = base::Fail(deployment.error());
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
    // With a target of 3, 3 ready and 1 unready instances still mean another poll: a rollout is
    // complete only when no unready instance is left beside the wanted ones.
    if (ready != target || not_ready != 0) return base::Step::kRetry;
    LOG(INFO) << "[" << base::Colorize(base::Color::kHiGreen, name) << "] in ["
              << base::Colorize(base::Color::kHiGreen, ns) << "] update success";
    result = {};
    return base::Step::kDone;
  });
  return result;
}

}  // namespace pkg::vemo
