/*
 * Maps the platform's JSON for a task onto C++ records and back. Each record's Fields() returns
 * the table that pairs JSON keys with members; DecodeTask reads a describe reply through these
 * tables, and TaskItemsJson writes the items through them. GetTask joins the describe request to
 * the decoding.
 */
#include "vemocmd/task_record.h"

#include "vemocmd/core/operations.h"
#include "vemocmd/platform_record.h"

namespace vemocmd {
namespace {

// The description's form of the items: zero resources of the metadata left out.
const base::JsonRules kTaskItemsRules = {.package = "vemocmd"};

}  // namespace

// Inside this struct the name Status means the string member, so the alias S reaches the type. The
// table is a function-local static, built on the first call and shared by later ones.
const base::JsonFields<Status>& Status::Fields() {
  using S = vemocmd::Status;
  static const base::JsonFields<S> table(
      "Status",
      {base::JsonMember("Status", &S::Status), base::JsonMember("Created", &S::Created),
       base::JsonMember("Started", &S::Started), base::JsonMember("Finished", &S::Finished),
       base::JsonMember("Message", &S::Message), base::JsonMember("Progress", &S::Progress),
       base::JsonMember("Result", &S::Result)});
  return table;
}

const base::JsonFields<Metadata>& Metadata::Fields() {
  using M = vemocmd::Metadata;
  // Cpu, Gpu and Memory are dropped on output when zero, but Instance is written even then: a CPU
  // of 2 with zeros elsewhere gives Cpu and Instance.
  static const base::JsonFields<M> table("Metadata",
                                         {base::JsonMember("Cpu", &M::CPU, base::kOmitEmpty),
                                          base::JsonMember("Gpu", &M::GPU, base::kOmitEmpty),
                                          base::JsonMember("Memory", &M::Memory, base::kOmitEmpty),
                                          base::JsonMember("Instance", &M::Instance)});
  return table;
}

const base::JsonFields<TaskItem>& TaskItem::Fields() {
  static const base::JsonFields<TaskItem> table(
      "TaskItem", {base::JsonMember("TaskType", &TaskItem::TaskType),
                   base::JsonMember("Metadata", &TaskItem::Metadata),
                   base::JsonMember("Parameter", &TaskItem::Parameter),
                   base::JsonMember("Status", &TaskItem::Status)});
  return table;
}

const base::JsonFields<Task>& Task::Fields() {
  // The task's name is read from the key "TaskName", not from one spelled like the member.
  static const base::JsonFields<Task> table(
      "Task",
      {base::JsonMember("TaskName", &Task::Name), base::JsonMember("Region", &Task::Region),
       base::JsonMember("Resource", &Task::Resource),
       base::JsonMember("TaskItems", &Task::TaskItems),
       base::JsonMember("Progress", &Task::Progress), base::JsonMember("Status", &Task::Status)});
  return table;
}

base::Result<Task> DecodeTask(const util::JQ& reply) { return DecodeReply<Task>(reply); }

base::OrderedJson TaskItemsJson(const std::optional<std::vector<TaskItem>>& items) {
  return base::EncodeJson(items, kTaskItemsRules);
}

base::Result<Task> GetTask(core::Request& request, const std::string& task_name,
                           const std::string& region) {
  auto reply = core::DescTaskRequest(request, task_name, region);
  // HandleError is left to the caller: TaskDesc applies it, while TaskCreate's poll only prints
  // the message and retries.
  if (!reply) return base::Fail(reply.error());
  return DecodeTask(*reply);
}

}  // namespace vemocmd
