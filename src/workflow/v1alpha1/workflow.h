// The workflow resources: workflows, event bindings, workflow templates
// (namespaced and cluster-wide) and scheduled workflows, their lists, and the
// operations on them. Plain values: a copy holds everything its source held;
// safe to copy between threads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kube/codec.h"
#include "kube/meta.h"
#include "workflow/v1alpha1/status.h"

namespace workflow::v1alpha1 {

using kube::ListMeta;
using kube::ObjectMeta;
using kube::TypeMeta;

// What GetStoredTemplate and SetStoredTemplate need of a caller.
template <class T>
concept TemplateReferenceHolder = requires(const T& t) {
  { t.GetTemplateName() } -> std::convertible_to<std::string>;
  { t.GetTemplateRef() } -> std::convertible_to<std::optional<TemplateRef>>;
};

// The stored-template key of a caller: "cluster/name/template" or
// "namespaced/name/template" for a template reference, none for a local
// scope, else "scope/resource/template".
std::optional<std::string> resolveTemplateReference(const ResourceScope& callerScope,
                                                    const std::string& resourceName,
                                                    const std::string& templateName,
                                                    const std::optional<TemplateRef>& ref);

// Spec is what was asked for, Status what has been recorded since. The getters hand out copies, so
// changing a result leaves the workflow as it was, while SetStoredTemplate adds to
// Status.StoredTemplates. GetStoredTemplate and SetStoredTemplate build their key the same way, so
// a template stored for a caller is found again with the same scope, resource and caller.
struct Workflow {
  kube::TypeMeta TypeMeta;
  kube::ObjectMeta ObjectMeta;
  WorkflowSpec Spec;
  WorkflowStatus Status;

  std::optional<v1alpha1::Template> GetTemplateByName(const std::string& name) const;
  // Looks the node up under NodeID(nodeName), so it finds only nodes that were put in Status.Nodes
  // under that id.
  std::optional<NodeStatus> GetNodeByName(const std::string& nodeName) const;
  // The workflow's name for its own name, else "name-<32-bit FNV-1a of nodeName>".
  std::string NodeID(const std::string& name) const;
  // The scope "local" makes resolveTemplateReference give no key unless the caller has a template
  // reference.
  ResourceScope GetResourceScope() const { return "local"; }
  // A copy, unlike the GetWorkflowSpec of the two template types, which returns a reference.
  WorkflowSpec GetWorkflowSpec() const { return Spec; }
  std::string GetOffloadNodeStatusVersion() const { return Status.OffloadNodeStatusVersion; }
  template <TemplateReferenceHolder H>
  std::optional<v1alpha1::Template> GetStoredTemplate(const ResourceScope& scope,
                                                      const std::string& resourceName,
                                                      const H& caller) const {
    // With no key, as for a local caller without a reference, the result is none.
    return StoredTemplate(resolveTemplateReference(scope, resourceName, caller.GetTemplateName(),
                                                   caller.GetTemplateRef()));
  }
  // Stores a copy of tmpl under the caller's key unless one is there; the
  // error is always none.
  template <TemplateReferenceHolder H>
  base::Result<bool> SetStoredTemplate(const ResourceScope& scope, const std::string& resourceName,
                                       const H& caller, const v1alpha1::Template& tmpl) {
    // True only if this call added the template. False means either that there was no key or that
    // the key was already taken; the caller cannot tell which from the result.
    return StoreTemplate(resolveTemplateReference(scope, resourceName, caller.GetTemplateName(),
                                                  caller.GetTemplateRef()),
                         tmpl);
  }
  // The workflow's own strategy, else the stored template spec's, else the default.
  std::optional<TTLStrategy> GetTTLStrategy(const std::optional<TTLStrategy>& defaultTTLStrategy);
  static const kube::Fields<Workflow>& Fields();

 private:
  std::optional<v1alpha1::Template> StoredTemplate(const std::optional<std::string>& key) const;
  bool StoreTemplate(const std::optional<std::string>& key, const v1alpha1::Template& tmpl);
};

// Unfinished workflows first, newest first; then the most recently finished.
using Workflows = std::vector<Workflow>;
bool Less(const Workflow& i, const Workflow& j);
// Sorts in place; workflows that compare equal may end up in any order relative to each other.
void Sort(Workflows& workflows);
// Copies the matches in their original order and leaves the source as it was.
Workflows Filter(const Workflows& workflows, const std::function<bool(const Workflow&)>& predicate);

struct WorkflowList {
  kube::TypeMeta TypeMeta;
  kube::ListMeta ListMeta;
  Workflows Items;
  static const kube::Fields<WorkflowList>& Fields();
};

// Shared by WorkflowTemplate and ClusterWorkflowTemplate, so a change here reaches both. The
// member WorkflowSpec has the name of its type, which is why the type is written with v1alpha1::.
struct WorkflowTemplateSpec {
  v1alpha1::WorkflowSpec WorkflowSpec;
  std::optional<kube::ObjectMeta> WorkflowMetadata;
  static const kube::Fields<WorkflowTemplateSpec>& Fields();
};

struct WorkflowTemplate {
  kube::TypeMeta TypeMeta;
  kube::ObjectMeta ObjectMeta;
  WorkflowTemplateSpec Spec;

  std::optional<v1alpha1::Template> GetTemplateByName(const std::string& name) const;
  // Becomes the first part of the stored-template key, and must match the word
  // resolveTemplateReference uses for references without ClusterScope; otherwise one template
  // would get two keys.
  ResourceScope GetResourceScope() const { return "namespaced"; }
  std::optional<kube::ObjectMeta> GetWorkflowMetadata() const { return Spec.WorkflowMetadata; }
  // By reference: changes through it change the template.
  WorkflowSpec& GetWorkflowSpec() { return Spec.WorkflowSpec; }
  static const kube::Fields<WorkflowTemplate>& Fields();
};

// Has the same layout as WorkflowTemplate but its own scope, which keeps keys apart: template main
// of resource build is "cluster/build/main" here and "namespaced/build/main" there.
struct ClusterWorkflowTemplate {
  kube::TypeMeta TypeMeta;
  kube::ObjectMeta ObjectMeta;
  WorkflowTemplateSpec Spec;

  std::optional<v1alpha1::Template> GetTemplateByName(const std::string& name) const;
  ResourceScope GetResourceScope() const { return "cluster"; }
  std::optional<kube::ObjectMeta> GetWorkflowMetadata() const { return Spec.WorkflowMetadata; }
  // The reference points into this object, so it must not outlive it.
  WorkflowSpec& GetWorkflowSpec() { return Spec.WorkflowSpec; }
  static const kube::Fields<ClusterWorkflowTemplate>& Fields();
};

// Both template lists sort by name.
using WorkflowTemplates = std::vector<WorkflowTemplate>;
using ClusterWorkflowTemplates = std::vector<ClusterWorkflowTemplate>;
// Compares names alone, so templates of the same name in different namespaces count as equal.
bool Less(const WorkflowTemplate& i, const WorkflowTemplate& j);
bool Less(const ClusterWorkflowTemplate& i, const ClusterWorkflowTemplate& j);

struct WorkflowTemplateList {
  kube::TypeMeta TypeMeta;
  kube::ListMeta ListMeta;
  WorkflowTemplates Items;
  static const kube::Fields<WorkflowTemplateList>& Fields();
};

struct ClusterWorkflowTemplateList {
  kube::TypeMeta TypeMeta;
  kube::ListMeta ListMeta;
  ClusterWorkflowTemplates Items;
  static const kube::Fields<ClusterWorkflowTemplateList>& Fields();
};

struct CronWorkflowSpec {
  v1alpha1::WorkflowSpec WorkflowSpec;
  std::string Schedule;
  std::string ConcurrencyPolicy;
  bool Suspend = false;
  // This and the two limits below are optional so that unset stays apart from zero: a limit of 0
  // is a value, none means nothing was given.
  std::optional<std::int64_t> StartingDeadlineSeconds;
  std::optional<std::int32_t> SuccessfulJobsHistoryLimit;
  std::optional<std::int32_t> FailedJobsHistoryLimit;
  std::string Timezone;
  std::optional<kube::ObjectMeta> WorkflowMetadata;
  static const kube::Fields<CronWorkflowSpec>& Fields();
};

struct CronWorkflowStatus {
  // Kept as raw JSON, so the references are not decoded into fields here.
  std::vector<RawJson> Active;  // ObjectReference
  std::optional<Time> LastScheduledTime;
  v1alpha1::Conditions Conditions;
  static const kube::Fields<CronWorkflowStatus>& Fields();
};

struct CronWorkflow {
  kube::TypeMeta TypeMeta;
  kube::ObjectMeta ObjectMeta;
  CronWorkflowSpec Spec;
  CronWorkflowStatus Status;
  static const kube::Fields<CronWorkflow>& Fields();
};

struct CronWorkflowList {
  kube::TypeMeta TypeMeta;
  kube::ListMeta ListMeta;
  std::vector<CronWorkflow> Items;
  static const kube::Fields<CronWorkflowList>& Fields();
};

struct Event {
  std::string Selector;
  static const kube::Fields<Event>& Fields();
};

struct Submit {
  v1alpha1::WorkflowTemplateRef WorkflowTemplateRef;
  std::optional<v1alpha1::Arguments> Arguments;
  static const kube::Fields<Submit>& Fields();
};

// Event and Submit each name both a type and a member here. The v1alpha1:: prefix picks the type;
// without it the name would change its meaning within the class.
struct WorkflowEventBindingSpec {
  v1alpha1::Event Event;
  std::optional<v1alpha1::Submit> Submit;
  static const kube::Fields<WorkflowEventBindingSpec>& Fields();
};

struct WorkflowEventBinding {
  kube::TypeMeta TypeMeta;
  kube::ObjectMeta ObjectMeta;
  WorkflowEventBindingSpec Spec;
  static const kube::Fields<WorkflowEventBinding>& Fields();
};

struct WorkflowEventBindingList {
  kube::TypeMeta TypeMeta;
  kube::ListMeta ListMeta;
  std::vector<WorkflowEventBinding> Items;
  static const kube::Fields<WorkflowEventBindingList>& Fields();
};

struct Link {
  std::string Name;
  std::string Scope;
  std::string URL;
  static const kube::Fields<Link>& Fields();
};

struct SubmitOpts {
  std::string Name;
  std::string GenerateName;
  std::string Entrypoint;
  std::vector<std::string> Parameters;
  std::string ParameterFile;
  std::string ServiceAccount;
  bool DryRun = false;
  bool ServerDryRun = false;
  // One string, not a map or a list, so any splitting into single labels is left to the code that
  // uses it.
  std::string Labels;
  std::optional<kube::OwnerReference> OwnerReference;
  static const kube::Fields<SubmitOpts>& Fields();
};

// The first member has the struct's own name. C++ allows that only while the struct declares no
// constructor, so it must stay without one.
struct Version {
  std::string Version;
  std::string BuildDate;
  std::string GitCommit;
  std::string GitTag;
  std::string GitTreeState;
  std::string GoVersion;
  std::string Compiler;
  std::string Platform;
  static const kube::Fields<v1alpha1::Version>& Fields();
};

// The list without the first element equal to `element`.
std::vector<std::string> RemoveString(const std::vector<std::string>& slice,
                                      const std::string& element);
// Exact comparison, case included; false for an empty list.
bool ContainsString(const std::vector<std::string>& slice, const std::string& element);

}  // namespace workflow::v1alpha1
