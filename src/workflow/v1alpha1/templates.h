// The workflow spec and its templates: steps, DAG tasks, template
// references, retry and time-to-live rules, metrics and synchronization, with
// their JSON field tables and the operations on them. Plain values: a copy
// holds everything its source held; safe to copy between threads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kube/codec.h"
#include "kube/int_or_string.h"
#include "workflow/v1alpha1/artifacts.h"
#include "workflow/v1alpha1/item.h"

namespace workflow::v1alpha1 {

using kube::IntOrString;

using ShutdownStrategy = std::string;  // "Stop", "Terminate" or ""
using TemplateType = std::string;
using ResourceScope = std::string;  // "local", "namespaced", "cluster"

// Whether a node may run under the strategy: "Stop" lets only exit handlers run,
// "Terminate" none, any other value all.
bool ShouldExecute(const ShutdownStrategy& strategy, bool isOnExitPod);

// ToTemplateRef fills this struct by position, so the order of the members matters. The two bools
// stand side by side, and swapping them would still compile while exchanging their values.
struct TemplateRef {
  std::string Name;
  std::string Template;
  bool RuntimeResolution = false;
  bool ClusterScope = false;
  static const kube::Fields<TemplateRef>& Fields();
};

struct WorkflowTemplateRef {
  std::string Name;
  bool ClusterScope = false;
  // Narrows the reference to one template. With Name "a", ClusterScope true and entrypoint "main"
  // the result is {"a", "main", false, true}; an empty entrypoint is passed on unchecked.
  TemplateRef ToTemplateRef(const std::string& entrypoint) const;
  static const kube::Fields<WorkflowTemplateRef>& Fields();
};

// The type allows Count and End to be set together and does not choose between them, so code that
// expands a sequence has to settle which one applies.
struct Sequence {
  std::optional<IntOrString> Count;
  std::optional<IntOrString> Start;
  std::optional<IntOrString> End;
  std::string Format;
  static const kube::Fields<Sequence>& Fields();
};

// With both members left at false, a present ContinueOn has the same effect as an absent one:
// ContinuesOn returns false for every phase.
struct ContinueOn {
  bool Error = false;
  bool Failed = false;
  static const kube::Fields<ContinueOn>& Fields();
};

struct WorkflowStep {
  std::string Name;
  std::string Template;
  // The qualified type name is needed because the member has the same name as its type. Without
  // the qualifier the name would change its meaning within the struct, which C++ does not permit.
  v1alpha1::Arguments Arguments;
  std::optional<v1alpha1::TemplateRef> TemplateRef;
  // No list and an empty list are the same value here, so an empty WithItems does not make
  // ShouldExpand true. WithSequence differs: it counts as soon as it is set, even with all its own
  // members unset.
  std::vector<Item> WithItems;
  std::string WithParam;
  std::optional<Sequence> WithSequence;
  std::string When;
  std::optional<v1alpha1::ContinueOn> ContinueOn;
  std::string OnExit;

  std::string GetTemplateName() const { return Template; }
  // Returns a copy, so changing the result leaves the step as it was.
  std::optional<v1alpha1::TemplateRef> GetTemplateRef() const { return TemplateRef; }
  bool ShouldExpand() const;
  bool ContinuesOn(const std::string& phase) const;
  static const kube::Fields<WorkflowStep>& Fields();
};

// One stage of a steps template: the steps that run side by side. Its JSON
// form is the bare list of steps, whose keys are checked exactly.
struct ParallelSteps {
  // An unset list and an empty one are distinct states, so test the optional before looping over
  // the steps.
  std::optional<std::vector<WorkflowStep>> Steps;
  base::Result<void> UnmarshalJSON(std::string_view value);
};

// ContinuesOn shares one helper with WorkflowStep, but ShouldExpand is written out separately for
// each type. A change to the expansion rule must be made in both.
struct DAGTask {
  std::string Name;
  std::string Template;
  v1alpha1::Arguments Arguments;
  std::optional<v1alpha1::TemplateRef> TemplateRef;
  std::vector<std::string> Dependencies;
  std::vector<Item> WithItems;
  std::string WithParam;
  std::optional<Sequence> WithSequence;
  std::string When;
  std::optional<v1alpha1::ContinueOn> ContinueOn;
  std::string OnExit;
  std::string Depends;

  std::string GetTemplateName() const { return Template; }
  std::optional<v1alpha1::TemplateRef> GetTemplateRef() const { return TemplateRef; }
  bool ShouldExpand() const;
  bool ContinuesOn(const std::string& phase) const;
  static const kube::Fields<DAGTask>& Fields();
};

struct DAGTemplate {
  std::string Target;
  std::vector<DAGTask> Tasks;
  // Testing the optional only asks whether a value was set: a FailFast holding false still tests
  // as true. Read the contained value to learn the setting.
  std::optional<bool> FailFast;
  static const kube::Fields<DAGTemplate>& Fields();
};

// A container (kept as JSON) with the script's source among its keys.
struct ScriptTemplate {
  RawJson Container;
  std::string Source;
  static const kube::Fields<ScriptTemplate>& Fields();
};

// Template uses this type for both its init containers and its sidecars, so a change to it affects
// the two lists alike.
struct UserContainer {
  RawJson Container;
  std::optional<bool> MirrorVolumeMounts;
  static const kube::Fields<UserContainer>& Fields();
};

struct ResourceTemplate {
  std::string Action;
  std::string MergeStrategy;
  std::string Manifest;
  bool SetOwnerReference = false;
  std::string SuccessCondition;
  std::string FailureCondition;
  std::vector<std::string> Flags;
  static const kube::Fields<ResourceTemplate>& Fields();
};

struct SuspendTemplate {
  std::string Duration;
  static const kube::Fields<SuspendTemplate>& Fields();
};

struct ExecutorConfig {
  std::string ServiceAccountName;
  static const kube::Fields<ExecutorConfig>& Fields();
};

struct Metadata {
  std::map<std::string, std::string> Annotations;
  std::map<std::string, std::string> Labels;
  static const kube::Fields<Metadata>& Fields();
};

struct Backoff {
  std::string Duration;
  std::optional<IntOrString> Factor;
  std::string MaxDuration;
  static const kube::Fields<Backoff>& Fields();
};

struct RetryStrategy {
  std::optional<IntOrString> Limit;
  std::string RetryPolicy;
  std::optional<v1alpha1::Backoff> Backoff;
  static const kube::Fields<RetryStrategy>& Fields();
};

struct TTLStrategy {
  // This must stay the first member: WorkflowSpec::GetTTLStrategy builds a strategy by position
  // and puts TTLSecondsAfterFinished here. All three have the same type, so a reordering would
  // compile and apply the limit to another outcome.
  std::optional<std::int32_t> SecondsAfterCompletion;
  std::optional<std::int32_t> SecondsAfterSuccess;
  std::optional<std::int32_t> SecondsAfterFailure;
  // Compares all three optionals. Unset equals only unset, so a strategy with 0 seconds is not
  // equal to one without that limit.
  bool operator==(const TTLStrategy&) const = default;
  static const kube::Fields<TTLStrategy>& Fields();
};

struct PodGC {
  std::string Strategy;
  static const kube::Fields<PodGC>& Fields();
};

struct Cache {
  RawJson ConfigMap;  // ConfigMapKeySelector?
  static const kube::Fields<Cache>& Fields();
};

struct Memoize {
  std::string Key;
  std::optional<v1alpha1::Cache> Cache;
  static const kube::Fields<Memoize>& Fields();
};

struct SemaphoreRef {
  RawJson ConfigMapKeyRef;  // ConfigMapKeySelector?
  static const kube::Fields<SemaphoreRef>& Fields();
};

struct Mutex {
  std::string Name;
  static const kube::Fields<Mutex>& Fields();
};

struct Synchronization {
  std::optional<SemaphoreRef> Semaphore;
  std::optional<v1alpha1::Mutex> Mutex;
  // "Semaphore", "Mutex" or "Unknown".
  std::string GetType() const;
  static const kube::Fields<Synchronization>& Fields();
};

struct MetricLabel {
  std::string Key;
  std::string Value;
  static const kube::Fields<MetricLabel>& Fields();
};

struct Gauge {
  std::string Value;
  std::optional<bool> Realtime;
  static const kube::Fields<Gauge>& Fields();
};

struct Histogram {
  std::string Value;
  std::vector<Amount> Buckets;
  // Each bound parsed; 0 for a text that does not parse, infinity beyond range.
  std::vector<double> GetBuckets() const;
  static const kube::Fields<Histogram>& Fields();
};

struct Counter {
  std::string Value;
  static const kube::Fields<Counter>& Fields();
};

struct Prometheus {
  std::string Name;
  // Elements can be unset, so test each one before reading its key or value.
  std::vector<std::optional<MetricLabel>> Labels;
  std::string Help;
  std::string When;
  std::optional<v1alpha1::Gauge> Gauge;
  std::optional<v1alpha1::Histogram> Histogram;
  std::optional<v1alpha1::Counter> Counter;

  // "Gauge", "Histogram", "Counter" or "Unknown".
  std::string GetMetricType() const;
  std::string GetValueString() const;
  void SetValueString(const std::string& val);
  bool IsRealtime() const;
  std::map<std::string, std::string> GetMetricLabels() const;
  std::string GetDesc() const;
  static const kube::Fields<Prometheus>& Fields();
};

struct Metrics {
  std::vector<std::optional<v1alpha1::Prometheus>> Prometheus;
  static const kube::Fields<Metrics>& Fields();
};

// The keys of a map in ascending byte order.
std::vector<std::string> sortedMapStringStringKeys(const std::map<std::string, std::string>& in);

// The kind of a template is not stored. GetType derives it on each call from Container, Steps,
// DAG, Script, Resource and Suspend, so setting or clearing one of these can change what GetType,
// IsPodType and IsLeaf answer.
struct Template {
  std::string Name;
  // When this is not empty it takes precedence over Name in GetTemplateName: Name "a" with
  // Template "b" gives "b", and Name "a" with an empty Template gives "a".
  std::string Template;
  v1alpha1::Arguments Arguments;
  std::optional<v1alpha1::TemplateRef> TemplateRef;
  v1alpha1::Inputs Inputs;
  v1alpha1::Outputs Outputs;
  std::map<std::string, std::string> NodeSelector;
  RawJson Affinity;
  v1alpha1::Metadata Metadata;
  std::optional<bool> Daemon;
  std::optional<std::vector<ParallelSteps>> Steps;  // present even when empty
  // This is raw JSON and not an optional like the other kinds, so GetType tests its value member
  // to find out whether a container is present.
  RawJson Container;
  std::optional<ScriptTemplate> Script;
  std::optional<ResourceTemplate> Resource;
  std::optional<DAGTemplate> DAG;
  std::optional<SuspendTemplate> Suspend;
  std::vector<RawJson> Volumes;
  std::vector<UserContainer> InitContainers;
  std::vector<UserContainer> Sidecars;
  std::optional<ArtifactLocation> ArchiveLocation;
  std::optional<IntOrString> ActiveDeadlineSeconds;
  std::optional<v1alpha1::RetryStrategy> RetryStrategy;
  std::optional<std::int64_t> Parallelism;
  std::vector<RawJson> Tolerations;
  std::string SchedulerName;
  std::string PriorityClassName;
  std::optional<std::int32_t> Priority;
  std::string ServiceAccountName;
  std::optional<bool> AutomountServiceAccountToken;
  std::optional<ExecutorConfig> Executor;
  std::vector<RawJson> HostAliases;
  RawJson SecurityContext;
  std::string PodSpecPatch;
  bool ResubmitPendingPods = false;
  std::optional<v1alpha1::Metrics> Metrics;
  std::optional<v1alpha1::Synchronization> Synchronization;
  std::optional<v1alpha1::Memoize> Memoize;
  std::string Timeout;

  // "Container", "Steps", "DAG", "Script", "Resource", "Suspend" or "Unknown".
  TemplateType GetType() const;
  // True for "Container", "Script" and "Resource" only. IsLeaf is the same test, so a "Suspend"
  // template does not count as a leaf even though it has no steps or tasks of its own kind.
  bool IsPodType() const;
  bool IsLeaf() const { return IsPodType(); }
  bool IsResubmitPendingPods() const { return ResubmitPendingPods; }
  std::string GetTemplateName() const;
  std::optional<v1alpha1::TemplateRef> GetTemplateRef() const { return TemplateRef; }
  bool HasPodSpecPatch() const { return !PodSpecPatch.empty(); }
  // A copy without inputs.
  v1alpha1::Template GetBaseTemplate() const;
  static const kube::Fields<v1alpha1::Template>& Fields();
};

// GetTTLStrategy is the one operation here that is not const. It cannot be called on a const spec,
// and because it may write to TTLStrategy, threads that share a spec must synchronise calls to it.
// Repeating the call gives the same result as long as the spec is not changed in between.
struct WorkflowSpec {
  std::vector<v1alpha1::Template> Templates;
  std::string Entrypoint;
  v1alpha1::Arguments Arguments;
  std::string ServiceAccountName;
  std::optional<bool> AutomountServiceAccountToken;
  std::optional<ExecutorConfig> Executor;
  std::vector<RawJson> Volumes;
  std::vector<RawJson> VolumeClaimTemplates;
  std::optional<std::int64_t> Parallelism;
  std::optional<v1alpha1::ArtifactRepositoryRef> ArtifactRepositoryRef;
  std::optional<bool> Suspend;
  std::map<std::string, std::string> NodeSelector;
  RawJson Affinity;
  std::vector<RawJson> Tolerations;
  std::vector<RawJson> ImagePullSecrets;
  std::optional<bool> HostNetwork;
  std::optional<std::string> DNSPolicy;
  RawJson DNSConfig;
  std::string OnExit;
  // Serves as the fallback for the strategy's SecondsAfterCompletion. TTLStrategy can be unset
  // while this holds a value, so ask GetTTLStrategy for the rules in force.
  std::optional<std::int32_t> TTLSecondsAfterFinished;
  std::optional<v1alpha1::TTLStrategy> TTLStrategy;
  std::optional<std::int64_t> ActiveDeadlineSeconds;
  std::optional<std::int32_t> Priority;
  std::string SchedulerName;
  std::optional<v1alpha1::PodGC> PodGC;
  std::string PodPriorityClassName;
  std::optional<std::int32_t> PodPriority;
  std::vector<RawJson> HostAliases;
  RawJson SecurityContext;
  std::string PodSpecPatch;
  RawJson PodDisruptionBudget;
  std::optional<v1alpha1::Metrics> Metrics;
  // A plain string, so the compiler does not catch a misspelt value: "stop" is not "Stop", and
  // ShouldExecute then lets every node run.
  ShutdownStrategy Shutdown;
  std::optional<v1alpha1::WorkflowTemplateRef> WorkflowTemplateRef;
  std::optional<v1alpha1::Synchronization> Synchronization;

  bool HasPodSpecPatch() const { return !PodSpecPatch.empty(); }
  // May fill the strategy's SecondsAfterCompletion in place.
  std::optional<v1alpha1::TTLStrategy> GetTTLStrategy();
  static const kube::Fields<WorkflowSpec>& Fields();
};

}  // namespace workflow::v1alpha1

// Makes a stage appear in JSON as its bare list instead of a record with a Steps key. C++ requires
// a specialisation to be declared before a use that would instantiate the general template, so it
// stands in the header with the type, outside the workflow namespace because it belongs to base.
template <>
struct base::JsonCodec<workflow::v1alpha1::ParallelSteps> {
  static constexpr JsonShape kShape = JsonShape::kOther;
  static void Write(const workflow::v1alpha1::ParallelSteps& v, OrderedJson& out,
                    const JsonRules& rules) {
    // Passing the same rules on keeps the steps written the way the enclosing document is. An
    // unset list also goes through this codec, so no separate branch is needed for it.
    JsonCodec<std::optional<std::vector<workflow::v1alpha1::WorkflowStep>>>::Write(v.Steps, out,
                                                                                   rules);
  }
  static void Read(const JsonIn& in, workflow::v1alpha1::ParallelSteps& v, JsonReading& at);
  // A stage without steps still reports that it is not empty, so its place in a template's list of
  // stages does not depend on its contents.
  static bool Empty(const workflow::v1alpha1::ParallelSteps&) { return false; }
  static std::string Name(const JsonRules&) { return "v1alpha1.ParallelSteps"; }
};
