#include "vemocmd/task_record.h"

#include "vemocmd/core/operations.h"
#include "vemocmd/record_reader.h"

namespace vemocmd {
namespace {

base::Result<void> ReadStatus(const RecordReader& parent, std::string_view key, Status& out) {
  const base::Json* value = parent.Find(key);
  if (value == nullptr) return {};
  auto r = parent.Nested(*value, key, "Status");
  if (!r) return std::unexpected(r.error());
  for (auto ok : {r->Text("Status", out.Status), r->Text("Created", out.Created),
                  r->Text("Started", out.Started), r->Text("Finished", out.Finished),
                  r->Text("Message", out.Message), r->Int64("Progress", out.Progress),
                  r->Text("Result", out.Result)}) {
    if (!ok) return ok;
  }
  return {};
}

base::Result<void> ReadMetadata(const RecordReader& parent, std::optional<Metadata>& out) {
  const base::Json* value = parent.Find("Metadata");
  if (value == nullptr) return {};
  auto r = parent.Nested(*value, "Metadata", "Metadata");
  if (!r) return std::unexpected(r.error());
  Metadata m = out.value_or(Metadata{});
  for (auto ok : {r->Int64("Cpu", m.CPU), r->Int64("Gpu", m.GPU), r->Int64("Memory", m.Memory),
                  r->Int64("Instance", m.Instance)}) {
    if (!ok) return ok;
  }
  out = m;
  return {};
}

base::Result<void> ReadItems(const RecordReader& task, std::optional<std::vector<TaskItem>>& out) {
  const base::Json* value = task.Find("TaskItems");
  if (value == nullptr) return {};
  if (!value->is_array()) {
    return std::unexpected(task.KindError(*value, "TaskItems", "[]vemocmd.TaskItem"));
  }
  std::vector<TaskItem> items;
  for (const base::Json& element : *value) {
    TaskItem item;
    if (!element.is_null()) {
      auto r = task.Nested(element, "TaskItems", "TaskItem");
      if (!r) return std::unexpected(r.error());
      if (auto ok = r->Text("TaskType", item.TaskType); !ok) return ok;
      if (auto ok = ReadMetadata(*r, item.Metadata); !ok) return ok;
      if (r->Find("Parameter") != nullptr) {
        item.Parameter.emplace();
        if (auto ok = r->TextMap("Parameter", *item.Parameter); !ok) return ok;
      }
      if (auto ok = ReadStatus(*r, "Status", item.Status); !ok) return ok;
    }
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return {};
}

base::OrderedJson StatusJson(const Status& s) {
  return {{"Status", s.Status},     {"Created", s.Created}, {"Started", s.Started},
          {"Finished", s.Finished}, {"Message", s.Message}, {"Progress", s.Progress},
          {"Result", s.Result}};
}

}  // namespace

base::Result<Task> DecodeTask(const util::JQ& reply) {
  const base::Json& data = reply.Data();
  if (auto ok = RecordReader::CheckObject(data, "Task"); !ok) return std::unexpected(ok.error());
  RecordReader r(data, "Task", "");
  Task out;
  for (auto ok : {r.Text("TaskName", out.Name), r.Text("Region", out.Region),
                  r.Text("Resource", out.Resource), ReadItems(r, out.TaskItems),
                  r.Int64("Progress", out.Progress), ReadStatus(r, "Status", out.Status)}) {
    if (!ok) return std::unexpected(ok.error());
  }
  return out;
}

base::OrderedJson TaskItemsJson(const std::optional<std::vector<TaskItem>>& items) {
  if (!items) return nullptr;
  base::OrderedJson list = base::OrderedJson::array();
  for (const TaskItem& item : *items) {
    base::OrderedJson metadata = nullptr;
    if (item.Metadata) {
      metadata = base::OrderedJson::object();
      if (item.Metadata->CPU != 0) metadata["Cpu"] = item.Metadata->CPU;
      if (item.Metadata->GPU != 0) metadata["Gpu"] = item.Metadata->GPU;
      if (item.Metadata->Memory != 0) metadata["Memory"] = item.Metadata->Memory;
      metadata["Instance"] = item.Metadata->Instance;
    }
    base::OrderedJson parameter = nullptr;
    if (item.Parameter) parameter = base::Json(*item.Parameter);
    list.push_back({{"TaskType", item.TaskType},
                    {"Metadata", metadata},
                    {"Parameter", parameter},
                    {"Status", StatusJson(item.Status)}});
  }
  return list;
}

base::Result<Task> GetTask(core::Request& request, const std::string& task_name,
                           const std::string& region) {
  auto reply = core::DescTaskRequest(request, task_name, region);
  if (!reply) return std::unexpected(reply.error());
  return DecodeTask(*reply);
}

}  // namespace vemocmd
