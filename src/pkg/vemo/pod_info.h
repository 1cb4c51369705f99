// The records of a service's instances and nodes as the cluster library
// reads them from pods and nodes: PodInfo, NodeInfo and the pod predicate of
// ListWorkersInNode, with the resources and keys they are read under. Plain
// values, safe to copy between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kube/codec.h"
#include "kube/dynamic.h"
#include "kube/groups.h"
#include "kube/time.h"

namespace pkg::vemo {

namespace resources {
inline const kube::GroupVersionResource kPods{"", "v1", "pods"};
inline const kube::GroupVersionResource kNodes{"", "v1", "nodes"};
inline const kube::GroupVersionResource kEvents{"", "v1", "events"};
inline const kube::GroupVersionResource kAppsV1Deployments{"apps", "v1", "deployments"};
}  // namespace resources

// Keys under the workflow group.
inline const std::string kGroupLabelKey = std::string("az.") + kube::kWorkflowGroup;
inline const std::string kPrivateTaintKey = std::string("private.") + kube::kWorkflowGroup;
inline const std::string kTenantLabelKey = std::string("tenant-id.") + kube::kWorkflowGroup;
inline const std::string kServicePortKey = std::string(kube::kWorkflowGroup) + "/service-port";
inline const std::string kNodeNameKey =
    std::string("workflows.") + kube::kWorkflowGroup + "/node-name";

// A container's previous run, as the cluster records its end.
struct TerminationState {
  std::int64_t ExitCode = 0;
  std::int64_t Signal = 0;
  std::string Reason;
  std::string Message;
  kube::Time StartedAt;
  kube::Time FinishedAt;
  std::string ContainerID;
  bool operator==(const TerminationState&) const = default;
};

// One instance of a service: a pod as the platform shows it.
struct PodInfo {
  std::string Status;
  std::string Reason;
  std::string Message;
  std::string NodeName;
  std::string InstanceName;
  std::string Namespace;
  std::string InnerIP;
  std::string HostIP;
  std::int64_t InstancePort = 0;
  std::int64_t CpuRequest = 0;  // cores, rounded up
  std::int64_t GpuRequest = 0;
  std::int64_t MemoryRequest = 0;  // bytes
  std::int64_t CpuLimit = 0;
  std::int64_t GpuLimit = 0;
  std::int64_t MemoryLimit = 0;
  std::int64_t TotalProcesses = 0;
  std::int64_t ReadyProcesses = 0;
  std::int64_t RestartCount = 0;
  kube::Time StartAt;
  bool Ready = false;
  std::vector<TerminationState> LastState;

  // Fills the record from one pod document.
  void GetPodInfo(const kube::Json& pod);
};

// The port of an instance whose pod does not name one.
inline constexpr std::int64_t kDefaultPort = 8080;

// True leaves the pod out of ListWorkersInNode's result.
using PodFilterFunc = std::function<bool(const kube::Json& pod)>;

// One node of ListNodes.
struct NodeInfo {
  std::string Name;
  std::string Status;
  std::string InternalIp;
  std::string Resource;
  std::int64_t Cpu = 0;
  std::int64_t Gpu = 0;
  std::int64_t Memory = 0;  // MiB
  std::string ProviderId;
  std::string KubeletVersion;
  kube::Time UpdateTime;
};

}  // namespace pkg::vemo
