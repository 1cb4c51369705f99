/*
 * Flattens a pod document into a PodInfo, folding its container statuses into pod-level values.
 * Counts and LastState accumulate over the containers, while reason, message, start time and
 * restart count keep the last value found. It expects a fresh record: Ready is never reset and
 * LastState only grows.
 */
#include "pkg/vemo/pod_info.h"

#include "base/strconv.h"
#include "pkg/vemo/object_fields.h"

namespace pkg::vemo {
namespace {

using kube::Json;

// The values are positional, so their order must follow the member order of TerminationState.
TerminationState TerminationOf(const Json& t) {
  return {IntegerOf(Field(t, "exitCode")), IntegerOf(Field(t, "signal")),
          TextOf(Field(t, "reason")),      TextOf(Field(t, "message")),
          TimeOf(Field(t, "startedAt")),   TimeOf(Field(t, "finishedAt")),
          TextOf(Field(t, "containerID"))};
}

}  // namespace

void PodInfo::GetPodInfo(const Json& pod) {
  const Json& meta = Field(pod, "metadata");
  const Json& status = Field(pod, "status");
  NodeName = TextOf(Field(pod, "spec", "nodeName"));
  InstanceName = TextOf(Field(meta, "name"));
  Namespace = TextOf(Field(meta, "namespace"));
  Status = TextOf(Field(status, "phase"));
  InnerIP = TextOf(Field(status, "podIP"));
  HostIP = TextOf(Field(status, "hostIP"));
  const Json& statuses = Elements(Field(status, "containerStatuses"));
  TotalProcesses = static_cast<std::int64_t>(statuses.size());
  ReadyProcesses = 0;
  InstancePort = kDefaultPort;
  const Json& annotation = Field(meta, "annotations", kServicePortKey);
  if (annotation.is_string()) {
    // Text that does not parse leaves the default port in place.
    if (auto port = base::Atoi(annotation.get<std::string>())) InstancePort = *port;
  }
  const Json& containers = Elements(Field(pod, "spec", "containers"));
  if (!containers.empty()) {
    // Only the first container counts, and amounts are rounded up to whole units: a cpu limit of
    // "500m" is stored as 1.
    const Json& limits = Field(containers[0], "resources", "limits");
    const Json& requests = Field(containers[0], "resources", "requests");
    CpuLimit = QuantityValue(limits, "cpu");
    GpuLimit = QuantityValue(limits, "nvidia.com/gpu");
    MemoryLimit = QuantityValue(limits, "memory");
    CpuRequest = QuantityValue(requests, "cpu");
    GpuRequest = QuantityValue(requests, "nvidia.com/gpu");
    MemoryRequest = QuantityValue(requests, "memory");
  }
  for (const Json& s : statuses) {
    const Json& state = Field(s, "state");
    if (const Json& waiting = Field(state, "waiting"); !waiting.is_null()) {
      Reason = TextOf(Field(waiting, "reason"));
      Message = TextOf(Field(waiting, "message"));
    }
    if (const Json& done = Field(state, "terminated"); !done.is_null()) {
      Reason = TextOf(Field(done, "reason"));
      Message = TextOf(Field(done, "message"));
      StartAt = TimeOf(Field(done, "startedAt"));
    }
    if (const Json& running = Field(state, "running"); !running.is_null())
      StartAt = TimeOf(Field(running, "startedAt"));
    if (FlagOf(Field(s, "ready"))) ++ReadyProcesses;
    if (const Json& previous = Field(s, "lastState", "terminated"); !previous.is_null())
      LastState.push_back(TerminationOf(previous));
    RestartCount = IntegerOf(Field(s, "restartCount"));
  }
  // The first test keeps a pod with no reported containers from counting as ready.
  if (TotalProcesses > 0 && TotalProcesses == ReadyProcesses) {
    Ready = true;
    Status = "Running";
  }
  // Must follow the check above, whose "Running" it overrides; Ready itself is left as it was.
  if (!Field(meta, "deletionTimestamp").is_null()) Status = "Terminating";
}

}  // namespace pkg::vemo
