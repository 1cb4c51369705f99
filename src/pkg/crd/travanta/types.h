// The workload controller's BroadcastJob, a job that runs its pod on the
// nodes of the cluster, under "apps.travanta.example.com"/"v1alpha1", with
// its registration. The pod template stays JSON. Plain values; copying one
// copies it deeply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "kube/codec.h"
#include "kube/int_or_string.h"
#include "kube/meta.h"
#include "kube/scheme.h"

namespace pkg::crd::travanta {

using CompletionPolicyType = std::string;
using FailurePolicyType = std::string;
using JobConditionType = std::string;
using BroadcastJobPhase = std::string;

struct CompletionPolicy {
  CompletionPolicyType Type;
  std::optional<std::int64_t> ActiveDeadlineSeconds;
  std::optional<std::int32_t> TTLSecondsAfterFinished;
  static const kube::Fields<CompletionPolicy>& Fields();
};

struct FailurePolicy {
  FailurePolicyType Type;
  std::int32_t RestartLimit = 0;
  static const kube::Fields<FailurePolicy>& Fields();
};

struct BroadcastJobSpec {
  std::optional<kube::IntOrString> Parallelism;
  kube::RawJson Template;  // a pod template: metadata and pod spec
  travanta::CompletionPolicy CompletionPolicy;
  bool Paused = false;
  travanta::FailurePolicy FailurePolicy;
  static const kube::Fields<BroadcastJobSpec>& Fields();
};

struct JobCondition {
  JobConditionType Type;
  std::string Status;
  kube::Time LastProbeTime;
  kube::Time LastTransitionTime;
  std::string Reason;
  std::string Message;
  static const kube::Fields<JobCondition>& Fields();
};

struct BroadcastJobStatus {
  std::vector<JobCondition> Conditions;
  std::optional<kube::Time> StartTime;
  std::optional<kube::Time> CompletionTime;
  std::int32_t Active = 0;
  std::int32_t Succeeded = 0;
  std::int32_t Failed = 0;
  std::int32_t Desired = 0;
  BroadcastJobPhase Phase;
  static const kube::Fields<BroadcastJobStatus>& Fields();
};

struct BroadcastJob {
  kube::TypeMeta TypeMeta;
  kube::ObjectMeta ObjectMeta;
  BroadcastJobSpec Spec;
  BroadcastJobStatus Status;
  static const kube::Fields<BroadcastJob>& Fields();
};

struct BroadcastJobList {
  kube::TypeMeta TypeMeta;
  kube::ListMeta ListMeta;
  std::vector<BroadcastJob> Items;
  static const kube::Fields<BroadcastJobList>& Fields();
};

// "apps.travanta.example.com/v1alpha1".
const kube::GroupVersion& SchemeGroupVersion();
// One step: the two kinds, then the object model's kinds of the group version.
const kube::SchemeBuilder& SchemeBuilder();
base::Result<void> AddToScheme(kube::Scheme& scheme);

}  // namespace pkg::crd::travanta
