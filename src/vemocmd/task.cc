/*
 * Carries out the create, describe, list and delete commands for tasks, from the settings to the
 * text on the terminal. Each command builds a request, hands it to a core operation and, if that
 * fails, returns the error as the request's HandleError shapes it. Creation then polls with a
 * fresh request per round, keeping the dot column, the started flag, the last result and the
 * outcome in locals that the polling lambda captures by reference. Describe and list put the reply
 * into a table, and deletion asks first unless Force is set.
 */
#include "vemocmd/task.h"

#include <chrono>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/console.h"
#include "base/json.h"
#include "base/retry.h"
#include "vemocmd/argument.h"
#include "vemocmd/console/interaction.h"
#include "vemocmd/console/output.h"
#include "vemocmd/console/table.h"
#include "vemocmd/core/operations.h"
#include "vemocmd/jobconfig.h"
#include "vemocmd/task_record.h"

namespace vemocmd {
namespace {

// The first poll comes 3 seconds after the creation, and polls go on until
// the task ends.
constexpr base::RetryPolicy kTaskPoll{.interval = std::chrono::seconds(3), .wait_first = true};
constexpr int kDotsPerLine = 60;

// Flushes because the dots come without a line break and could otherwise sit in the buffer between
// polls.
void Print(std::string_view text) {
  base::Out() << text;
  base::Out().flush();
}

// "[<state>] [<local time>] " without a line break.
void printHeader(const Task& task) {
  const std::string stamp = base::FormatLocalTime(base::CurrentClock().Now(), "%Y-%m-%d %H:%M:%S");
  Print("[" + base::Colorize(base::Color::kHiGreen, base::OutText(task.Status.Status)) + "] [" +
        stamp + "] ");
}

// The first item's result; JSON is shown on a line of its own, re-indented.
std::string ResultText(const Task& task) {
  // Only the front item counts. No items or an empty result give an empty string, which TaskCreate
  // takes as "no result"; text that does not parse as JSON comes back unchanged.
  if (!task.TaskItems || task.TaskItems->empty()) return "";
  const std::string& result = task.TaskItems->front().Status.Result;
  if (result.empty()) return "";
  auto json = base::ParseJson(result);
  if (!json) return result;
  auto indented = base::MarshalIndent(*json, " ");
  return indented ? "\n" + *indented : result;
}

// Lenient lookup for table cells: a non-object, a missing key or a non-string value gives an empty
// cell instead of an error.
std::string Member(const base::Json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

base::Result<void> TaskCreate(const settings::RootConfiguration& settings,
                              const std::string& job_config) {
  auto request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  auto config = LoadJobConfig(job_config, {}, false);
  if (!config) return base::Fail(config.error());
  auto reply = core::CreateTaskRequest(**request, *config);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));
  std::string name = reply->QueryToString("TaskName").value_or("");
  std::string region = reply->QueryToString("Region").value_or("");
  // The polls below look the task up by this region, so a reply without one falls back to the
  // current region.
  if (region.empty()) region = core::GetCurrentRegion(settings);
  console::Info("Task [" + name + "] in [" + region +
                "] created successfully, waiting to be scheduled");

  // Dots printed on the current line; 0 means that the next successful poll starts with a header.
  int column = 0;
  bool started = false;
  std::string result;
  base::Result<void> outcome;
  base::Retry(kTaskPoll, [&](int) {
    auto poll = core::NewRequest(settings);
    if (!poll) {
      // Failing to build a request ends the wait with that error, whereas a failed read below only
      // warns and tries again.
      outcome = base::Fail(poll.error());
      return base::Step::kDone;
    }
    auto task = GetTask(**poll, name, region);
    if (!task) {
      console::WARN("Get task status error, retry: " + task.error().message());
      return base::Step::kRetry;
    }
    if (column == 0) printHeader(*task);
    // Fires once, on the first poll that shows a start time. The column is not reset: with 10 dots
    // already out, the line after this message takes 50 more before it breaks.
    if (!started && !task->Status.Started.empty()) {
      Print("\n");
      console::Info("Task starts running!");
      printHeader(*task);
      started = true;
    }
    Print(".");
    // The dot just printed is number column + 1, so the break comes after the 60th, at column 59.
    if (column == kDotsPerLine - 1) {
      Print("\n");
      column = 0;
    } else {
      ++column;
    }
    // Taken before the state checks because both the failure text and the lines after the loop use
    // it.
    result = ResultText(*task);
    if (task->Status.Status == "Completed") return base::Step::kDone;
    if (task->Status.Status == "Failed") {
      Print("\n");
      outcome = base::Fail(base::ErrorKind::kUnknown,
                           "Task failed: " + (result.empty() ? task->Status.Message : result));
      return base::Step::kDone;
    }
    return base::Step::kRetry;
  });
  if (!outcome) return outcome;
  Print("\n");
  console::Info("Task completed!");
  if (!result.empty()) console::Info("Task Result: " + result);
  return {};
}

base::Result<void> TaskDesc(const settings::RootConfiguration& settings, const std::string& task) {
  auto request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  console::NameAndRegion id = SplitArgument(settings, task);
  auto found = GetTask(**request, id.name, id.region);
  if (!found) return base::Fail((*request)->HandleError(found.error()));
  // Absent items are encoded as null and so still give one TaskItems row.
  auto items = base::MarshalIndent(TaskItemsJson(found->TaskItems), "  ");
  if (!items) return base::Fail(items.error());

  console::Table table;
  table.SetAutoWrapText(false);
  table.SetColumnAlignment({console::Align::kRight, console::Align::kLeft});
  const Status& s = found->Status;
  for (const auto& [key, value] :
       std::vector<std::pair<const char*, std::string>>{{"TaskName", found->Name},
                                                        {"Region", found->Region},
                                                        {"Resource", found->Resource},
                                                        {"Status", s.Status},
                                                        {"Created", s.Created},
                                                        {"Started", s.Started},
                                                        {"Finished", s.Finished},
                                                        {"Message", s.Message}}) {
    table.Append({key, value});
  }
  // Splits the indented JSON into one table row per line, labelling only the first: three lines
  // give the labels "TaskItems", "" and "". The view points into items, which must outlive the
  // loop. The last line has no break after it, so it is appended before the exit test.
  std::string_view rest = *items;
  for (const char* label = "TaskItems";; label = "") {
    size_t line_end = rest.find('\n');
    table.Append({label, std::string(rest.substr(0, line_end))});
    if (line_end == std::string_view::npos) break;
    rest.remove_prefix(line_end + 1);
  }
  table.Print();
  return {};
}

base::Result<void> TaskList(const settings::RootConfiguration& settings,
                            const settings::ListConfiguration&) {
  auto request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  auto reply = core::ListTaskRequest(**request);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));
  auto tasks = reply->QueryToArray("Tasks");
  if (!tasks) return base::Fail(tasks.error());

  console::Table table;
  table.SetHeader(
      {"TaskName", "Region", "Resource", "CreateTime", "StartTime", "FinishTime", "Status"});
  for (const base::Json& entry : **tasks) {
    // An entry that is no object, or has no Status, gets a null status, whose cells Member leaves
    // empty.
    base::Json status = entry.is_object() ? entry.value("Status", base::Json()) : base::Json();
    table.Append({Member(entry, "Name"), Member(entry, "Region"), Member(entry, "Resource"),
                  Member(status, "Created"), Member(status, "Started"), Member(status, "Finished"),
                  Member(status, "Status")});
  }
  table.Print();
  return {};
}

base::Result<void> TaskDelete(const settings::RootConfiguration& settings,
                              const settings::DeleteConfiguration& config,
                              const std::string& task) {
  // Split first so that the question can name the task and its region. Declining returns success
  // without building a request.
  console::NameAndRegion id = SplitArgument(settings, task);
  if (!config.Force && !console::AskForConfirmation("Are you sure to delete the task [" + id.name +
                                                    "] in [" + id.region + "]?")) {
    return {};
  }
  auto request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  auto reply = core::DeleteTaskRequest(**request, id.name, id.region);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));
  console::Info("Task [" + reply->QueryToString("TaskName").value_or("") + "] in region [" +
                reply->QueryToString("Region").value_or("") + "] was deleted successfully");
  return {};
}

}  // namespace vemocmd
