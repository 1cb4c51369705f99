// The table models of the platform server's database, one record per table,
// each with its table name and its mapper table (db/mapper.h), and the list
// of them all in the order the server creates them. Column and key spellings
// are the stored data's own and must not change. Plain values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "kube/codec.h"
#include "pkg/vemo/service.h"

namespace pkg::vemo {

struct User {
  std::int64_t UserId = 0;
  std::string EmpId;
  std::string NickName;
  std::string UserName;
  std::string AccessId;
  std::string AccessKey;  // secret
  base::SystemTime Timestamp;
  // Read only through the three tests below: 1 is a super admin, 2 an admin, and any other value,
  // including the default 0, a normal user.
  std::int64_t PrivilegeLevel = 0;

  // The same literal is given to the table in Schema, so the two must be changed together. This
  // holds for the other records here too.
  std::string TableName() const { return "vemo_user"; }
  static const db::Table<User>& Schema();
  bool IsSuperAdmin() const { return PrivilegeLevel == 1; }
  // Does not include super admins: level 1 gives false. A check meant to admit both has to call
  // IsSuperAdmin as well.
  bool IsAdmin() const { return PrivilegeLevel == 2; }
  // Defined as what is left over, so for any level exactly one of the three tests is true. An
  // unknown level such as 3 gets the lowest role, not an elevated one.
  bool IsNormalUser() const { return !IsSuperAdmin() && !IsAdmin(); }
};

struct ServiceFavorite {
  std::int64_t FavId = 0;
  std::int64_t UserId = 0;
  // Unsigned, whereas the user and favourite keys are signed; take care when comparing or
  // converting between them.
  std::uint64_t ServiceId = 0;
  base::SystemTime FavTime;

  std::string TableName() const { return "vemo_service_favorite"; }
  static const db::Table<ServiceFavorite>& Schema();
};

// Serves both as a table row and as a JSON object. A member added here has to be entered in
// Schema, in Fields or in both, depending on where it should appear.
struct Processor {
  std::int64_t ProcessorId = 0;
  std::string ProcessorName;
  std::string ProcessorMainClass;
  std::string ProcessorEntry;
  std::string ProcessorType;
  std::string ProcessorPath;
  std::string ProcessorConfig;
  std::string ProcessorDescription;
  bool IsProduct = false;

  std::string TableName() const { return "processors"; }
  static const db::Table<Processor>& Schema();
  static const kube::Fields<Processor>& Fields();
};

struct Model {
  std::int64_t ModelId = 0;
  std::string ModelAlias;
  std::string ModelName;
  std::string ModelType;
  std::string Region;
  std::string Description;
  std::string Status;
  std::string Message;
  // Text here, while User and ServiceFavorite hold UserId as a number, so matching them needs a
  // conversion.
  std::string UserId;
  std::string ParentUid;
  base::SystemTime CreateTime;

  std::string TableName() const { return "vemo_model"; }
  static const db::Table<Model>& Schema();
};

struct ModelVersion {
  std::int64_t VersionId = 0;
  // Holds the ModelId of the Model this version belongs to; both are signed 64-bit numbers.
  std::int64_t ModelId = 0;
  std::string From;
  std::string OrderId;
  std::string ParentId;
  std::string Path;
  std::string Tag;
  std::string Action;
  std::string Status;
  base::SystemTime StartTime;
  // Not optional, so the type itself cannot say that a version is unfinished, unlike FinishedAt in
  // TaskItem.
  base::SystemTime CompleteTime;

  std::string TableName() const { return "vemo_model_version"; }
  static const db::Table<ModelVersion>& Schema();
};

struct Instance {
  std::int64_t NodeId = 0;
  std::string Name;
  std::string Ip;
  std::string Status;
  std::int64_t Cpu = 0;
  std::int64_t Gpu = 0;
  std::string Type;
  // Text, while MemoryUsed is a number, so free memory cannot be had by subtraction until this is
  // parsed.
  std::string Memory;
  // Fractional, although Cpu and GpuUsed are whole numbers; storing it in an integer would drop
  // the part below one.
  double CpuUsed = 0;
  std::int64_t GpuUsed = 0;
  std::int64_t MemoryUsed = 0;
  std::string ProviderId;
  std::string KubeletVersion;
  std::string ClusterId;
  std::string VSwitchId;
  std::string ResourceName;
  std::string ChargeType;
  base::SystemTime CreateTime;
  base::SystemTime UpdateTime;

  std::string TableName() const { return "vemo_instance"; }
  static const db::Table<Instance>& Schema();
};

// The JSON object held in the ExtraData of a Resource.
struct TalvexResourceExtra {
  std::string VSwitchId;
  bool GPUShare = false;
  std::vector<std::string> AuxiliaryVSwitchIdList;
  std::string SecurityGroupId;
  std::string VpcId;
  std::string DestinationCIDR;
  std::string RoleArn;
  std::string VYLProject;
  std::string VYLLogstore;
  std::string VYLStatus;
  std::string VYLMessage;
  // Kept as text because it is part of the JSON, whereas UpdateTime in Resource is a time value.
  std::string UpdateTime;

  static const kube::Fields<TalvexResourceExtra>& Fields();
};

struct Resource {
  std::int64_t ResourceId = 0;
  std::string ResourceName;
  std::string ClusterId;
  base::SystemTime CreateTime;
  base::SystemTime UpdateTime;
  std::string OwnerUid;
  std::string SecurityGroupId;
  std::int64_t InstanceCount = 0;
  std::int64_t CpuCount = 0;
  std::int64_t GpuCount = 0;
  std::string Status;
  std::string Message;
  std::string ExtraData;  // JSON of a TalvexResourceExtra
  std::string AliasName;

  std::string TableName() const { return "vemo_resource"; }
  static const db::Table<Resource>& Schema();
  // ExtraData decoded; an empty record when it is empty.
  base::Result<TalvexResourceExtra> LoadExtraData() const;
};

// Grants a role on a resource identified by name and cluster together, so both are needed to find
// the matching Resource.
struct ResourceAuth {
  std::int64_t Id = 0;
  std::string ResourceName;
  std::string ClusterId;
  std::string AccessId;
  std::string Role;
  std::string Uid;
  std::string UpdateTime;
  std::string Comment;

  std::string TableName() const { return "vemo_resource_auth"; }
  static const db::Table<ResourceAuth>& Schema();
};

// One cloud virtual machine of a resource group.
struct TalvexInstances {
  std::int64_t NodeId = 0;
  std::string ClusterId;
  std::string RegionId;
  std::string ZoneId;
  // Matches ResourceId in Resource, which links the machine to its group.
  std::int64_t ResourceId = 0;
  std::string InstanceId;
  std::string InstanceName;
  std::string InstanceType;
  std::string InstanceStatus;
  std::string InstanceNetworkType;
  std::string InstanceChargeType;
  std::string SecurityGroupIds;
  std::string InnerIPAddress;
  std::string VSwitchId;
  std::string SerialNumber;
  // This and the two times below are plain text, so they must be parsed before they are compared
  // as times.
  std::string ExpiredTime;
  std::string CreateTime;
  std::string StartTime;
  std::int64_t CpuCount = 0;
  std::int64_t GpuCount = 0;
  std::int64_t Memory = 0;

  std::string TableName() const { return "talvex_instance"; }
  static const db::Table<TalvexInstances>& Schema();
};

struct AuthorizeType {
  std::int64_t AuthId = 0;
  base::SystemTime AuthTime;
  std::string Uid;
  std::string AccessID;
  std::string AccessKey;  // secret
  std::string TalvexUid;
  std::string ParentUid;
  std::string TalvexBid;
  std::string TalvexType;
  // A number rather than a bool, so its type admits values other than 0 and 1.
  std::int64_t IsPrimary = 0;

  std::string TableName() const { return "vemo_authorize"; }
  static const db::Table<AuthorizeType>& Schema();
};

struct Plugins {
  std::int64_t PluginId = 0;
  std::string PluginName;
  std::string PluginValue;

  std::string TableName() const { return "plugins"; }
  static const db::Table<Plugins>& Schema();
};

struct TaskType {
  std::uint64_t ID = 0;
  std::string Name;
  std::string Repository;
  std::string Tag;
  std::string Command;
  std::string DefaultArgs;
  std::optional<base::SystemTime> UpdateTime;

  std::string TableName() const { return "vemo_task_type"; }
  static const db::Table<TaskType>& Schema();
};

// Declared early because TaskItem points to a Task, while Task holds TaskItem values and so needs
// that type complete first. A shared_ptr accepts an incomplete type, which is what breaks the
// circle.
struct Task;

struct TaskItem {
  std::uint64_t ID = 0;
  // The qualified name is needed because the member has the same name as the type. The pointer
  // owns: an item that sits in the Items of the very Task it points to keeps that Task alive until
  // the pointer is reset.
  std::shared_ptr<pkg::vemo::Task> Task;  // the owner, not stored
  // The stored half of the link to the owner. It has to be set even when the pointer above is,
  // since only this number reaches the database.
  std::uint64_t TaskID = 0;
  std::string Name;
  std::int64_t CPU = 0;
  std::int64_t GPU = 0;
  std::int64_t Memory = 0;
  std::int64_t Instance = 0;
  std::string Type;
  std::string Parameter;
  std::string Status;
  std::optional<base::SystemTime> CreatedAt;
  // An empty optional means that no time is recorded, so test it before use; the same goes for the
  // other times here.
  std::optional<base::SystemTime> StartedAt;
  std::optional<base::SystemTime> UpdatedAt;
  std::optional<base::SystemTime> FinishedAt;
  std::int64_t Progress = 0;
  std::string Result;
  std::string Message;

  std::string TableName() const { return "vemo_task_item"; }
  static const db::Table<TaskItem>& Schema();
};

struct Task {
  std::uint64_t ID = 0;
  std::string Name;
  std::string CallerUID;
  std::string CallerBID;
  std::string CallerType;
  std::string RegionID;
  std::string AccessID;
  std::string Namespace;
  std::string Resource;
  std::optional<base::SystemTime> CreatedAt;
  std::string Message;
  std::vector<TaskItem> Items;  // the rows whose TaskID is ID, not stored

  std::string TableName() const { return "vemo_task"; }
  static const db::Table<Task>& Schema();
};

struct PrivilegeEntity {
  std::uint64_t ID = 0;
  std::string Description;
  std::string Type;
  std::string ParentUID;
  std::string UID;
  std::string Path;
  std::string Value;
  // Each bound stands alone: with just one set the grant is limited on that side only, and with
  // neither String prints no dates.
  std::optional<base::SystemTime> Expire;
  std::optional<base::SystemTime> Start;

  std::string TableName() const { return "vemo_privilege"; }
  static const db::Table<PrivilegeEntity>& Schema();
  // One line naming the grant and the dates it is valid between.
  std::string String() const;
};

struct ChangeLog {
  std::uint64_t ID = 0;
  base::SystemTime CreatedAt;
  std::string ObjectID;
  std::string ObjectType;
  std::string RawObject;
  bool NeedCommit = false;
  // False both for an entry still waiting and for one that needs no commit; NeedCommit has to be
  // read with it to tell them apart.
  bool HasCommitted = false;
  std::optional<base::SystemTime> CommittedAt;
  // Optional so that no result yet can be told from a result whose text is empty.
  std::optional<std::string> CommitResult;

  std::string TableName() const { return "vemo_change_log"; }
  static const db::Table<ChangeLog>& Schema();
};

using ModelList = std::tuple<User, Service, ServiceFavorite, Processor, Model, ModelVersion,
                             Instance, Resource, ResourceAuth, Task, TaskItem, TaskType,
                             TalvexInstances, AuthorizeType, Plugins, PrivilegeEntity, ChangeLog>;
// One empty value of each model, in the order the tables are created.
const ModelList& Models();

// Creates every model's table, and the columns and indexes it lacks.
base::Result<void> AutoMigrate(db::Database& database);

}  // namespace pkg::vemo
