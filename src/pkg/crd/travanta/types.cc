/*
 * Describes the broadcast job types as JSON field tables and registers the job and its list with a
 * scheme. The struct tables are function-local statics: the first call builds one, and later calls
 * return a reference to the same table. Nested values such as the spec and status have tables of
 * their own. Registration runs from AddToScheme through the builder to addKnownTypes.
 */
#include "pkg/crd/travanta/types.h"

#include "kube/groups.h"

namespace pkg::crd::travanta {
namespace {

using kube::kInline;
using kube::kOpt;
using kube::Member;

// A pod template with nothing set, as the cluster's records write it.
constexpr char kZeroPodTemplate[] =
    R"({"metadata":{"creationTimestamp":null},"spec":{"containers":null}})";

// Both kinds and the group version's own kinds go under the same SchemeGroupVersion(), which the
// header declares, so it can be used here ahead of its definition.
base::Result<void> addKnownTypes(kube::Scheme& scheme) {
  scheme.AddKnownType<BroadcastJob>(SchemeGroupVersion(), "BroadcastJob");
  scheme.AddKnownType<BroadcastJobList>(SchemeGroupVersion(), "BroadcastJobList");
  scheme.AddToGroupVersion(SchemeGroupVersion());
  return {};
}

}  // namespace

// Both limits are optional integers, so an unset deadline stays distinct from a deadline of 0.
const kube::Fields<CompletionPolicy>& CompletionPolicy::Fields() {
  using R = CompletionPolicy;
  static const kube::Fields<R> table(
      "CompletionPolicy", {Member("type", &R::Type, kOpt),
                           Member("activeDeadlineSeconds", &R::ActiveDeadlineSeconds, kOpt),
                           Member("ttlSecondsAfterFinished", &R::TTLSecondsAfterFinished, kOpt)});
  return table;
}

// RestartLimit is a plain integer, so here, unlike in CompletionPolicy, an unset limit and a limit
// of 0 are the same value.
const kube::Fields<FailurePolicy>& FailurePolicy::Fields() {
  using R = FailurePolicy;
  static const kube::Fields<R> table(
      "FailurePolicy",
      {Member("type", &R::Type, kOpt), Member("restartLimit", &R::RestartLimit, kOpt)});
  return table;
}

const kube::Fields<BroadcastJobSpec>& BroadcastJobSpec::Fields() {
  using R = BroadcastJobSpec;
  // The template goes through RawMember because the field holds JSON rather than a typed struct;
  // kZeroPodTemplate supplies the form of an empty one.
  static const kube::Fields<R> table(
      "BroadcastJobSpec",
      {Member("parallelism", &R::Parallelism, kOpt),
       kube::RawMember("template", &R::Template, kZeroPodTemplate),
       Member("completionPolicy", &R::CompletionPolicy), Member("paused", &R::Paused, kOpt),
       Member("failurePolicy", &R::FailurePolicy)});
  return table;
}

const kube::Fields<JobCondition>& JobCondition::Fields() {
  using R = JobCondition;
  static const kube::Fields<R> table(
      "JobCondition", {Member("type", &R::Type), Member("status", &R::Status),
                       Member("lastProbeTime", &R::LastProbeTime),
                       Member("lastTransitionTime", &R::LastTransitionTime),
                       Member("reason", &R::Reason, kOpt), Member("message", &R::Message, kOpt)});
  return table;
}

const kube::Fields<BroadcastJobStatus>& BroadcastJobStatus::Fields() {
  using R = BroadcastJobStatus;
  // The four counters carry no kOpt, so a count of 0 still appears in the record; the start and
  // completion times are optional and marked kOpt.
  static const kube::Fields<R> table(
      "BroadcastJobStatus",
      {Member("conditions", &R::Conditions, kOpt), Member("startTime", &R::StartTime, kOpt),
       Member("completionTime", &R::CompletionTime, kOpt), Member("active", &R::Active),
       Member("succeeded", &R::Succeeded), Member("failed", &R::Failed),
       Member("desired", &R::Desired), Member("phase", &R::Phase)});
  return table;
}

const kube::Fields<BroadcastJob>& BroadcastJob::Fields() {
  using R = BroadcastJob;
  // The empty name together with kInline puts the TypeMeta members directly into the job object
  // instead of under a key.
  static const kube::Fields<R> table(
      "BroadcastJob", {Member("", &R::TypeMeta, kInline), Member("metadata", &R::ObjectMeta),
                       Member("spec", &R::Spec), Member("status", &R::Status)});
  return table;
}

const kube::Fields<BroadcastJobList>& BroadcastJobList::Fields() {
  return kube::ListFields<BroadcastJobList>("BroadcastJobList");
}

const kube::GroupVersion& SchemeGroupVersion() {
  static const kube::GroupVersion gv{kube::kTravantaGroup, "v1alpha1"};
  return gv;
}

const kube::SchemeBuilder& SchemeBuilder() {
  static const kube::SchemeBuilder builder = {addKnownTypes};
  return builder;
}

base::Result<void> AddToScheme(kube::Scheme& scheme) {
  return kube::AddToScheme(SchemeBuilder(), scheme);
}

}  // namespace pkg::crd::travanta
