// describe, list, showworkers, logs and env certification.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/strconv.h"
#include "util/jq.h"
#include "vemocmd/argument.h"
#include "vemocmd/console/output.h"
#include "vemocmd/console/table.h"
#include "vemocmd/core/operations.h"
#include "vemocmd/service.h"
#include "vemocmd/service_status.h"
#include "vemocmd/table_cells.h"

namespace vemocmd {
namespace {

using base::Json;

// A JSON object configuration re-indented by two blanks with sorted keys;
// anything else as it stands.
std::string ConfigText(const std::string& config) {
  // A parse failure is not an error here: the configuration is shown to the user, so text that is
  // not JSON still has to appear. An array or a bare number parses but leaves by the same line,
  // and a failed re-indent also falls back to the text as received.
  base::Result<Json> value = base::ParseJson(config);
  if (!value || !value->is_object()) return config;
  return base::MarshalIndent(*value, "  ").value_or(config);
}

// Splits at line feeds and keeps empty pieces, so the result has at least one element: "" gives
// one empty line, and "a\nb\n" gives "a", "b" and "". Desc relies on that to print its
// ServiceConfig row even when the configuration is empty.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    size_t feed = text.find('\n', start);
    // On the last piece feed is npos, so the length is a huge number that substr clips to the end
    // of the text. For "a\nb" the second round starts at 2 and yields "b".
    lines.push_back(text.substr(start, feed - start));
    if (feed == std::string::npos) return lines;
    start = feed + 1;
  }
}

// Gives the ready and total process counts as one bracketed ratio. Both members must be present
// and numeric; if either is not, the cell stays blank so that half a ratio is not shown.
std::string ReadyCell(const Json& worker) {
  const Json* ready = MemberOf(worker, "ReadyProcesses");
  const Json* total = MemberOf(worker, "TotalProcesses");
  if (!ready || !total || !ready->is_number() || !total->is_number()) return "";
  return "[" + base::FormatFloat(ready->get<double>()) + "/" +
         base::FormatFloat(total->get<double>()) + "]";
}

// The first last-state entry without its container id, as compact JSON.
std::string LastStateCell(const Json& worker) {
  // The checks run from the outside in, because taking element 0 is valid only once the value is
  // known to be a non-empty array. A worker without a usable entry gets a blank cell.
  const Json* states = MemberOf(worker, "LastState");
  if (!states || !states->is_array() || states->empty() || !(*states)[0].is_object()) return "";
  // This is a copy, so erasing the container id leaves the reply being printed untouched.
  Json first = (*states)[0];
  first.erase("containerID");
  return base::Marshal(first).value_or("");
}

// The array at `path` of a reply, printed one row per element.
base::Result<void> PrintList(const util::JQ& reply, const char* path,
                             const std::vector<std::string>& header,
                             std::vector<std::string> (*row)(const Json&)) {
  // The list is looked up before the table is set up, so a reply without the array returns the
  // error and prints nothing. An empty array still goes through Print with its header. The row
  // function must return its cells in the order of the header, since the two are matched by
  // position alone.
  base::Result<Json*> list = reply.QueryToArray(path);
  if (!list) return base::Fail(list.error());
  console::Table table;
  table.SetHeader(header);
  for (const Json& element : **list) table.Append(row(element));
  table.Print();
  return {};
}

// Nine cells in the order of the header List passes. The keys are the reply's spellings, so
// "Createtime" fills the CreateTime column and "TotalInstance" the one headed Instance.
std::vector<std::string> ServiceRow(const Json& s) {
  return {TextCell(s, "ServiceName"),      TextCell(s, "CallerUID"),  TextCell(s, "Region"),
          IntegerCell(s, "TotalInstance"), TextCell(s, "Createtime"), TextCell(s, "Updatetime"),
          TextCell(s, "Status"),           IntegerCell(s, "Weight"),  TextCell(s, "ServicePath")};
}

// Nine cells in the order of the header Worker passes. RestartCount lands under Restarts, while
// Ready and LastState are built from several members or a nested one and so have their own
// helpers.
std::vector<std::string> WorkerRow(const Json& w) {
  return {TextCell(w, "InstanceName"),
          TextCell(w, "InnerIP"),
          TextCell(w, "HostIP"),
          TextCell(w, "StartAt"),
          IntegerCell(w, "RestartCount"),
          TextCell(w, "Status"),
          ReadyCell(w),
          TextCell(w, "Reason"),
          LastStateCell(w)};
}

}  // namespace

// Reads the service once and prints it as a two-column table, names on the right edge of their
// column and values on the left of theirs. It works on the decoded Service, not on the raw reply,
// so a record that does not decode fails before any row is printed.
base::Result<void> Desc(const settings::RootConfiguration& settings, const std::string& service) {
  base::Result<std::unique_ptr<core::Request>> request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  console::NameAndRegion target = SplitArgument(settings, service);
  base::Result<Service> s = GetService(**request, target.name, target.region);
  // The error goes back through the request that made the call, because HandleError understands
  // the errors of that request's own mode.
  if (!s) return base::Fail((*request)->HandleError(s.error()));

  console::Table table;
  // The configuration is already cut into lines below, and wrapping would fold long ones and
  // disturb their indentation.
  table.SetAutoWrapText(false);
  table.SetColumnAlignment({console::Align::kRight, console::Align::kLeft});
  auto number = [](int64_t v) { return std::to_string(v); };
  table.Append({"Status", s->Status});
  table.Append({"ServiceUid", s->ServiceUid});
  table.Append({"ServiceName", s->ServiceName});
  table.Append({"Region", s->Region});
  table.Append({"CreateTime", s->CreateTime});
  table.Append({"UpdateTime", s->UpdateTime});
  table.Append({"AccessToken", base::Colorize(base::Color::kHiGreen, s->AccessToken)});
  table.Append({"TotalInstance", number(s->TotalInstance)});
  table.Append({"RunningInstance", number(s->RunningInstance)});
  table.Append({"PendingInstance", number(s->PendingInstance)});
  table.Append({"CPU", number(s->CPU)});
  table.Append({"GPU", number(s->GPU)});
  table.Append({"Memory", number(s->Memory) + "M"});
  table.Append({"Weight", number(s->Weight)});
  table.Append({"LatestVersion", number(s->LatestVersion)});
  table.Append({"CurrentVersion", number(s->CurrentVersion)});
  table.Append({"Image", s->Image});
  table.Append({"Message", s->Message});
  // The endpoint rows are left out when empty, unlike the fields above, which keep their row
  // whatever they hold.
  if (!s->InternetEndpoint.empty()) {
    table.Append({"InternetEndpoint", base::Colorize(base::Color::kHiGreen, s->InternetEndpoint)});
  }
  if (!s->IntranetEndpoint.empty()) {
    table.Append({"IntranetEndpoint", base::Colorize(base::Color::kHiGreen, s->IntranetEndpoint)});
  }
  // One row per configuration line, with the label on the first only. An object such as
  // {"b":1,"a":2} becomes four rows: the opening brace, "a", "b" and the closing brace.
  std::vector<std::string> lines = SplitLines(ConfigText(s->ServiceConfig));
  for (size_t i = 0; i < lines.size(); ++i) table.Append({i == 0 ? "ServiceConfig" : "", lines[i]});
  table.Print();
  return {};
}

base::Result<void> List(const settings::RootConfiguration& settings,
                        const settings::ListConfiguration& config) {
  // The lambda borrows config by reference, which is fine because SendServiceRequest calls it
  // before returning. Errors of the call come back already passed through HandleError, so they are
  // returned as they are.
  base::Result<util::JQ> reply = SendServiceRequest(settings, [&](core::Request& r) {
    return core::ListServiceRequest(r, config.Sort, config.Filter);
  });
  if (!reply) return base::Fail(reply.error());
  return PrintList(*reply, "ServiceList",
                   {"ServiceName", "CallerUID", "Region", "Instance", "CreateTime", "UpdateTime",
                    "Status", "Weight", "ServicePath"},
                   ServiceRow);
}

// The request is kept in this function instead of going through SendServiceRequest, so the failed
// call has to be handed to HandleError here. A reply that lacks "Workers" is a different failure,
// reported by PrintList without that step.
base::Result<void> Worker(const settings::RootConfiguration& settings, const std::string& service) {
  base::Result<std::unique_ptr<core::Request>> request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  console::NameAndRegion target = SplitArgument(settings, service);
  base::Result<util::JQ> reply = core::ShowWorkersRequest(**request, target.name, target.region);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));
  return PrintList(*reply, "Workers",
                   {"InstanceName", "InnerIp", "HostIp", "StartAt", "Restarts", "Status", "Ready",
                    "Reason", "LastState"},
                   WorkerRow);
}

base::Result<void> DescServiceLogs(const settings::RootConfiguration& settings,
                                   const settings::LogConfiguration& config,
                                   const std::string& service, const std::string& instance) {
  base::Result<std::unique_ptr<core::Request>> request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  console::NameAndRegion target = SplitArgument(settings, service);
  base::Result<util::JQ> reply =
      core::DescServiceLogsRequest(**request, target.name, target.region, instance,
                                   config.Container, config.Tail, config.Before, config.Previous);
  if (!reply) return base::Fail((*request)->HandleError(reply.error()));
  // The log text is the whole point of the command, so a reply without "LogInfo" is an error and
  // not an empty log.
  base::Result<std::string> log = reply->QueryToString("LogInfo");
  if (!log) return base::Fail(log.error());
  console::Info(*log);
  return {};
}

// Takes no service argument: the certificate is asked for with the settings alone. A failed call
// prints a line of its own before the error is returned, and a reply from which "CACertData"
// cannot be read prints the heading with nothing below it and succeeds.
base::Result<void> GetCACert(const settings::RootConfiguration& settings) {
  base::Result<std::unique_ptr<core::Request>> request = core::NewRequest(settings);
  if (!request) return base::Fail(request.error());
  base::Result<util::JQ> reply = core::GetCACertRequest(**request);
  if (!reply) {
    console::Info("Get Error");
    return base::Fail((*request)->HandleError(reply.error()));
  }
  console::Info("CA certification:\n" + reply->QueryToString("CACertData").value_or(""));
  return {};
}

}  // namespace vemocmd
