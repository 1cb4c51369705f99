/*
 * Ties the wire names of the workflow resources, and of the small records beside them, to the C++
 * fields that hold the values. The tables built here are function-local statics: the first call
 * builds one and later calls return a reference to the same object. List types go through
 * kube::ListFields, kinds with just type data, metadata and a spec go through TemplateKind, and
 * the rest spell out their members. A field added to a struct must also get a Member in its table,
 * or the table does not know it.
 */
#include "workflow/v1alpha1/workflow.h"

namespace workflow::v1alpha1 {
namespace {

using kube::kInline;
using kube::kOpt;
using kube::Member;

// Serves kinds whose top level is exactly TypeMeta, ObjectMeta and Spec. R needs members of those
// names, and a kind that also has a Status must write its own table, since the status would be
// left out of this one.
template <class R>
const kube::Fields<R>& TemplateKind(const char* name) {
  // The static belongs to one instantiation, so WorkflowTemplate and ClusterWorkflowTemplate get
  // separate tables. The name is read only when the table for R is first built; a later call for
  // the same R with another name would still get the first one.
  static const kube::Fields<R> table(name, {
                                               Member("", &R::TypeMeta, kInline),
                                               Member("metadata", &R::ObjectMeta),
                                               Member("spec", &R::Spec),
                                           });
  return table;
}

}  // namespace

const kube::Fields<Workflow>& Workflow::Fields() {
  using R = Workflow;
  // The empty name goes with kInline: TypeMeta gets no key of its own, and its members sit at the
  // top level beside metadata, spec and status.
  static const kube::Fields<R> table("Workflow", {
                                                     Member("", &R::TypeMeta, kInline),
                                                     Member("metadata", &R::ObjectMeta),
                                                     Member("spec", &R::Spec),
                                                     Member("status", &R::Status, kOpt),
                                                 });
  return table;
}

// The list structs all hold TypeMeta, ListMeta and Items, so one helper can describe them and just
// the type and name differ.
const kube::Fields<WorkflowList>& WorkflowList::Fields() {
  return kube::ListFields<WorkflowList>("WorkflowList");
}

const kube::Fields<WorkflowTemplateSpec>& WorkflowTemplateSpec::Fields() {
  using R = WorkflowTemplateSpec;
  // WorkflowSpec is inlined, so its members share one level with workflowMetadata, and a member of
  // WorkflowSpec with that same key would clash. CronWorkflowSpec instead nests the workflow spec
  // under its own key.
  static const kube::Fields<R> table("WorkflowTemplateSpec",
                                     {
                                         Member("", &R::WorkflowSpec, kInline),
                                         Member("workflowMetadata", &R::WorkflowMetadata, kOpt),
                                     });
  return table;
}

const kube::Fields<WorkflowTemplate>& WorkflowTemplate::Fields() {
  return TemplateKind<WorkflowTemplate>("WorkflowTemplate");
}

// Same layout as WorkflowTemplate, so a change to TemplateKind alters both kinds, and
// WorkflowEventBinding too.
const kube::Fields<ClusterWorkflowTemplate>& ClusterWorkflowTemplate::Fields() {
  return TemplateKind<ClusterWorkflowTemplate>("ClusterWorkflowTemplate");
}

const kube::Fields<WorkflowTemplateList>& WorkflowTemplateList::Fields() {
  return kube::ListFields<WorkflowTemplateList>("WorkflowTemplateList");
}

const kube::Fields<ClusterWorkflowTemplateList>& ClusterWorkflowTemplateList::Fields() {
  return kube::ListFields<ClusterWorkflowTemplateList>("ClusterWorkflowTemplateList");
}

const kube::Fields<CronWorkflowSpec>& CronWorkflowSpec::Fields() {
  using R = CronWorkflowSpec;
  // Only workflowSpec and schedule lack kOpt; the other seven members are marked optional.
  static const kube::Fields<R> table(
      "CronWorkflowSpec",
      {
          Member("workflowSpec", &R::WorkflowSpec),
          Member("schedule", &R::Schedule),
          Member("concurrencyPolicy", &R::ConcurrencyPolicy, kOpt),
          Member("suspend", &R::Suspend, kOpt),
          Member("startingDeadlineSeconds", &R::StartingDeadlineSeconds, kOpt),
          Member("successfulJobsHistoryLimit", &R::SuccessfulJobsHistoryLimit, kOpt),
          Member("failedJobsHistoryLimit", &R::FailedJobsHistoryLimit, kOpt),
          Member("timezone", &R::Timezone, kOpt),
          Member("workflowMetadata", &R::WorkflowMetadata, kOpt),
      });
  return table;
}

const kube::Fields<CronWorkflowStatus>& CronWorkflowStatus::Fields() {
  using R = CronWorkflowStatus;
  // All three are optional, so a status with nothing recorded yet needs none of these keys.
  static const kube::Fields<R> table("CronWorkflowStatus",
                                     {
                                         Member("active", &R::Active, kOpt),
                                         Member("lastScheduledTime", &R::LastScheduledTime, kOpt),
                                         Member("conditions", &R::Conditions, kOpt),
                                     });
  return table;
}

const kube::Fields<CronWorkflow>& CronWorkflow::Fields() {
  using R = CronWorkflow;
  // Written out rather than taken from TemplateKind because of the status member.
  static const kube::Fields<R> table("CronWorkflow", {
                                                         Member("", &R::TypeMeta, kInline),
                                                         Member("metadata", &R::ObjectMeta),
                                                         Member("spec", &R::Spec),
                                                         Member("status", &R::Status, kOpt),
                                                     });
  return table;
}

const kube::Fields<CronWorkflowList>& CronWorkflowList::Fields() {
  return kube::ListFields<CronWorkflowList>("CronWorkflowList");
}

const kube::Fields<Event>& Event::Fields() {
  static const kube::Fields<Event> table("Event", {Member("selector", &Event::Selector)});
  return table;
}

const kube::Fields<Submit>& Submit::Fields() {
  using R = Submit;
  static const kube::Fields<R> table("Submit",
                                     {
                                         Member("workflowTemplateRef", &R::WorkflowTemplateRef),
                                         Member("arguments", &R::Arguments, kOpt),
                                     });
  return table;
}

const kube::Fields<WorkflowEventBindingSpec>& WorkflowEventBindingSpec::Fields() {
  using R = WorkflowEventBindingSpec;
  // A binding may come without submit, but event is not marked optional.
  static const kube::Fields<R> table("WorkflowEventBindingSpec",
                                     {
                                         Member("event", &R::Event),
                                         Member("submit", &R::Submit, kOpt),
                                     });
  return table;
}

const kube::Fields<WorkflowEventBinding>& WorkflowEventBinding::Fields() {
  return TemplateKind<WorkflowEventBinding>("WorkflowEventBinding");
}

const kube::Fields<WorkflowEventBindingList>& WorkflowEventBindingList::Fields() {
  return kube::ListFields<WorkflowEventBindingList>("WorkflowEventBindingList");
}

const kube::Fields<Link>& Link::Fields() {
  using R = Link;
  // None of the three is optional. The key is lower-case url although the field is URL; the
  // string, not the field name, decides the key.
  static const kube::Fields<R> table("Link", {
                                                 Member("name", &R::Name),
                                                 Member("scope", &R::Scope),
                                                 Member("url", &R::URL),
                                             });
  return table;
}

const kube::Fields<SubmitOpts>& SubmitOpts::Fields() {
  using R = SubmitOpts;
  // Every member is optional. The key entryPoint has a capital P while the field is Entrypoint, so
  // take the spelling from this table and not from the struct.
  static const kube::Fields<R> table("SubmitOpts",
                                     {
                                         Member("name", &R::Name, kOpt),
                                         Member("generateName", &R::GenerateName, kOpt),
                                         Member("entryPoint", &R::Entrypoint, kOpt),
                                         Member("parameters", &R::Parameters, kOpt),
                                         Member("parameterFile", &R::ParameterFile, kOpt),
                                         Member("serviceAccount", &R::ServiceAccount, kOpt),
                                         Member("dryRun", &R::DryRun, kOpt),
                                         Member("serverDryRun", &R::ServerDryRun, kOpt),
                                         Member("labels", &R::Labels, kOpt),
                                         Member("ownerReference", &R::OwnerReference, kOpt),
                                     });
  return table;
}

// The struct has a data member also called Version, which hides the type name inside the class;
// the v1alpha1:: prefix reaches the type.
const kube::Fields<v1alpha1::Version>& v1alpha1::Version::Fields() {
  using R = v1alpha1::Version;
  static const kube::Fields<R> table("Version", {
                                                    Member("version", &R::Version),
                                                    Member("buildDate", &R::BuildDate),
                                                    Member("gitCommit", &R::GitCommit),
                                                    Member("gitTag", &R::GitTag),
                                                    Member("gitTreeState", &R::GitTreeState),
                                                    Member("goVersion", &R::GoVersion),
                                                    Member("compiler", &R::Compiler),
                                                    Member("platform", &R::Platform),
                                                });
  return table;
}

}  // namespace workflow::v1alpha1
