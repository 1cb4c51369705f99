/*
 * Prints resource groups and their instances as tables, and decodes a reply into the Resource that
 * the change commands and their waits work with. The printing commands each make a request, send
 * one query, pass a failed call through that request's HandleError and fill the table straight
 * from the JSON. GetResource is the typed path: it uses a request owned by the caller and leaves
 * the error for the caller to translate.
 */
#include "vemocmd/resource.h"

#include <string>
#include <vector>

#include "vemocmd/argument.h"
#include "vemocmd/console/table.h"
#include "vemocmd/core/operations.h"
#include "vemocmd/platform_record.h"
#include "vemocmd/resource_record.h"
#include "vemocmd/table_cells.h"

namespace vemocmd {

// Pairs each JSON key with the member it fills. The table is a function-local static, built on the
// first call and shared by later ones, so the returned reference stays valid. A field added to
// Resource has no part in the mapping until it gets an entry here.
const base::JsonFields<Resource>& Resource::Fields() {
  using R = Resource;
  static const base::JsonFields<R> table(
      "Resource",
      {base::JsonMember("ResourceName", &R::ResourceName),
       base::JsonMember("ClusterId", &R::ClusterId), base::JsonMember("CreateTime", &R::CreateTime),
       base::JsonMember("UpdateTime", &R::UpdateTime), base::JsonMember("OwnerUid", &R::OwnerUid),
       base::JsonMember("InstanceCount", &R::InstanceCount),
       base::JsonMember("CpuCount", &R::CpuCount), base::JsonMember("GpuCount", &R::GpuCount),
       base::JsonMember("Status", &R::Status), base::JsonMember("Message", &R::Message)});
  return table;
}

base::Result<Resource> DecodeResource(const util::JQ& reply) {
  return DecodeReply<Resource>(reply);
}

base::Result<Resource> GetResource(core::Request& request, const std::string& resource_name,
                                   const std::string& cluster_id) {
  // A failed call and a reply that does not decode both come back from here, so a caller that
  // applies HandleError, as WaitResource does, applies it to either kind.
  auto reply = core::DescribeResourceRequest(request, resource_name, cluster_id);
  if (!reply) return base::Fail(reply.error());
  return DecodeResource(*reply);
}

base::Result<void> ListResource(const settings::RootConfiguration& settings) {
  auto request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  auto reply = core::ListResourceRequest(**request);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));
  auto resources = reply->QueryToArray("Resources");
  if (!resources) return base::Fail(resources.error());

  console::Table table;
  table.SetHeader({"ResourceName", "ClusterId", "InstanceCount", "GpuCount", "CpuCount", "OwnerUid",
                   "CreateTime", "Status"});
  for (const base::Json& r : **resources) {
    table.Append({TextCell(r, "ResourceName"), TextCell(r, "ClusterId"),
                  IntegerCell(r, "InstanceCount"), IntegerCell(r, "GpuCount"),
                  IntegerCell(r, "CpuCount"), TextCell(r, "OwnerUid"), TextCell(r, "CreateTime"),
                  TextCell(r, "Status")});
  }
  table.Print();
  return {};
}

base::Result<void> ListResourceInstances(const settings::RootConfiguration& settings,
                                         const std::string& resource) {
  auto request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  console::NameAndRegion group = SplitArgument(settings, resource);
  auto reply = core::ListResourceInstanceRequest(**request, group.name, group.region);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));
  auto instances = reply->QueryToArray("Instances");
  if (!instances) return base::Fail(instances.error());

  console::Table table;
  table.SetHeader({"InstanceName", "InstanceIp", "Status", "Total/Used Cpu", "Total/Used Gpu",
                   "Total/Used Memory", "CreateTime", "InstanceType", "ChargeType"});
  for (const base::Json& i : **instances) {
    // The cells follow the header order, with Status taken from InstanceStatus. Paired columns put
    // the total first, so 8 CPUs with 3 in use read "8/3". Memory is read as text, the CPU and GPU
    // figures as integers.
    table.Append(
        {TextCell(i, "InstanceName"), TextCell(i, "InstanceIp"), TextCell(i, "InstanceStatus"),
         IntegerCell(i, "InstanceCpu") + "/" + IntegerCell(i, "InstanceUsedCpu"),
         IntegerCell(i, "InstanceGpu") + "/" + IntegerCell(i, "InstanceUsedGpu"),
         TextCell(i, "InstanceMemory") + "/" + TextCell(i, "InstanceUsedMemory"),
         TextCell(i, "CreateTime"), TextCell(i, "InstanceType"), TextCell(i, "ChargeType")});
  }
  table.Print();
  return {};
}

base::Result<void> DescribeResource(const settings::RootConfiguration& settings,
                                    const std::string& resource) {
  auto request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  console::NameAndRegion group = SplitArgument(settings, resource);
  auto reply = core::DescribeResourceRequest(**request, group.name, group.region);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));

  // A query that fails reads as an empty string or 0, so a missing member leaves a blank or zero
  // cell and the description still prints.
  auto text = [&](const char* path) { return reply->QueryToString(path).value_or(""); };
  auto number = [&](const char* path) {
    return std::to_string(reply->QueryToInt64(path).value_or(0));
  };
  // Joins the list with spaces inside brackets: "a" and "b" give "[a b]", and no list gives "[]".
  // The size is still 1 right after the bracket, which keeps a space from leading the first
  // element.
  std::string aux = "[";
  if (auto list = reply->QueryToArray("ExtraData.aux_vswitch_id_list"); list) {
    for (const base::Json& element : **list) {
      if (aux.size() > 1) aux += " ";
      aux += util::NewQuery(element).QueryToString(".").value_or("");
    }
  }
  aux += "]";

  console::Table table;
  table.SetColumnAlignment({console::Align::kRight, console::Align::kLeft, console::Align::kLeft});
  table.SetAutoMergeCells(true);
  // Shows the argument as typed, so "cluster/name" keeps its cluster part here, while the query
  // used the split name and region.
  table.Append({"Basic", "ResourceName", resource});
  table.Append({"Basic", "Region", text("ClusterId")});
  table.Append({"Basic", "CpuCount", number("CpuCount")});
  table.Append({"Basic", "GpuCount", number("GpuCount")});
  table.Append({"Basic", "instanceCount", number("InstanceCount")});
  table.Append({"Basic", "CreateTime", text("CreateTime")});
  table.Append({"Basic", "LastStatus", text("Status")});
  table.Append({"Basic", "Message", text("Message")});
  if (std::string role = text("ExtraData.role_arn"); !role.empty()) {
    table.Append({"Basic", "RoleArn", role});
  }
  // The switch id decides for the whole Network section: when it is empty, the other network rows
  // are left out too, even if the reply has values for them.
  if (std::string vswitch = text("ExtraData.vswitch_id"); !vswitch.empty()) {
    table.Append({"Network", "VpcId", text("ExtraData.vpc_id")});
    table.Append({"Network", "VSwitchId", vswitch});
    table.Append({"Network", "SecurityGroupId", text("ExtraData.security_group_id")});
    table.Append({"Network", "DestinationCIDR", text("ExtraData.destination_cidr")});
    table.Append({"Network", "AuxVSwitchList", aux});
  }
  table.Print();
  return {};
}

}  // namespace vemocmd
