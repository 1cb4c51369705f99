/*
 * Ties the JSON keys of the workflow types to their C++ members, with one table for each record
 * type. A Fields() call builds its table on first use as a function-local static and returns the
 * same table by reference afterwards; C++ runs that initialisation once even when threads race for
 * it. Entries pair a key with a member pointer, and many add a flag. Single members held as raw
 * JSON go through RawRef or InlineContainer instead of Member. A nested record such as Backoff or
 * Gauge is described by its own table, while ParallelSteps has none because its JSON form is a
 * bare list.
 */
#include "workflow/v1alpha1/templates.h"

#include "workflow/v1alpha1/raw_fields.h"

namespace workflow::v1alpha1 {
namespace {

using kube::kInline;
using kube::kOpt;
using kube::Member;
using kube::RawMember;

// The zero form of a container that is not a reference.
constexpr char kZeroContainer[] = R"({"name":"","resources":{}})";

// A container whose keys stand at the record's level: it takes every member
// that the record's own keys leave.
template <class R>
base::JsonField InlineContainer(RawJson R::*member) {
  // The key is empty because the container has no key of its own. For a ScriptTemplate given as
  // {"name":"main","image":"a","source":"s"}, source goes to its own member while name and image
  // end up in the raw container.
  return RawMember("", member, kZeroContainer, kInline | base::kRest);
}

// A list that is left out when empty, though present and empty stays apart from absent.
template <class R, class T>
base::JsonField OptionalList(std::string key, std::optional<std::vector<T>> R::*member) {
  // The optional and the list inside it can each be empty, which is why this case has its own
  // helper. Template::GetType depends on the difference: a Steps member that is set but holds no
  // stages still yields "Steps", while an unset one lets the later kinds be tested.
  return Member(std::move(key), member, base::kOmitEmptyValue);
}

}  // namespace

// Entries find members by pointer, so the order of the table and the order of the struct are
// independent. ToTemplateRef does depend on the struct's order, because it fills a TemplateRef by
// position.
const kube::Fields<TemplateRef>& TemplateRef::Fields() {
  using R = TemplateRef;
  // The entries hold pointers to members, not to an object, so one table serves every TemplateRef
  // value and nothing in it needs to be updated per instance.
  static const kube::Fields<R> table("TemplateRef",
                                     {
                                         Member("name", &R::Name, kOpt),
                                         Member("template", &R::Template, kOpt),
                                         Member("runtimeResolution", &R::RuntimeResolution, kOpt),
                                         Member("clusterScope", &R::ClusterScope, kOpt),
                                     });
  return table;
}

// There is no template key here, unlike in TemplateRef: the template's name arrives later as the
// entrypoint argument of ToTemplateRef, which also sets RuntimeResolution to false.
const kube::Fields<WorkflowTemplateRef>& WorkflowTemplateRef::Fields() {
  using R = WorkflowTemplateRef;
  static const kube::Fields<R> table("WorkflowTemplateRef",
                                     {
                                         Member("name", &R::Name, kOpt),
                                         Member("clusterScope", &R::ClusterScope, kOpt),
                                     });
  return table;
}

// The count and both bounds map to optional IntOrString members, so an unset bound stays distinct
// from 0. The format is a plain string, where unset and "" are the same value in memory.
const kube::Fields<Sequence>& Sequence::Fields() {
  using R = Sequence;
  static const kube::Fields<R> table("Sequence", {
                                                     Member("count", &R::Count, kOpt),
                                                     Member("start", &R::Start, kOpt),
                                                     Member("end", &R::End, kOpt),
                                                     Member("format", &R::Format, kOpt),
                                                 });
  return table;
}

// Both members start as false, so reading {"failed":true} into a fresh value tolerates "Failed"
// but not "Error" when ContinuesOn is asked.
const kube::Fields<ContinueOn>& ContinueOn::Fields() {
  using R = ContinueOn;
  static const kube::Fields<R> table("ContinueOn", {
                                                       Member("error", &R::Error, kOpt),
                                                       Member("failed", &R::Failed, kOpt),
                                                   });
  return table;
}

// ShouldExpand looks at withItems, withParam and withSequence. A further way to fan out would need
// an entry here and a test there, and the same pair of changes for DAGTask.
const kube::Fields<WorkflowStep>& WorkflowStep::Fields() {
  using R = WorkflowStep;
  static const kube::Fields<R> table("WorkflowStep",
                                     {
                                         Member("name", &R::Name, kOpt),
                                         Member("template", &R::Template, kOpt),
                                         Member("arguments", &R::Arguments, kOpt),
                                         Member("templateRef", &R::TemplateRef, kOpt),
                                         Member("withItems", &R::WithItems, kOpt),
                                         Member("withParam", &R::WithParam, kOpt),
                                         Member("withSequence", &R::WithSequence, kOpt),
                                         Member("when", &R::When, kOpt),
                                         Member("continueOn", &R::ContinueOn, kOpt),
                                         Member("onExit", &R::OnExit, kOpt),
                                     });
  return table;
}

// The name and template entries carry no kOpt here, while the same two keys in WorkflowStep do, so
// the two tables are not interchangeable. The dependencies list and the depends text are separate
// keys that fill separate members; nothing here merges them.
const kube::Fields<DAGTask>& DAGTask::Fields() {
  using R = DAGTask;
  static const kube::Fields<R> table("DAGTask", {
                                                    Member("name", &R::Name),
                                                    Member("template", &R::Template),
                                                    Member("arguments", &R::Arguments, kOpt),
                                                    Member("templateRef", &R::TemplateRef, kOpt),
                                                    Member("dependencies", &R::Dependencies, kOpt),
                                                    Member("withItems", &R::WithItems, kOpt),
                                                    Member("withParam", &R::WithParam, kOpt),
                                                    Member("withSequence", &R::WithSequence, kOpt),
                                                    Member("when", &R::When, kOpt),
                                                    Member("continueOn", &R::ContinueOn, kOpt),
                                                    Member("onExit", &R::OnExit, kOpt),
                                                    Member("depends", &R::Depends, kOpt),
                                                });
  return table;
}

// Only tasks is without kOpt. The failFast key maps to an optional bool and so has three states,
// unset, true and false; code that reads it must decide what unset means.
const kube::Fields<DAGTemplate>& DAGTemplate::Fields() {
  using R = DAGTemplate;
  static const kube::Fields<R> table("DAGTemplate", {
                                                        Member("target", &R::Target, kOpt),
                                                        Member("tasks", &R::Tasks),
                                                        Member("failFast", &R::FailFast, kOpt),
                                                    });
  return table;
}

// The container and source share one JSON object. Each named entry added here takes its key away
// from the container, so naming a key that containers already use would change what the raw
// container holds.
const kube::Fields<ScriptTemplate>& ScriptTemplate::Fields() {
  using R = ScriptTemplate;
  static const kube::Fields<R> table("ScriptTemplate", {
                                                           InlineContainer<R>(&R::Container),
                                                           Member("source", &R::Source),
                                                       });
  return table;
}

// This has the same layout as ScriptTemplate: mirrorVolumeMounts goes to its own member and the
// remaining keys stay in the raw container. Code must therefore read that setting from the member
// and not look for it inside Container.
const kube::Fields<UserContainer>& UserContainer::Fields() {
  using R = UserContainer;
  static const kube::Fields<R> table("UserContainer",
                                     {
                                         InlineContainer<R>(&R::Container),
                                         Member("mirrorVolumeMounts", &R::MirrorVolumeMounts, kOpt),
                                     });
  return table;
}

// Only action is without kOpt. The manifest is mapped as text, not as nested JSON, so this table
// does not look at the object described inside it.
const kube::Fields<ResourceTemplate>& ResourceTemplate::Fields() {
  using R = ResourceTemplate;
  static const kube::Fields<R> table("ResourceTemplate",
                                     {
                                         Member("action", &R::Action),
                                         Member("mergeStrategy", &R::MergeStrategy, kOpt),
                                         Member("manifest", &R::Manifest, kOpt),
                                         Member("setOwnerReference", &R::SetOwnerReference, kOpt),
                                         Member("successCondition", &R::SuccessCondition, kOpt),
                                         Member("failureCondition", &R::FailureCondition, kOpt),
                                         Member("flags", &R::Flags, kOpt),
                                     });
  return table;
}

// The duration is plain text, so no unit or number is implied at this level. A SuspendTemplate
// that is set but has an empty Duration still makes GetType return "Suspend", provided no earlier
// kind is set.
const kube::Fields<SuspendTemplate>& SuspendTemplate::Fields() {
  static const kube::Fields<SuspendTemplate> table(
      "SuspendTemplate", {Member("duration", &SuspendTemplate::Duration, kOpt)});
  return table;
}

// Template and WorkflowSpec each hold an optional ExecutorConfig beside a serviceAccountName of
// their own. The same key therefore occurs at two depths and fills different members.
const kube::Fields<ExecutorConfig>& ExecutorConfig::Fields() {
  static const kube::Fields<ExecutorConfig> table(
      "ExecutorConfig", {Member("serviceAccountName", &ExecutorConfig::ServiceAccountName, kOpt)});
  return table;
}

// Both members are std::map, so a key is held once and iteration runs in ascending key order,
// whatever order the entries had in the input.
const kube::Fields<Metadata>& Metadata::Fields() {
  using R = Metadata;
  static const kube::Fields<R> table("Metadata", {
                                                     Member("annotations", &R::Annotations, kOpt),
                                                     Member("labels", &R::Labels, kOpt),
                                                 });
  return table;
}

// The factor is an optional IntOrString, so it can hold the number 2 or the text "2", and unset is
// distinct from 0. The two durations are plain strings.
const kube::Fields<Backoff>& Backoff::Fields() {
  using R = Backoff;
  static const kube::Fields<R> table("Backoff", {
                                                    Member("duration", &R::Duration, kOpt),
                                                    Member("factor", &R::Factor, kOpt),
                                                    Member("maxDuration", &R::MaxDuration, kOpt),
                                                });
  return table;
}

// An unset limit stays distinct from a limit of 0, so test the optional before using its value.
// The same goes for backoff, whose keys are listed in the table of Backoff.
const kube::Fields<RetryStrategy>& RetryStrategy::Fields() {
  using R = RetryStrategy;
  static const kube::Fields<R> table("RetryStrategy",
                                     {
                                         Member("limit", &R::Limit, kOpt),
                                         Member("retryPolicy", &R::RetryPolicy, kOpt),
                                         Member("backoff", &R::Backoff, kOpt),
                                     });
  return table;
}

// All three are optionals, so 0 seconds is a real value and not a missing one.
// WorkflowSpec::GetTTLStrategy fills secondsAfterCompletion only when it is unset, which means an
// explicit 0 survives even if ttlSecondsAfterFinished is 60.
const kube::Fields<TTLStrategy>& TTLStrategy::Fields() {
  using R = TTLStrategy;
  static const kube::Fields<R> table(
      "TTLStrategy", {
                         Member("secondsAfterCompletion", &R::SecondsAfterCompletion, kOpt),
                         Member("secondsAfterSuccess", &R::SecondsAfterSuccess, kOpt),
                         Member("secondsAfterFailure", &R::SecondsAfterFailure, kOpt),
                     });
  return table;
}

// The strategy is an ordinary string member, and its entry lists no permitted names, so code that
// acts on it must cope with a value it does not know.
const kube::Fields<PodGC>& PodGC::Fields() {
  static const kube::Fields<PodGC> table("PodGC", {Member("strategy", &PodGC::Strategy, kOpt)});
  return table;
}

// The selector is kept as raw JSON. This entry passes kube::kPlain, where the other RawRef entries
// in these tables take the default flags, so using it as a pattern for another reference would
// carry that difference along.
const kube::Fields<Cache>& Cache::Fields() {
  static const kube::Fields<Cache> table("Cache",
                                         {RawRef("configMap", &Cache::ConfigMap, kube::kPlain)});
  return table;
}

// Neither entry carries kOpt, although the cache is an optional in the struct. An unset cache is
// therefore a state that code using Memoize has to test for.
const kube::Fields<Memoize>& Memoize::Fields() {
  using R = Memoize;
  static const kube::Fields<R> table("Memoize", {
                                                    Member("key", &R::Key),
                                                    Member("cache", &R::Cache),
                                                });
  return table;
}

// The selector stays raw JSON with no typed members for its parts, so code that needs one of them
// has to look inside ConfigMapKeyRef.
const kube::Fields<SemaphoreRef>& SemaphoreRef::Fields() {
  static const kube::Fields<SemaphoreRef> table(
      "SemaphoreRef", {RawRef("configMapKeyRef", &SemaphoreRef::ConfigMapKeyRef)});
  return table;
}

// A mutex can be present with an empty name. Synchronization::GetType tests only for presence, so
// it still answers "Mutex" when no semaphore is set.
const kube::Fields<Mutex>& Mutex::Fields() {
  static const kube::Fields<Mutex> table("Mutex", {Member("name", &Mutex::Name, kOpt)});
  return table;
}

// The two keys do not exclude each other here. If both are given, both members are set and GetType
// answers "Semaphore", because it tests that one first.
const kube::Fields<Synchronization>& Synchronization::Fields() {
  using R = Synchronization;
  static const kube::Fields<R> table("Synchronization",
                                     {
                                         Member("semaphore", &R::Semaphore, kOpt),
                                         Member("mutex", &R::Mutex, kOpt),
                                     });
  return table;
}

// Labels are records in a list and not the members of a JSON object, so the list type itself does
// not stop one key from occurring twice within a Prometheus entry.
const kube::Fields<MetricLabel>& MetricLabel::Fields() {
  using R = MetricLabel;
  static const kube::Fields<R> table("MetricLabel", {
                                                        Member("key", &R::Key),
                                                        Member("value", &R::Value),
                                                    });
  return table;
}

// The realtime entry is an optional bool without kOpt, while the other optional bools in these
// tables, such as failFast and daemon, carry it. Keep that difference in mind before making the
// entries uniform.
const kube::Fields<Gauge>& Gauge::Fields() {
  using R = Gauge;
  static const kube::Fields<R> table("Gauge", {
                                                  Member("value", &R::Value),
                                                  Member("realtime", &R::Realtime),
                                              });
  return table;
}

// The buckets are held as Amount values in list order and not as doubles. Code that needs numbers
// gets them from GetBuckets.
const kube::Fields<Histogram>& Histogram::Fields() {
  using R = Histogram;
  static const kube::Fields<R> table("Histogram", {
                                                      Member("value", &R::Value),
                                                      Member("buckets", &R::Buckets),
                                                  });
  return table;
}

// The value is text, as it is in Gauge and Histogram, so turning it into a number is left to the
// code that uses the field.
const kube::Fields<Counter>& Counter::Fields() {
  static const kube::Fields<Counter> table("Counter", {Member("value", &Counter::Value)});
  return table;
}

// The gauge, histogram and counter entries are independent optionals, and this table does not
// require exactly one of them. Of the seven keys only name and help are without kOpt.
const kube::Fields<Prometheus>& Prometheus::Fields() {
  using R = Prometheus;
  static const kube::Fields<R> table("Prometheus", {
                                                       Member("name", &R::Name),
                                                       Member("labels", &R::Labels, kOpt),
                                                       Member("help", &R::Help),
                                                       Member("when", &R::When, kOpt),
                                                       Member("gauge", &R::Gauge, kOpt),
                                                       Member("histogram", &R::Histogram, kOpt),
                                                       Member("counter", &R::Counter, kOpt),
                                                   });
  return table;
}

// The list elements are optionals, so an entry can exist without a value. A loop over the list
// must test each element before it reads the name or kind.
const kube::Fields<Metrics>& Metrics::Fields() {
  static const kube::Fields<Metrics> table("Metrics", {Member("prometheus", &Metrics::Prometheus)});
  return table;
}

// The type is written as v1alpha1::Template because the struct also has a string member called
// Template, which hides the type's short name inside the struct's scope.
const kube::Fields<v1alpha1::Template>& v1alpha1::Template::Fields() {
  using R = v1alpha1::Template;
  // Nothing here makes the kinds container, steps, dag, script, resource and suspend exclude each
  // other. If several are set, GetType decides by its own order of tests and not by the order of
  // this table: steps is listed before container, yet a template with both is a "Container". A new
  // kind needs an entry here, a test in GetType and, if it runs as a pod, a case in IsPodType.
  static const kube::Fields<R> table(
      "Template",
      {
          Member("name", &R::Name),
          Member("template", &R::Template, kOpt),
          Member("arguments", &R::Arguments, kOpt),
          Member("templateRef", &R::TemplateRef, kOpt),
          Member("inputs", &R::Inputs, kOpt),
          Member("outputs", &R::Outputs, kOpt),
          Member("nodeSelector", &R::NodeSelector, kOpt),
          RawRef("affinity", &R::Affinity),
          Member("metadata", &R::Metadata, kOpt),
          Member("daemon", &R::Daemon, kOpt),
          OptionalList("steps", &R::Steps),
          RawRef("container", &R::Container),
          Member("script", &R::Script, kOpt),
          Member("resource", &R::Resource, kOpt),
          Member("dag", &R::DAG, kOpt),
          Member("suspend", &R::Suspend, kOpt),
          Member("volumes", &R::Volumes, kOpt),
          Member("initContainers", &R::InitContainers, kOpt),
          Member("sidecars", &R::Sidecars, kOpt),
          Member("archiveLocation", &R::ArchiveLocation, kOpt),
          Member("activeDeadlineSeconds", &R::ActiveDeadlineSeconds, kOpt),
          Member("retryStrategy", &R::RetryStrategy, kOpt),
          Member("parallelism", &R::Parallelism, kOpt),
          Member("tolerations", &R::Tolerations, kOpt),
          Member("schedulerName", &R::SchedulerName, kOpt),
          Member("priorityClassName", &R::PriorityClassName, kOpt),
          Member("priority", &R::Priority, kOpt),
          Member("serviceAccountName", &R::ServiceAccountName, kOpt),
          Member("automountServiceAccountToken", &R::AutomountServiceAccountToken, kOpt),
          Member("executor", &R::Executor, kOpt),
          Member("hostAliases", &R::HostAliases, kOpt),
          RawRef("securityContext", &R::SecurityContext),
          Member("podSpecPatch", &R::PodSpecPatch, kOpt),
          Member("resubmitPendingPods", &R::ResubmitPendingPods, kOpt),
          Member("metrics", &R::Metrics, kOpt),
          Member("synchronization", &R::Synchronization, kOpt),
          Member("memoize", &R::Memoize, kOpt),
          Member("timeout", &R::Timeout, kOpt),
      });
  return table;
}

// The ttlSecondsAfterFinished and ttlStrategy keys fill separate members and are not reconciled by
// this table; GetTTLStrategy combines them when asked. Code that reads only one of the members can
// miss a limit given through the other.
const kube::Fields<WorkflowSpec>& WorkflowSpec::Fields() {
  using R = WorkflowSpec;
  // Some keys also occur in Template with another type: suspend is a bool here but a record there,
  // and activeDeadlineSeconds is an integer here but an IntOrString there. The dnsPolicy key maps
  // to an optional string, so "" differs from unset, a distinction that plain strings such as
  // schedulerName cannot make.
  static const kube::Fields<R> table(
      "WorkflowSpec",
      {
          Member("templates", &R::Templates, kOpt),
          Member("entrypoint", &R::Entrypoint, kOpt),
          Member("arguments", &R::Arguments, kOpt),
          Member("serviceAccountName", &R::ServiceAccountName, kOpt),
          Member("automountServiceAccountToken", &R::AutomountServiceAccountToken, kOpt),
          Member("executor", &R::Executor, kOpt),
          Member("volumes", &R::Volumes, kOpt),
          Member("volumeClaimTemplates", &R::VolumeClaimTemplates, kOpt),
          Member("parallelism", &R::Parallelism, kOpt),
          Member("artifactRepositoryRef", &R::ArtifactRepositoryRef, kOpt),
          Member("suspend", &R::Suspend, kOpt),
          Member("nodeSelector", &R::NodeSelector, kOpt),
          RawRef("affinity", &R::Affinity),
          Member("tolerations", &R::Tolerations, kOpt),
          Member("imagePullSecrets", &R::ImagePullSecrets, kOpt),
          Member("hostNetwork", &R::HostNetwork, kOpt),
          Member("dnsPolicy", &R::DNSPolicy, kOpt),
          RawRef("dnsConfig", &R::DNSConfig),
          Member("onExit", &R::OnExit, kOpt),
          Member("ttlSecondsAfterFinished", &R::TTLSecondsAfterFinished, kOpt),
          Member("ttlStrategy", &R::TTLStrategy, kOpt),
          Member("activeDeadlineSeconds", &R::ActiveDeadlineSeconds, kOpt),
          Member("priority", &R::Priority, kOpt),
          Member("schedulerName", &R::SchedulerName, kOpt),
          Member("podGC", &R::PodGC, kOpt),
          Member("podPriorityClassName", &R::PodPriorityClassName, kOpt),
          Member("podPriority", &R::PodPriority, kOpt),
          Member("hostAliases", &R::HostAliases, kOpt),
          RawRef("securityContext", &R::SecurityContext),
          Member("podSpecPatch", &R::PodSpecPatch, kOpt),
          RawRef("podDisruptionBudget", &R::PodDisruptionBudget),
          Member("metrics", &R::Metrics, kOpt),
          Member("shutdown", &R::Shutdown, kOpt),
          Member("workflowTemplateRef", &R::WorkflowTemplateRef, kOpt),
          Member("synchronization", &R::Synchronization, kOpt),
      });
  return table;
}

}  // namespace workflow::v1alpha1
