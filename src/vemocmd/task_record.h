// A task as the platform describes it: the task, its items and their states,
// read from the describe reply, and its read.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/json_record.h"
#include "util/jq.h"
#include "vemocmd/core/request.h"

namespace vemocmd {

// The state of a task or of one of its items.
struct Status {
  std::string Status;  // "Completed", "Failed", ...
  std::string Created;
  std::string Started;  // empty until the task has started
  std::string Finished;
  std::string Message;
  int64_t Progress = 0;
  std::string Result;  // often JSON text
  static const base::JsonFields<vemocmd::Status>& Fields();
};

// The resources of a task item.
struct Metadata {
  int64_t CPU = 0;
  int64_t GPU = 0;
  int64_t Memory = 0;
  int64_t Instance = 0;
  static const base::JsonFields<Metadata>& Fields();
};

struct TaskItem {
  std::string TaskType;
  std::optional<vemocmd::Metadata> Metadata;
  // Absent (written null) unless the reply carried the member.
  std::optional<std::map<std::string, std::string>> Parameter;
  vemocmd::Status Status;
  static const base::JsonFields<TaskItem>& Fields();
};

struct Task {
  std::string Name;
  std::string Region;
  std::string Resource;
  // Absent (written null) unless the reply carried the member.
  std::optional<std::vector<TaskItem>> TaskItems;
  int64_t Progress = 0;
  vemocmd::Status Status;
  static const base::JsonFields<Task>& Fields();
};

base::Result<Task> DecodeTask(const util::JQ& reply);

// The items as the description prints them: members in field order, zero
// resources of the metadata left out.
base::OrderedJson TaskItemsJson(const std::optional<std::vector<TaskItem>>& items);

// Describes the task through `request`; the request's error and the decoding
// error come back unchanged.
base::Result<Task> GetTask(core::Request& request, const std::string& task_name,
                           const std::string& region);

}  // namespace vemocmd
