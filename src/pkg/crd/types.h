// The platform's custom resources of the group "vemo.example.com", version
// "v1": Service, QuendaEndpoint, TenantResource and Model with their lists,
// each with the JSON field table of the cluster's records. Lists that are
// always written are null while absent (std::optional), times null while
// zero. Plain values; copying one copies it deeply.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kube/codec.h"
#include "kube/meta.h"
#include "pkg/crd/unstructured.h"

namespace pkg::crd {

// The integer members start at 0, so a default-constructed node has defined values throughout. No
// units or ranges are enforced here.
struct ServiceNode {
  std::string Name;
  std::string Image;
  std::int64_t ImageID = 0;
  std::int64_t VersionID = 0;
  std::int64_t Instance = 0;
  std::int64_t CPU = 0;
  std::int64_t Memory = 0;
  std::int64_t GPU = 0;
  std::int64_t GPUMemory = 0;
  std::int64_t NPU = 0;
  std::int64_t FPGA = 0;
  std::int64_t Weight = 0;
  std::string SchedulePolicy;
  std::string ScheduleScatterKeys;
  static const kube::Fields<ServiceNode>& Fields();
};

// One entry of a service's task list. Dependencies is optional so that an absent list stays null
// in the record instead of becoming an empty list.
struct Task {
  std::string Name;
  std::string Type;
  kube::RawJson JobSpec;  // a batch job spec, kept as JSON
  std::optional<std::vector<std::string>> Dependencies;
  static const kube::Fields<Task>& Fields();
};

struct EnvVar {
  std::string Name;
  std::string Value;
  static const kube::Fields<EnvVar>& Fields();
};

// Env, Commands and Args each tell an absent list from an empty one; test the optional before
// reading any of them.
struct Container {
  std::string Name;
  std::optional<std::vector<EnvVar>> Env;
  std::string Image;
  std::string Command;
  std::optional<std::vector<std::string>> Commands;
  std::optional<std::vector<std::string>> Args;
  std::int64_t Port = 0;
  static const kube::Fields<Container>& Fields();
};

// A plain value with no check that MinReplica is at most MaxReplica. Whether scaling is configured
// is judged by Strategies alone, through IsZero.
struct AutoScaler {
  std::int64_t MinReplica = 0;
  std::int64_t MaxReplica = 0;
  // Keyed by strategy name; the map holds one number per name and iterates in key order, not in
  // order of insertion.
  std::map<std::string, double> Strategies;
  static const kube::Fields<AutoScaler>& Fields();
};

// True for an absent autoscaler or one without strategies.
bool IsZero(const AutoScaler* scaler);

// Config, Properties, Gateway and Resource are plain strings here; this type does not parse or
// check what they hold.
struct ServiceSpec {
  std::string Type;
  std::int64_t Version = 0;
  std::string Region;
  std::string Config;
  std::string Properties;
  std::string Gateway;
  std::string Resource;
  std::optional<std::vector<std::string>> Domains;
  std::optional<std::vector<ServiceNode>> Nodes;
  std::optional<std::vector<pkg::crd::Task>> Tasks;
  std::optional<std::vector<pkg::crd::Container>> Containers;
  std::string DockerAuth;
  std::string LaunchTasks;
  std::string ParentUID;
  std::string OwnerUID;
  // Held by value, so it exists even when none was configured; pass its address to IsZero to find
  // out. The type is qualified because the member has the same name and hides it within the
  // struct.
  pkg::crd::AutoScaler AutoScaler;
  std::string Priority;
  std::string IngressTLSSecret;
  static const kube::Fields<ServiceSpec>& Fields();
};

// TaskStatus maps a key to a status string, while TaskSetStatus is one string for the whole;
// neither is derived from the other here.
struct ServiceStatus {
  std::string Status;
  std::string Reason;
  std::string Message;
  std::int64_t AvailableInstances = 0;
  std::int64_t UnavailableInstances = 0;
  std::map<std::string, std::string> TaskStatus;
  std::string TaskSetStatus;
  kube::Time UpdateTime;
  static const kube::Fields<ServiceStatus>& Fields();
};

// ServiceUid is a member of its own, separate from the identity that the object metadata carries.
struct Service {
  kube::TypeMeta TypeMeta;
  kube::ObjectMeta ObjectMeta;
  std::string ServiceUid;
  ServiceSpec Spec;
  ServiceStatus Status;
  static const kube::Fields<Service>& Fields();
};

struct QuendaEndpointStatus {
  kube::Time UpdateTime;
  // Three states: absent, false and true. Check for a value before reading it, since dereferencing
  // an empty optional is undefined behaviour.
  std::optional<bool> Ready;
  static const kube::Fields<QuendaEndpointStatus>& Fields();
};

struct QuendaEndpointSpec {
  std::string App;
  std::string NodeIP;
  std::int64_t Port = 0;
  std::int64_t Weight = 0;
  static const kube::Fields<QuendaEndpointSpec>& Fields();
};

struct QuendaEndpoint {
  kube::TypeMeta TypeMeta;
  kube::ObjectMeta ObjectMeta;
  QuendaEndpointStatus Status;  // written before the spec
  QuendaEndpointSpec Spec;
  static const kube::Fields<QuendaEndpoint>& Fields();
};

// Namespace and TargetNamespace are separate: only the target receives the tenant's namespace as a
// default, and Namespace is left as given.
struct MirrorResource {
  std::string ClusterRoleBinding;
  std::string Name;
  std::string Namespace;
  std::string TargetNamespace;
  std::string Type;
  std::string APIVersion;
  // Sets TargetNamespace to ns when it is empty.
  MirrorResource& WithTenantNamespace(const std::string& ns);
  static const kube::Fields<MirrorResource>& Fields();
};

struct Mirror {
  std::optional<std::vector<MirrorResource>> Resources;
  // Applies the default to each resource in the list and returns this same object, not a copy.
  Mirror& WithTenantNamespace(const std::string& ns);
  static const kube::Fields<Mirror>& Fields();
};

// Count and InstanceList are independent; nothing here keeps the number equal to the length of the
// list.
struct MachineGroup {
  std::string Name;
  std::string ResourceName;
  std::string Type;
  std::string ChargeType;
  std::string Image;
  std::int64_t Count = 0;
  std::string UserData;
  // A plain vector, because an empty list is left out of the record and need not be told from an
  // absent one.
  std::vector<std::string> InstanceList;
  static const kube::Fields<MachineGroup>& Fields();
};

struct ResourceGroup {
  std::string ResourceName;
  std::optional<std::vector<MachineGroup>> MachineGroups;
  static const kube::Fields<ResourceGroup>& Fields();
};

// VSwitchId and VSwitchIdList exist side by side, and setting one does not fill the other.
struct DLink {
  std::string VpcId;
  std::string RoleArn;
  std::string SecurityGroupId;
  std::string VSwitchId;
  std::optional<std::vector<std::string>> VSwitchIdList;
  static const kube::Fields<DLink>& Fields();
};

struct LogService {
  std::string Project;
  std::string LogStore;
  static const kube::Fields<LogService>& Fields();
};

// The optional parts must be tested before use. ResourceGroups is a plain vector instead, so "no
// groups" has a single form, the empty one.
struct ResourceSpec {
  std::string OwnerUid;
  std::optional<pkg::crd::Mirror> Mirror;
  std::vector<ResourceGroup> ResourceGroups;
  std::optional<pkg::crd::DLink> DLink;
  std::optional<pkg::crd::LogService> LogService;
  static const kube::Fields<ResourceSpec>& Fields();
};

using TenantResourceConditionType = std::string;

// Type acts as the key within a list of conditions. The struct does not enforce uniqueness;
// MutateCondition keeps it by replacing an entry of the same type instead of adding another.
struct TenantResourceCondition {
  TenantResourceConditionType Type;
  std::string Status;
  std::string Message;
  // Set by MutateCondition when the status or message changes, so it also moves when only the
  // message does.
  kube::Time LastTransitionTime;
  static const kube::Fields<TenantResourceCondition>& Fields();
};

// The index of the first condition of that type; -1 when none is.
int findConditionByType(const std::vector<TenantResourceCondition>& conditions,
                        const TenantResourceConditionType& type);

// Status is a separate string from the conditions: MutateCondition does not update it, and it is
// what TenantResourceStatus::IsReady reads.
struct SubResourceStatus {
  std::string Name;
  std::string Kind;
  std::string Status;
  std::vector<std::string> Dependency;
  std::optional<Unstructured> Attributes;
  // Change entries through MutateCondition; writing to the list directly bypasses the comparison
  // and the time stamp.
  std::optional<std::vector<TenantResourceCondition>> Conditions;

  // Adds or replaces each condition by type; a stored one that has the same
  // status and message keeps its time, the others are stamped now.
  void MutateCondition(const std::vector<TenantResourceCondition>& conditions);
  // Gives the first condition of that type by value, or nullopt when there is none.
  std::optional<TenantResourceCondition> GetCondition(
      const TenantResourceConditionType& type) const;
  static const kube::Fields<SubResourceStatus>& Fields();
};

// Status is stored independently of IsReady, which computes its answer from the sub-resources on
// each call and saves nothing.
struct TenantResourceStatus {
  kube::Time UpdateTime;
  std::string Status;
  std::string Message;  // written as "Message"
  // The element type is fully qualified because the member of the same name would otherwise hide
  // it inside this struct.
  std::optional<std::vector<pkg::crd::SubResourceStatus>> SubResourceStatus;
  // Whether every sub-resource's status is exactly "Ready".
  bool IsReady() const;
  static const kube::Fields<TenantResourceStatus>& Fields();
};

struct TenantResource {
  kube::TypeMeta TypeMeta;
  kube::ObjectMeta ObjectMeta;
  ResourceSpec Spec;
  TenantResourceStatus Status;
  // "<namespace>/<name>".
  std::string ID() const;
  static const kube::Fields<TenantResource>& Fields();
};

// ParentId and OrderId are plain strings; no check here ties them to other items or requires them
// to be unique, and OrderId is text, so "10" sorts before "9".
struct PipelineItem {
  std::string Tag;
  std::string Path;
  std::string ParentId;
  std::map<std::string, std::string> Args;
  std::string Action;
  std::string OrderId;
  static const kube::Fields<PipelineItem>& Fields();
};

// ParentUid uses the same JSON key, "parentUid", as ServiceSpec's ParentUID, despite the different
// spelling in code.
struct ModelSpec {
  std::string UserId;
  std::string ParentUid;
  std::optional<std::vector<PipelineItem>> Pipeline;
  std::string Alias;
  std::string Type;
  std::string Description;
  static const kube::Fields<ModelSpec>& Fields();
};

// Shares tag, path, args, order id and parent id with PipelineItem and adds the origin, times and
// outcome. The two are separate types, so a change to the common members has to be made in both.
struct ModelAction {
  std::string Type;
  std::string Path;
  std::string Tag;
  std::map<std::string, std::string> Args;
  std::string From;
  std::string OrderId;
  std::string ParentId;
  kube::Time StartTime;
  // A zero time is written as null, so an action that has not completed still shows the key.
  kube::Time CompleteTime;
  std::string Status;
  std::string Message;
  static const kube::Fields<ModelAction>& Fields();
};

struct ModelStatus {
  std::string Phase;
  std::string Message;
  // Absent until a list is set, which is different from a list that has been set and is empty.
  std::optional<std::vector<ModelAction>> Actions;
  static const kube::Fields<ModelStatus>& Fields();
};

struct Model {
  kube::TypeMeta TypeMeta;
  kube::ObjectMeta ObjectMeta;
  ModelSpec Spec;
  ModelStatus Status;
  static const kube::Fields<Model>& Fields();
};

// Items is a plain vector in this and the other list types, so an empty result can be iterated
// without a test for absence.
struct ServiceList {
  kube::TypeMeta TypeMeta;
  kube::ListMeta ListMeta;
  std::vector<Service> Items;
  static const kube::Fields<ServiceList>& Fields();
};

struct QuendaEndpointList {
  kube::TypeMeta TypeMeta;
  kube::ListMeta ListMeta;
  std::vector<QuendaEndpoint> Items;
  static const kube::Fields<QuendaEndpointList>& Fields();
};

struct TenantResourceList {
  kube::TypeMeta TypeMeta;
  kube::ListMeta ListMeta;
  std::vector<TenantResource> Items;
  static const kube::Fields<TenantResourceList>& Fields();
};

struct ModelList {
  kube::TypeMeta TypeMeta;
  kube::ListMeta ListMeta;
  std::vector<Model> Items;
  static const kube::Fields<ModelList>& Fields();
};

}  // namespace pkg::crd
