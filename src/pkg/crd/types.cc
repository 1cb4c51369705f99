/*
 * Gives the custom resource types their JSON field tables and implements the few operations on the
 * values themselves. A table pairs JSON names with struct members, and nested types bring their
 * own tables, so a Service leads to its spec and from there to nodes, tasks and containers. Struct
 * tables are function-local statics, built on first use and shared afterwards; the list types
 * delegate to ListFields. Outside the tables, mirrors fill in a default namespace, and
 * sub-resource conditions are looked up by type, compared and stamped. These changes are made in
 * place without a lock, so threads sharing one value must synchronise themselves.
 */
#include "pkg/crd/types.h"

namespace pkg::crd {
namespace {

using kube::kInline;
using kube::kOpt;
using kube::Member;

// A batch job spec with nothing set, as the cluster's records write it.
constexpr char kZeroJobSpec[] =
    R"({"template":{"metadata":{"creationTimestamp":null},"spec":{"containers":null}}})";

}  // namespace

const kube::Fields<ServiceNode>& ServiceNode::Fields() {
  using R = ServiceNode;
  // The JSON names are the record format and do not follow one style: the two scheduling keys are
  // hyphenated, and the plural member ScheduleScatterKeys maps to the singular
  // "schedule-scatter-key". Changing a name here changes what is read from and written to existing
  // records.
  static const kube::Fields<R> table(
      "ServiceNode",
      {Member("name", &R::Name), Member("image", &R::Image), Member("imageId", &R::ImageID),
       Member("versionId", &R::VersionID), Member("instance", &R::Instance), Member("cpu", &R::CPU),
       Member("memory", &R::Memory), Member("gpu", &R::GPU), Member("gpuMemory", &R::GPUMemory),
       Member("npu", &R::NPU), Member("fpga", &R::FPGA), Member("weight", &R::Weight),
       Member("schedule-policy", &R::SchedulePolicy),
       Member("schedule-scatter-key", &R::ScheduleScatterKeys)});
  return table;
}

const kube::Fields<Task>& Task::Fields() {
  using R = Task;
  // JobSpec is stored under "spec" and stays JSON, with kZeroJobSpec as the form of an empty one.
  // Dependencies has no kOpt, so an absent list is written as null, not left out.
  static const kube::Fields<R> table("Task", {Member("name", &R::Name), Member("type", &R::Type),
                                              kube::RawMember("spec", &R::JobSpec, kZeroJobSpec),
                                              Member("dependencies", &R::Dependencies)});
  return table;
}

const kube::Fields<EnvVar>& EnvVar::Fields() {
  static const kube::Fields<EnvVar> table(
      "EnvVar", {Member("name", &EnvVar::Name), Member("value", &EnvVar::Value)});
  return table;
}

const kube::Fields<Container>& Container::Fields() {
  using R = Container;
  // "command" is a single string while "commands" and "args" are lists. They are three independent
  // keys; nothing here merges them or prefers one.
  static const kube::Fields<R> table(
      "Container", {Member("name", &R::Name), Member("env", &R::Env), Member("image", &R::Image),
                    Member("command", &R::Command), Member("commands", &R::Commands),
                    Member("args", &R::Args), Member("port", &R::Port)});
  return table;
}

const kube::Fields<AutoScaler>& AutoScaler::Fields() {
  using R = AutoScaler;
  static const kube::Fields<R> table("AutoScaler",
                                     {Member("min", &R::MinReplica), Member("max", &R::MaxReplica),
                                      Member("strategies", &R::Strategies, kOpt)});
  return table;
}

// The null test comes first, so the short circuit keeps Strategies from being read through a null
// pointer. The bounds are not considered: min 2 and max 5 without strategies still count as zero.
bool IsZero(const AutoScaler* scaler) { return scaler == nullptr || scaler->Strategies.empty(); }

const kube::Fields<ServiceSpec>& ServiceSpec::Fields() {
  using R = ServiceSpec;
  // The list members here have no kOpt and are therefore std::optional, so that null and an empty
  // list remain different. A list added with kOpt can be a plain vector instead, as AutoScaler
  // does with its map.
  static const kube::Fields<R> table(
      "ServiceSpec",
      {Member("type", &R::Type), Member("version", &R::Version), Member("region", &R::Region),
       Member("config", &R::Config), Member("properties", &R::Properties),
       Member("gateway", &R::Gateway), Member("resource", &R::Resource),
       Member("domains", &R::Domains), Member("nodes", &R::Nodes), Member("tasks", &R::Tasks),
       Member("containers", &R::Containers), Member("dockerAuth", &R::DockerAuth),
       Member("launchTasks", &R::LaunchTasks), Member("parentUid", &R::ParentUID, kOpt),
       Member("ownerUid", &R::OwnerUID, kOpt), Member("autoScaler", &R::AutoScaler, kOpt),
       Member("priority", &R::Priority, kOpt), Member("ingressTLSSecret", &R::IngressTLSSecret)});
  return table;
}

const kube::Fields<ServiceStatus>& ServiceStatus::Fields() {
  using R = ServiceStatus;
  // updateTime is the one member without kOpt, so it stays in the record even when no update has
  // happened, as null for a zero time.
  static const kube::Fields<R> table(
      "ServiceStatus",
      {Member("status", &R::Status, kOpt), Member("reason", &R::Reason, kOpt),
       Member("message", &R::Message, kOpt),
       Member("availableInstances", &R::AvailableInstances, kOpt),
       Member("unavailableInstances", &R::UnavailableInstances, kOpt),
       Member("taskStatus", &R::TaskStatus, kOpt), Member("taskSetStatus", &R::TaskSetStatus, kOpt),
       Member("updateTime", &R::UpdateTime)});
  return table;
}

const kube::Fields<Service>& Service::Fields() {
  using R = Service;
  // serviceUid sits at the top level between metadata and spec, not inside either of them.
  static const kube::Fields<R> table(
      "Service", {Member("", &R::TypeMeta, kInline), Member("metadata", &R::ObjectMeta),
                  Member("serviceUid", &R::ServiceUid, kOpt), Member("spec", &R::Spec),
                  Member("status", &R::Status)});
  return table;
}

const kube::Fields<QuendaEndpointStatus>& QuendaEndpointStatus::Fields() {
  using R = QuendaEndpointStatus;
  // Ready is an optional bool, which keeps "not reported" apart from a reported false.
  static const kube::Fields<R> table(
      "QuendaEndpointStatus", {Member("updateTime", &R::UpdateTime), Member("ready", &R::Ready)});
  return table;
}

const kube::Fields<QuendaEndpointSpec>& QuendaEndpointSpec::Fields() {
  using R = QuendaEndpointSpec;
  static const kube::Fields<R> table("QuendaEndpointSpec",
                                     {Member("app", &R::App), Member("nodeIP", &R::NodeIP),
                                      Member("port", &R::Port), Member("weight", &R::Weight)});
  return table;
}

const kube::Fields<QuendaEndpoint>& QuendaEndpoint::Fields() {
  using R = QuendaEndpoint;
  // Status is listed ahead of spec, the reverse of the other resources; keep this order, since the
  // records are written that way.
  static const kube::Fields<R> table(
      "QuendaEndpoint", {Member("", &R::TypeMeta, kInline), Member("metadata", &R::ObjectMeta),
                         Member("status", &R::Status), Member("spec", &R::Spec)});
  return table;
}

const kube::Fields<MirrorResource>& MirrorResource::Fields() {
  using R = MirrorResource;
  static const kube::Fields<R> table(
      "MirrorResource",
      {Member("clusterRoleBinding", &R::ClusterRoleBinding), Member("name", &R::Name),
       Member("namespace", &R::Namespace), Member("targetNamespace", &R::TargetNamespace, kOpt),
       Member("type", &R::Type), Member("apiVersion", &R::APIVersion)});
  return table;
}

// Fills in a default and never overrides: with ns "t1" an empty target becomes "t1", while a
// target of "shared" stays. A second call with another namespace therefore changes nothing once a
// target is set. Returns the object itself so that calls can be chained.
MirrorResource& MirrorResource::WithTenantNamespace(const std::string& ns) {
  if (TargetNamespace.empty()) TargetNamespace = ns;
  return *this;
}

const kube::Fields<Mirror>& Mirror::Fields() {
  static const kube::Fields<Mirror> table("Mirror", {Member("resources", &Mirror::Resources)});
  return table;
}

Mirror& Mirror::WithTenantNamespace(const std::string& ns) {
  // An absent list stays absent; it is not turned into an empty one, which would be written
  // differently.
  if (Resources) {
    // The loop variable must be a reference, as a copy would take the namespace and then be thrown
    // away.
    for (MirrorResource& r : *Resources) r.WithTenantNamespace(ns);
  }
  return *this;
}

const kube::Fields<MachineGroup>& MachineGroup::Fields() {
  using R = MachineGroup;
  // Three names differ from their members: Type is "instanceType", Count is "instanceCount" and
  // InstanceList is "instanceList". The first two are easily missed when searching records for a
  // member's name.
  static const kube::Fields<R> table(
      "MachineGroup",
      {Member("name", &R::Name, kOpt), Member("resourceName", &R::ResourceName),
       Member("instanceType", &R::Type), Member("chargeType", &R::ChargeType),
       Member("image", &R::Image), Member("instanceCount", &R::Count),
       Member("userData", &R::UserData), Member("instanceList", &R::InstanceList, kOpt)});
  return table;
}

const kube::Fields<ResourceGroup>& ResourceGroup::Fields() {
  using R = ResourceGroup;
  static const kube::Fields<R> table("ResourceGroup", {Member("resourceName", &R::ResourceName),
                                                       Member("machineGroups", &R::MachineGroups)});
  return table;
}

const kube::Fields<DLink>& DLink::Fields() {
  using R = DLink;
  static const kube::Fields<R> table(
      "DLink", {Member("vpcId", &R::VpcId), Member("roleArn", &R::RoleArn),
                Member("securityGroupId", &R::SecurityGroupId), Member("vswitchId", &R::VSwitchId),
                Member("vswitchIdList", &R::VSwitchIdList)});
  return table;
}

const kube::Fields<LogService>& LogService::Fields() {
  static const kube::Fields<LogService> table(
      "LogService",
      {Member("project", &LogService::Project), Member("logStore", &LogService::LogStore)});
  return table;
}

const kube::Fields<ResourceSpec>& ResourceSpec::Fields() {
  using R = ResourceSpec;
  // "DLink" is capitalised in the records, unlike its neighbours. Mirror, DLink and LogService are
  // optional structs, so a tenant without one has no value at all rather than a struct of empty
  // strings.
  static const kube::Fields<R> table(
      "ResourceSpec",
      {Member("ownerUid", &R::OwnerUid), Member("mirror", &R::Mirror, kOpt),
       Member("resourceGroups", &R::ResourceGroups, kOpt), Member("DLink", &R::DLink, kOpt),
       Member("logService", &R::LogService, kOpt)});
  return table;
}

const kube::Fields<TenantResourceCondition>& TenantResourceCondition::Fields() {
  using R = TenantResourceCondition;
  static const kube::Fields<R> table(
      "TenantResourceCondition",
      {Member("type", &R::Type), Member("status", &R::Status), Member("message", &R::Message),
       Member("lastTransitionTime", &R::LastTransitionTime)});
  return table;
}

// A linear scan that returns an index rather than a pointer, so callers can both read and replace
// the entry. With duplicate types the lowest index wins, and an empty vector gives -1.
int findConditionByType(const std::vector<TenantResourceCondition>& conditions,
                        const TenantResourceConditionType& type) {
  for (size_t i = 0; i < conditions.size(); ++i) {
    if (conditions[i].Type == type) return static_cast<int>(i);
  }
  return -1;
}

const kube::Fields<SubResourceStatus>& SubResourceStatus::Fields() {
  using R = SubResourceStatus;
  // Dependency is a plain vector with kOpt, whereas Attributes and Conditions are optional without
  // it and are written as null while absent.
  static const kube::Fields<R> table(
      "SubResourceStatus",
      {Member("name", &R::Name), Member("kind", &R::Kind), Member("status", &R::Status),
       Member("dependency", &R::Dependency, kOpt), Member("attributes", &R::Attributes),
       Member("conditions", &R::Conditions)});
  return table;
}

// Applies the given conditions one by one, so a type that occurs twice in the input is compared
// with the result of its earlier occurrence. Stored conditions whose type is not in the input are
// left alone; nothing is ever removed. For example, with a stored "A"/"True", giving "A"/"False"
// and "B"/"True" replaces the first in its place and appends the second, both stamped with the
// current time.
void SubResourceStatus::MutateCondition(const std::vector<TenantResourceCondition>& conditions) {
  for (const TenantResourceCondition& given : conditions) {
    // Done inside the loop so that an empty input leaves an absent list absent.
    if (!Conditions) Conditions.emplace();
    int at = findConditionByType(*Conditions, given.Type);
    if (at >= 0) {
      const TenantResourceCondition& stored = (*Conditions)[at];
      // The given time plays no part in the comparison. Skipping here keeps the stored time, so
      // repeating the same report does not look like a new transition; a changed message alone is
      // enough to go on and restamp.
      if (stored.Status == given.Status && stored.Message == given.Message) continue;
    }
    // The input is const and belongs to the caller, so the new time goes into a copy.
    TenantResourceCondition stamped = given;
    // Overwrites whatever time the caller supplied. The time comes from the process's current
    // clock object, not directly from the system.
    stamped.LastTransitionTime = kube::Time(base::CurrentClock().Now());
    // The index is still valid, because nothing has been inserted since the lookup. Replacing in
    // place keeps the order of the list.
    if (at >= 0) {
      (*Conditions)[at] = std::move(stamped);
    } else {
      Conditions->push_back(std::move(stamped));
    }
  }
}

// An absent list and a missing type both give nullopt, so the caller cannot tell them apart.
std::optional<TenantResourceCondition> SubResourceStatus::GetCondition(
    const TenantResourceConditionType& type) const {
  if (!Conditions) return std::nullopt;
  int at = findConditionByType(*Conditions, type);
  if (at < 0) return std::nullopt;
  // Returns a copy; editing it does not touch the stored condition, which is changed through
  // MutateCondition.
  return (*Conditions)[at];
}

const kube::Fields<TenantResourceStatus>& TenantResourceStatus::Fields() {
  using R = TenantResourceStatus;
  // "Message" keeps its capital letter here, while the other types use "message".
  static const kube::Fields<R> table(
      "TenantResourceStatus",
      {Member("updateTime", &R::UpdateTime), Member("status", &R::Status),
       Member("Message", &R::Message), Member("subResourceStatus", &R::SubResourceStatus)});
  return table;
}

// Looks only at the sub-resources, not at the Status string of the resource itself. An absent or
// empty list counts as ready, so a resource whose sub-resources have not been recorded yet also
// gives true.
bool TenantResourceStatus::IsReady() const {
  if (!SubResourceStatus) return true;
  for (const auto& sub : *SubResourceStatus) {
    // The comparison is exact and case-sensitive: "ready" or an empty status makes the whole
    // resource not ready, and the scan stops there.
    if (sub.Status != "Ready") return false;
  }
  return true;
}

const kube::Fields<TenantResource>& TenantResource::Fields() {
  using R = TenantResource;
  static const kube::Fields<R> table(
      "TenantResource", {Member("", &R::TypeMeta, kInline), Member("metadata", &R::ObjectMeta),
                         Member("spec", &R::Spec), Member("status", &R::Status)});
  return table;
}

// The slash is added even when the namespace is empty, so a cluster-wide resource named "t1" has
// the ID "/t1".
std::string TenantResource::ID() const { return ObjectMeta.Namespace + "/" + ObjectMeta.Name; }

const kube::Fields<PipelineItem>& PipelineItem::Fields() {
  using R = PipelineItem;
  static const kube::Fields<R> table(
      "PipelineItem", {Member("tag", &R::Tag), Member("path", &R::Path),
                       Member("parentId", &R::ParentId, kOpt), Member("args", &R::Args, kOpt),
                       Member("action", &R::Action, kOpt), Member("orderId", &R::OrderId)});
  return table;
}

const kube::Fields<ModelSpec>& ModelSpec::Fields() {
  using R = ModelSpec;
  // The pipeline is written even while absent, as null; only the description may be left out.
  static const kube::Fields<R> table(
      "ModelSpec", {Member("userId", &R::UserId), Member("parentUid", &R::ParentUid),
                    Member("pipeline", &R::Pipeline), Member("alias", &R::Alias),
                    Member("type", &R::Type), Member("description", &R::Description, kOpt)});
  return table;
}

const kube::Fields<ModelAction>& ModelAction::Fields() {
  using R = ModelAction;
  // The order id, times and status are always written, while tag, args, parent and message are
  // left out when empty.
  static const kube::Fields<R> table(
      "ModelAction",
      {Member("type", &R::Type), Member("path", &R::Path), Member("tag", &R::Tag, kOpt),
       Member("args", &R::Args, kOpt), Member("from", &R::From), Member("orderId", &R::OrderId),
       Member("parentId", &R::ParentId, kOpt), Member("startTime", &R::StartTime),
       Member("completeTime", &R::CompleteTime), Member("status", &R::Status),
       Member("message", &R::Message, kOpt)});
  return table;
}

const kube::Fields<ModelStatus>& ModelStatus::Fields() {
  using R = ModelStatus;
  static const kube::Fields<R> table(
      "ModelStatus", {Member("phase", &R::Phase), Member("message", &R::Message, kOpt),
                      Member("actions", &R::Actions)});
  return table;
}

const kube::Fields<Model>& Model::Fields() {
  using R = Model;
  static const kube::Fields<R> table(
      "Model", {Member("", &R::TypeMeta, kInline), Member("metadata", &R::ObjectMeta),
                Member("spec", &R::Spec), Member("status", &R::Status)});
  return table;
}

// The four list types share one table shape made by ListFields; only the type and the name passed
// in differ, and the name should match the type.
const kube::Fields<ServiceList>& ServiceList::Fields() {
  return kube::ListFields<ServiceList>("ServiceList");
}
const kube::Fields<QuendaEndpointList>& QuendaEndpointList::Fields() {
  return kube::ListFields<QuendaEndpointList>("QuendaEndpointList");
}
const kube::Fields<TenantResourceList>& TenantResourceList::Fields() {
  return kube::ListFields<TenantResourceList>("TenantResourceList");
}
const kube::Fields<ModelList>& ModelList::Fields() {
  return kube::ListFields<ModelList>("ModelList");
}

}  // namespace pkg::crd
