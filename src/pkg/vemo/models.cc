/*
 * Ties the database records to their tables by pairing column names with pointers to the members
 * that hold them, and flags keys, indexes and long text. Each Schema keeps its table in a
 * function-local static, so it is built once, on the first call, even with several threads, and
 * callers share one reference. Two records also have a Fields table that does the same for JSON
 * keys, and LoadExtraData decodes text into one of them. AutoMigrate takes its types and their
 * order from the Models tuple and changes nothing further after the first failure.
 */
#include "pkg/vemo/models.h"

#include "pkg/vemo/db/mapper.h"

namespace pkg::vemo {

using db::kIndex;
using db::kLongText;
using db::kPrimaryKey;
using db::kUniqueIndex;
using db::kVarchar30;
using db::kVarchar50;

// Column names follow no single rule, so they cannot be worked out from the members: createtime
// holds CreatedTime and pendinginstance holds PendingInstance, while last_status keeps its
// underscore. Look a name up here before writing a query by hand.
const db::Table<Service>& Service::Schema() {
  using R = Service;
  // Each row gives a column, the member it is bound to and, where needed, flags. The member
  // pointer fixes the value type, so changing a member's type in the struct also changes what this
  // column is mapped as. Of the text columns, detail and extra_data are marked kLongText; config
  // and message are not.
  static const db::Table<R> table("service", {{"service_id", &R::ID, kPrimaryKey},
                                              {"caller_uid", &R::CallerUID},
                                              {"caller_bid", &R::CallerBID},
                                              {"parent_uid", &R::ParentUID},
                                              {"caller_type", &R::CallerType},
                                              {"region_id", &R::RegionID},
                                              {"access_id", &R::AccessID},
                                              {"request_id", &R::RequestID},
                                              {"private_token", &R::PrivateToken},
                                              {"token", &R::Token},
                                              {"service_uid", &R::ServiceUID},
                                              {"service_name", &R::ServiceName},
                                              {"service_path", &R::ServicePath},
                                              {"region", &R::Region},
                                              {"createtime", &R::CreatedTime},
                                              {"updatetime", &R::UpdatedTime},
                                              {"namespace", &R::Namespace},
                                              {"image", &R::Image},
                                              {"imageid", &R::ImageID},
                                              {"versionid", &R::VersionID},
                                              {"instance", &R::Instance},
                                              {"cpu", &R::CPU},
                                              {"memory", &R::Memory},
                                              {"gpu", &R::GPU},
                                              {"gpu_memory", &R::GPUMemory},
                                              {"npu", &R::NPU},
                                              {"fpga", &R::FPGA},
                                              {"pendinginstance", &R::PendingInstance},
                                              {"runninginstance", &R::RunningInstance},
                                              {"status", &R::Status},
                                              {"last_status", &R::LastStatus},
                                              {"reason", &R::Reason},
                                              {"message", &R::Message},
                                              {"config", &R::Config},
                                              {"detail", &R::Detail, kLongText},
                                              {"extra_data", &R::ExtraData, kLongText},
                                              {"resource", &R::Resource},
                                              {"gateway", &R::Gateway},
                                              {"kube_name", &R::KubeName},
                                              {"weight", &R::Weight},
                                              {"ingress_lts_secret", &R::IngressTLSSecret}});
  return table;
}

// Two columns are named unlike their members: uid holds UserName, not UserId, and privilege holds
// PrivilegeLevel, the number that the role tests on User compare. The numeric key is in user_id.
const db::Table<User>& User::Schema() {
  using R = User;
  static const db::Table<R> table("vemo_user", {{"user_id", &R::UserId, kPrimaryKey},
                                                {"emp_id", &R::EmpId},
                                                {"nick_name", &R::NickName},
                                                {"uid", &R::UserName},
                                                {"access_id", &R::AccessId},
                                                {"access_key", &R::AccessKey},
                                                {"timestamp", &R::Timestamp},
                                                {"privilege", &R::PrivilegeLevel}});
  return table;
}

// Only the key carries a flag, so the schema does not itself keep a pair of user_id and service_id
// unique. Code that adds a favourite has to decide what a repeated pair means.
const db::Table<ServiceFavorite>& ServiceFavorite::Schema() {
  using R = ServiceFavorite;
  static const db::Table<R> table("vemo_service_favorite", {{"fav_id", &R::FavId, kPrimaryKey},
                                                            {"user_id", &R::UserId},
                                                            {"service_id", &R::ServiceId},
                                                            {"fav_time", &R::FavTime}});
  return table;
}

// The database half of the two mappings Processor has. A new member must be added here to be
// stored and, separately, to Fields to appear in JSON; neither table is derived from the other.
const db::Table<Processor>& Processor::Schema() {
  using R = Processor;
  static const db::Table<R> table("processors",
                                  {{"processor_id", &R::ProcessorId, kPrimaryKey},
                                   {"processor_name", &R::ProcessorName},
                                   {"processor_mainclass", &R::ProcessorMainClass},
                                   {"processor_entry", &R::ProcessorEntry},
                                   {"processor_type", &R::ProcessorType},
                                   {"processor_path", &R::ProcessorPath},
                                   {"processor_config", &R::ProcessorConfig, kLongText},
                                   {"processor_description", &R::ProcessorDescription},
                                   {"is_product", &R::IsProduct}});
  return table;
}

// The JSON half of the mapping, bound to the same members as Schema. The keys are literals of
// their own, so renaming a column in Schema leaves the JSON form unchanged, and the other way
// round.
const kube::Fields<Processor>& Processor::Fields() {
  using R = Processor;
  using kube::Member;
  static const kube::Fields<R> table(
      "Processor",
      {Member("processor_id", &R::ProcessorId), Member("processor_name", &R::ProcessorName),
       Member("processor_mainclass", &R::ProcessorMainClass),
       Member("processor_entry", &R::ProcessorEntry), Member("processor_type", &R::ProcessorType),
       Member("processor_path", &R::ProcessorPath), Member("processor_config", &R::ProcessorConfig),
       Member("processor_description", &R::ProcessorDescription),
       Member("id_product", &R::IsProduct)});
  return table;
}

// Both free-text columns, for the description and the message, are kLongText, so long text is not
// held to the default column size. The versions of a model are kept in a separate table and point
// back here through model_id.
const db::Table<Model>& Model::Schema() {
  using R = Model;
  static const db::Table<R> table("vemo_model", {{"model_id", &R::ModelId, kPrimaryKey},
                                                 {"model_alias", &R::ModelAlias},
                                                 {"model_name", &R::ModelName},
                                                 {"model_type", &R::ModelType},
                                                 {"region", &R::Region},
                                                 {"description", &R::Description, kLongText},
                                                 {"status", &R::Status},
                                                 {"Message", &R::Message, kLongText},
                                                 {"user_id", &R::UserId},
                                                 {"parent_uid", &R::ParentUid},
                                                 {"create_time", &R::CreateTime}});
  return table;
}

// The link to a model is the plain model_id column, with no index or foreign key flag, so removing
// a model does not by this schema remove its versions. The column from is a reserved word in SQL
// and must be quoted in a handwritten query.
const db::Table<ModelVersion>& ModelVersion::Schema() {
  using R = ModelVersion;
  static const db::Table<R> table("vemo_model_version", {{"version_id", &R::VersionId, kPrimaryKey},
                                                         {"model_id", &R::ModelId},
                                                         {"from", &R::From},
                                                         {"order_id", &R::OrderId},
                                                         {"parent_id", &R::ParentId},
                                                         {"path", &R::Path},
                                                         {"tag", &R::Tag},
                                                         {"action", &R::Action},
                                                         {"status", &R::Status},
                                                         {"start_time", &R::StartTime},
                                                         {"complete_time", &R::CompleteTime}});
  return table;
}

// Many columns have a node_ prefix that the members lack, such as node_name for Name and
// node_cpu_used for CpuUsed. The resource column holds ResourceName, a name and not the numeric
// key of the resource table.
const db::Table<Instance>& Instance::Schema() {
  using R = Instance;
  static const db::Table<R> table("vemo_instance", {{"node_id", &R::NodeId, kPrimaryKey},
                                                    {"node_name", &R::Name},
                                                    {"node_ip", &R::Ip},
                                                    {"node_status", &R::Status},
                                                    {"node_cpu", &R::Cpu},
                                                    {"node_gpu", &R::Gpu},
                                                    {"node_type", &R::Type},
                                                    {"node_memory", &R::Memory},
                                                    {"node_cpu_used", &R::CpuUsed},
                                                    {"node_gpu_used", &R::GpuUsed},
                                                    {"node_memory_used", &R::MemoryUsed},
                                                    {"provider_id", &R::ProviderId},
                                                    {"kubelet_version", &R::KubeletVersion},
                                                    {"cluster_id", &R::ClusterId},
                                                    {"vswitch_id", &R::VSwitchId},
                                                    {"resource", &R::ResourceName},
                                                    {"charge_type", &R::ChargeType},
                                                    {"create_time", &R::CreateTime},
                                                    {"update_time", &R::UpdateTime}});
  return table;
}

// This record has a JSON mapping but no Schema, because it is not a table of its own: it lives as
// text inside the extra_data column of Resource. Changing a key here therefore affects rows
// already stored, whose text still has the old key.
const kube::Fields<TalvexResourceExtra>& TalvexResourceExtra::Fields() {
  using R = TalvexResourceExtra;
  using kube::kOpt;
  using kube::Member;
  // Only gpu_share and aux_vswitch_id_list are marked kOpt. A new key that older rows do not have
  // needs thought about that flag, since their stored text will lack it.
  static const kube::Fields<R> table(
      "TalvexResourceExtra",
      {Member("vswitch_id", &R::VSwitchId), Member("gpu_share", &R::GPUShare, kOpt),
       Member("aux_vswitch_id_list", &R::AuxiliaryVSwitchIdList, kOpt),
       Member("security_group_id", &R::SecurityGroupId), Member("vpc_id", &R::VpcId),
       Member("destination_cidr", &R::DestinationCIDR), Member("role_arn", &R::RoleArn),
       Member("vyl_project", &R::VYLProject), Member("vyl_logstore", &R::VYLLogstore),
       Member("vyl_status", &R::VYLStatus), Member("vyl_message", &R::VYLMessage),
       Member("update_time", &R::UpdateTime)});
  return table;
}

// The settings in extra_data are a single column to the database, so a query cannot filter on them
// as columns; LoadExtraData is the way to read them. The column has the mapper's default text type
// here, whereas the service table marks its extra_data as kLongText.
const db::Table<Resource>& Resource::Schema() {
  using R = Resource;
  static const db::Table<R> table("vemo_resource", {{"resource_id", &R::ResourceId, kPrimaryKey},
                                                    {"resource_name", &R::ResourceName},
                                                    {"cluster_id", &R::ClusterId},
                                                    {"create_time", &R::CreateTime},
                                                    {"update_time", &R::UpdateTime},
                                                    {"owner_uid", &R::OwnerUid},
                                                    {"security_group_id", &R::SecurityGroupId},
                                                    {"instance_count", &R::InstanceCount},
                                                    {"cpu_count", &R::CpuCount},
                                                    {"gpu_count", &R::GpuCount},
                                                    {"status", &R::Status},
                                                    {"message", &R::Message},
                                                    {"extra_data", &R::ExtraData},
                                                    {"alias_name", &R::AliasName}});
  return table;
}

// Decodes the text afresh on each call and caches nothing. The result is a separate record:
// changing it does not alter ExtraData, so an edit must be encoded and assigned back before the
// row is saved.
base::Result<TalvexResourceExtra> Resource::LoadExtraData() const {
  // Empty text is not valid JSON, so it is answered before the decoder sees it. A resource without
  // extra settings thus yields default values, for example GPUShare false, and not an error.
  if (ExtraData.empty()) return TalvexResourceExtra{};
  // Malformed text becomes a failed result, which lets a caller tell a damaged row from one that
  // has no settings.
  return kube::DecodeText<TalvexResourceExtra>(ExtraData);
}

// A grant names its resource by resource_name and cluster_id instead of by resource_id, so
// renaming a resource means updating these rows too. Uid is stored as talvex_uid here, while
// AuthorizeType stores its Uid as uid and has a separate TalvexUid.
const db::Table<ResourceAuth>& ResourceAuth::Schema() {
  using R = ResourceAuth;
  static const db::Table<R> table("vemo_resource_auth", {{"resc_auth_id", &R::Id, kPrimaryKey},
                                                         {"resource_name", &R::ResourceName},
                                                         {"cluster_id", &R::ClusterId},
                                                         {"access_id", &R::AccessId},
                                                         {"role", &R::Role},
                                                         {"talvex_uid", &R::Uid},
                                                         {"update_time", &R::UpdateTime},
                                                         {"comment", &R::Comment}});
  return table;
}

// The table name is singular although the type is plural. The resource_id column holds the same
// kind of number as the key of vemo_resource, unlike vemo_instance, which refers to its resource
// by name.
const db::Table<TalvexInstances>& TalvexInstances::Schema() {
  using R = TalvexInstances;
  static const db::Table<R> table("talvex_instance",
                                  {{"node_id", &R::NodeId, kPrimaryKey},
                                   {"cluster_id", &R::ClusterId},
                                   {"region_id", &R::RegionId},
                                   {"zone_id", &R::ZoneId},
                                   {"resource_id", &R::ResourceId},
                                   {"instance_id", &R::InstanceId},
                                   {"instance_name", &R::InstanceName},
                                   {"instance_type", &R::InstanceType},
                                   {"instance_status", &R::InstanceStatus},
                                   {"instance_network_type", &R::InstanceNetworkType},
                                   {"instance_charge_type", &R::InstanceChargeType},
                                   {"security_group_ids", &R::SecurityGroupIds},
                                   {"inner_ip_address", &R::InnerIPAddress},
                                   {"vswitch_id", &R::VSwitchId},
                                   {"serial_number", &R::SerialNumber},
                                   {"expired_time", &R::ExpiredTime},
                                   {"create_time", &R::CreateTime},
                                   {"start_time", &R::StartTime},
                                   {"cpu_count", &R::CpuCount},
                                   {"gpu_count", &R::GpuCount},
                                   {"memory", &R::Memory}});
  return table;
}

// Three uid columns stand side by side: uid, talvex_uid and parent_uid. They map to separate
// members, so a query has to pick the right one. Nothing in the schema limits how many rows may
// have is_primary set.
const db::Table<AuthorizeType>& AuthorizeType::Schema() {
  using R = AuthorizeType;
  static const db::Table<R> table("vemo_authorize", {{"auth_id", &R::AuthId, kPrimaryKey},
                                                     {"auth_time", &R::AuthTime},
                                                     {"uid", &R::Uid},
                                                     {"access_id", &R::AccessID},
                                                     {"access_key", &R::AccessKey},
                                                     {"talvex_uid", &R::TalvexUid},
                                                     {"parent_uid", &R::ParentUid},
                                                     {"talvex_bid", &R::TalvexBid},
                                                     {"talvex_type", &R::TalvexType},
                                                     {"is_primary", &R::IsPrimary}});
  return table;
}

// Neither plugin_name nor plugin_value has an index flag, so the schema permits two rows with the
// same name. The numeric key is the only column it makes unique.
const db::Table<Plugins>& Plugins::Schema() {
  using R = Plugins;
  static const db::Table<R> table("plugins", {{"plugin_id", &R::PluginId, kPrimaryKey},
                                              {"plugin_name", &R::PluginName},
                                              {"plugin_value", &R::PluginValue}});
  return table;
}

// The name is neither indexed nor unique here, in contrast to vemo_task, where it is unique.
const db::Table<TaskType>& TaskType::Schema() {
  using R = TaskType;
  static const db::Table<R> table("vemo_task_type", {{"id", &R::ID, kPrimaryKey},
                                                     {"name", &R::Name},
                                                     {"repository", &R::Repository},
                                                     {"tag", &R::Tag},
                                                     {"command", &R::Command},
                                                     {"default_args", &R::DefaultArgs},
                                                     {"update_time", &R::UpdateTime}});
  return table;
}

// The Task pointer is left out on purpose: only task_id is stored, and code that loads an item has
// to fill the pointer itself. Besides the key, name is the one indexed column. The parameter,
// result and message columns are kLongText because their length is open.
const db::Table<TaskItem>& TaskItem::Schema() {
  using R = TaskItem;
  static const db::Table<R> table("vemo_task_item", {{"id", &R::ID, kPrimaryKey},
                                                     {"task_id", &R::TaskID},
                                                     {"name", &R::Name, kIndex},
                                                     {"cpu", &R::CPU},
                                                     {"gpu", &R::GPU},
                                                     {"memory", &R::Memory},
                                                     {"instance", &R::Instance},
                                                     {"type", &R::Type},
                                                     {"parameter", &R::Parameter, kLongText},
                                                     {"status", &R::Status},
                                                     {"created_at", &R::CreatedAt},
                                                     {"started_at", &R::StartedAt},
                                                     {"updated_at", &R::UpdatedAt},
                                                     {"finished_at", &R::FinishedAt},
                                                     {"progress", &R::Progress},
                                                     {"result", &R::Result, kLongText},
                                                     {"message", &R::Message, kLongText}});
  return table;
}

// A unique index on name makes the database refuse a second task with the same name, so creation
// must expect that failure. Items is not listed, so saving a task does not by this mapping save
// its items. RegionID is stored as region here but as region_id in the service table.
const db::Table<Task>& Task::Schema() {
  using R = Task;
  static const db::Table<R> table("vemo_task", {{"id", &R::ID, kPrimaryKey},
                                                {"name", &R::Name, kUniqueIndex},
                                                {"caller_uid", &R::CallerUID},
                                                {"caller_bid", &R::CallerBID},
                                                {"caller_type", &R::CallerType},
                                                {"region", &R::RegionID},
                                                {"access_id", &R::AccessID, kIndex},
                                                {"namespace", &R::Namespace},
                                                {"resource", &R::Resource},
                                                {"created_at", &R::CreatedAt},
                                                {"message", &R::Message, kLongText}});
  return table;
}

// The validity bounds are stored as start_at and expire_at, while the members are Start and
// Expire. Both are optional, so an open bound can be stored as no value.
const db::Table<PrivilegeEntity>& PrivilegeEntity::Schema() {
  using R = PrivilegeEntity;
  static const db::Table<R> table("vemo_privilege", {{"id", &R::ID, kPrimaryKey},
                                                     {"description", &R::Description, kLongText},
                                                     {"type", &R::Type},
                                                     {"parent_uid", &R::ParentUID},
                                                     {"uid", &R::UID},
                                                     {"path", &R::Path, kLongText},
                                                     {"value", &R::Value, kLongText},
                                                     {"expire_at", &R::Expire},
                                                     {"start_at", &R::Start}});
  return table;
}

// Builds the text in two parts: the fixed fields, then a date phrase only if a bound exists. With
// Type "t", ParentUID "1", UID "2", Path "/a" and Value "v" and no dates it gives "t: ParentUID:
// 1, UID: 2, Path: /a, Value: v".
std::string PrivilegeEntity::String() const {
  std::string out = Type + ": ParentUID: " + ParentUID + ", UID: " + UID + ", Path: " + Path +
                    ", Value: " + Value;
  // Added once for either bound, so the two lines below need to add only their own word and time.
  // With both set the tail reads "validate at date after", the start, "before", the end.
  if (Start || Expire) out += ", validate at date";
  // The time is written in the local zone of the process, so the same grant can read differently
  // on hosts set to different zones.
  if (Start) out += " after " + base::LocalTimeText(*Start);
  if (Expire) out += " before " + base::LocalTimeText(*Expire);
  return out;
}

// The flags are bits joined with |, so object_id is both indexed and limited to 30 characters, and
// object_type both indexed and limited to 50. Longer values do not fit the declared columns. The
// copy of the object itself goes into raw_object as kLongText and is not indexed.
const db::Table<ChangeLog>& ChangeLog::Schema() {
  using R = ChangeLog;
  static const db::Table<R> table("vemo_change_log",
                                  {{"id", &R::ID, kPrimaryKey},
                                   {"created_at", &R::CreatedAt, kIndex},
                                   {"object_id", &R::ObjectID, kVarchar30 | kIndex},
                                   {"object_type", &R::ObjectType, kVarchar50 | kIndex},
                                   {"raw_object", &R::RawObject, kLongText},
                                   {"need_commit", &R::NeedCommit},
                                   {"has_committed", &R::HasCommitted},
                                   {"committed_at", &R::CommittedAt},
                                   {"commit_result", &R::CommitResult, kLongText}});
  return table;
}

// The tuple is held for its element types; its values stay default-constructed. A new model takes
// part in migration only once it is added to ModelList, and its position there sets when its table
// is created.
const ModelList& Models() {
  static const ModelList models;
  return models;
}

// Expands to one db::AutoMigrate call per tuple element. The comma fold runs them left to right,
// and decay strips the const and reference so that the bare model type is passed. If Processor,
// the fourth, fails, the three tables before it stay migrated and the thirteen after it are not
// touched.
base::Result<void> AutoMigrate(db::Database& database) {
  // Starts out as success, which the first step of the fold needs: a failed result is passed along
  // unchanged, so the remaining calls are skipped.
  base::Result<void> result;
  std::apply(
      [&](const auto&... model) {
        ((result = result ? db::AutoMigrate<std::decay_t<decltype(model)>>(database) : result),
         ...);
      },
      Models());
  // Holds the first error, not the last. Calling again after a failure starts over from User, so
  // the earlier tables are gone through once more.
  return result;
}

}  // namespace pkg::vemo
