// The status of a workflow: its phase, nodes, stored templates, conditions,
// resource usage and lock holders, with their JSON field tables and the
// operations on them. Plain values: a copy holds everything its source held;
// safe to copy between threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kube/codec.h"
#include "kube/quantity.h"
#include "kube/time.h"
#include "workflow/v1alpha1/templates.h"

namespace workflow::v1alpha1 {

using kube::Time;

// "Pending", "Running", "Succeeded", "Skipped", "Failed", "Error", "Omitted".
using NodePhase = std::string;
using NodeType = std::string;

bool Fulfilled(const NodePhase& phase);
bool Completed(const NodePhase& phase);
bool FailedOrError(const NodePhase& phase);

// A map from resource name ("cpu", "memory") to seconds of use.
using ResourcesDuration = std::map<std::string, ResourceDuration>;

// Adds every entry of o to `into` and returns the changed map.
ResourcesDuration& Add(ResourcesDuration& into, const ResourcesDuration& o);
inline bool IsZero(const ResourcesDuration& d) { return d.empty(); }
// "1m0s*(100Mi memory),2h0m0s*(1 cpu)"; entries in no fixed order.
std::string String(const ResourcesDuration& d);
// The quantity a resource's use is counted in.
kube::Quantity ResourceQuantityDenominator(const std::string& r);

struct MemoizationStatus {
  bool Hit = false;
  std::string Key;
  std::string CacheName;
  static const kube::Fields<MemoizationStatus>& Fields();
};

struct NodeSynchronizationStatus {
  std::string Waiting;
  static const kube::Fields<NodeSynchronizationStatus>& Fields();
};

struct NodeStatus {
  std::string ID;
  std::string Name;
  std::string DisplayName;
  NodeType Type;
  std::string TemplateName;
  std::optional<v1alpha1::TemplateRef> TemplateRef;
  std::string StoredTemplateID;
  std::string WorkflowTemplateName;
  std::string TemplateScope;
  NodePhase Phase;
  std::string BoundaryID;
  std::string Message;
  Time StartedAt;
  Time FinishedAt;
  v1alpha1::ResourcesDuration ResourcesDuration;
  std::string PodIP;
  std::optional<bool> Daemoned;
  std::optional<v1alpha1::Inputs> Inputs;
  std::optional<v1alpha1::Outputs> Outputs;
  std::vector<std::string> Children;
  std::vector<std::string> OutboundNodes;
  std::string HostNodeName;
  std::optional<v1alpha1::MemoizationStatus> MemoizationStatus;
  std::optional<NodeSynchronizationStatus> SynchronizationStatus;

  bool Fulfilled() const;
  bool Completed() const { return v1alpha1::Completed(Phase); }
  bool Succeeded() const { return Phase == "Succeeded"; }
  bool FailedOrError() const { return v1alpha1::FailedOrError(Phase); }
  bool CanRetry() const { return FailedOrError(); }
  bool Pending() const { return Phase == "Pending"; }
  bool Omitted() const { return Type == "Skipped" && Phase == "Omitted"; }
  bool IsDaemoned() const { return Daemoned.value_or(false); }
  bool IsActiveSuspendNode() const { return Type == "Suspend" && Phase == "Running"; }
  Time StartTime() const { return StartedAt; }
  Time FinishTime() const { return FinishedAt; }
  std::string GetTemplateName() const { return TemplateName; }
  std::optional<v1alpha1::TemplateRef> GetTemplateRef() const { return TemplateRef; }
  // The scope and resource name of TemplateScope: ("local", "") when empty,
  // ("namespaced", x) for "x", (a, b) for "a/b/...".
  std::pair<ResourceScope, std::string> GetTemplateScope() const;
  static const kube::Fields<NodeStatus>& Fields();
};

// Node IDs to nodes.
using Nodes = std::map<std::string, NodeStatus>;

std::optional<NodeStatus> FindByDisplayName(const Nodes& nodes, const std::string& name);
bool Any(const Nodes& nodes, const std::function<bool(const NodeStatus&)>& predicate);
ResourcesDuration GetResourcesDuration(const Nodes& nodes);

struct Condition {
  std::string Type;
  std::string Status;
  std::string Message;
  bool operator==(const Condition&) const = default;
  static const kube::Fields<Condition>& Fields();
};

using Conditions = std::vector<Condition>;

void UpsertCondition(Conditions& conditions, const Condition& condition);
void UpsertConditionMessage(Conditions& conditions, const Condition& condition);
void JoinConditions(Conditions& conditions, const Conditions& others);
void RemoveCondition(Conditions& conditions, const std::string& conditionType);
// fmtStr holds two %s slots (a printf format).
std::string DisplayString(const Conditions& conditions, const std::string& fmtStr,
                          const std::map<std::string, std::string>& iconMap);

struct SemaphoreHolding {
  std::string Semaphore;
  std::vector<std::string> Holders;
  static const kube::Fields<SemaphoreHolding>& Fields();
};

struct MutexHolding {
  std::string Mutex;
  std::string Holder;
  static const kube::Fields<MutexHolding>& Fields();
};

// What a lock's status answers when a holder takes, frees or waits for it.
class SynchronizationAction {
 public:
  virtual ~SynchronizationAction() = default;
  virtual bool LockAcquired(const std::string& holderKey, const std::string& lockKey,
                            const std::vector<std::string>& currentHolders) = 0;
  virtual bool LockReleased(const std::string& holderKey, const std::string& lockKey) = 0;
  virtual bool LockWaiting(const std::string& holderKey, const std::string& lockKey,
                           const std::vector<std::string>& currentHolders) = 0;
};

struct SemaphoreStatus : SynchronizationAction {
  std::vector<SemaphoreHolding> Holding;
  std::vector<SemaphoreHolding> Waiting;

  std::pair<int, SemaphoreHolding> GetHolding(const std::string& semaphoreName) const;
  std::pair<int, SemaphoreHolding> GetWaiting(const std::string& semaphoreName) const;
  bool LockAcquired(const std::string& holderKey, const std::string& lockKey,
                    const std::vector<std::string>& currentHolders) override;
  bool LockReleased(const std::string& holderKey, const std::string& lockKey) override;
  bool LockWaiting(const std::string& holderKey, const std::string& lockKey,
                   const std::vector<std::string>& currentHolders) override;
  static const kube::Fields<SemaphoreStatus>& Fields();
};

struct MutexStatus : SynchronizationAction {
  std::vector<MutexHolding> Holding;
  std::vector<MutexHolding> Waiting;

  std::pair<int, MutexHolding> GetHolding(const std::string& mutexName) const;
  std::pair<int, MutexHolding> GetWaiting(const std::string& mutexName) const;
  bool LockAcquired(const std::string& holderKey, const std::string& lockKey,
                    const std::vector<std::string>& currentHolders) override;
  bool LockReleased(const std::string& holderKey, const std::string& lockKey) override;
  bool LockWaiting(const std::string& holderKey, const std::string& lockKey,
                   const std::vector<std::string>& currentHolders) override;
  static const kube::Fields<MutexStatus>& Fields();
};

struct SynchronizationStatus {
  std::optional<SemaphoreStatus> Semaphore;
  std::optional<MutexStatus> Mutex;

  // The status of "Mutex" or "Semaphore" (nullptr when absent); any other
  // type fails with "invalid syncType in GetStatus".
  base::Result<SynchronizationAction*> GetStatus(const std::string& syncType);
  static const kube::Fields<SynchronizationStatus>& Fields();
};

struct WorkflowStatus {
  NodePhase Phase;
  Time StartedAt;
  Time FinishedAt;
  std::string Message;
  std::string CompressedNodes;
  v1alpha1::Nodes Nodes;
  std::string OffloadNodeStatusVersion;
  std::map<std::string, v1alpha1::Template> StoredTemplates;
  std::vector<RawJson> PersistentVolumeClaims;
  std::optional<v1alpha1::Outputs> Outputs;
  v1alpha1::Conditions Conditions;
  v1alpha1::ResourcesDuration ResourcesDuration;
  std::optional<WorkflowSpec> StoredWorkflowSpec;
  std::optional<SynchronizationStatus> Synchronization;

  bool Fulfilled() const { return v1alpha1::Fulfilled(Phase); }
  bool Successful() const { return Phase == "Succeeded"; }
  bool Failed() const { return Phase == "Failed"; }
  bool AnyActiveSuspendNode() const;
  Time StartTime() const { return StartedAt; }
  Time FinishTime() const { return FinishedAt; }
  bool IsOffloadNodeStatus() const { return !OffloadNodeStatusVersion.empty(); }
  std::string GetOffloadNodeStatusVersion() const { return OffloadNodeStatusVersion; }
  static const kube::Fields<WorkflowStatus>& Fields();
};

}  // namespace workflow::v1alpha1
