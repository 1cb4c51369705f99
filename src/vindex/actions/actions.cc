/*
 * Carries out the `vindex` actions as requests to the platform. An action on a service splits its
 * argument into region and name, builds a request on the common service path, and either sends a
 * JSON record or prints what the reply holds. Replies go through Settle, which reduces an error
 * and lets the request report it, so the actions only pass it on. The status action differs in
 * that it may poll, with a new request each time, before a last request decides its result.
 */
#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string_view>

#include "base/console.h"
#include "base/random.h"
#include "base/retry.h"
#include "base/strconv.h"
#include "cloudsdk/sdk/errors/errors.h"
#include "vemocmd/console/interaction.h"
#include "vemocmd/console/table.h"
#include "vemocmd/core/operations.h"
#include "vemocmd/core/request.h"
#include "vindex/actions/vindex.h"
#include "vindex/api/records.h"

namespace vindex {
namespace {

// The bracketed names are filled by the AddPathParam calls in ServiceRequest, so the two places
// must keep the same spelling.
constexpr std::string_view kServicePath = "/api/vindex/[region]/[srvname]";
constexpr const char* kJson = "application/json";

using Reply = base::Result<util::JQ>;
using RequestPtr = std::unique_ptr<core::Request>;

// The status wait: at most `MaxInterval` polls, `Interval` seconds after
// each one that does not match.
base::RetryPolicy StatusWait(const statusOption& option) {
  // The most whole seconds a base::Duration can hold; without this cap a huge interval could
  // overflow when it is converted.
  constexpr std::int64_t kLongest =
      std::chrono::duration_cast<std::chrono::seconds>(base::Duration::max()).count();
  // A negative interval becomes no wait, so -5 gives 0 seconds, and MaxInterval is cut to the
  // largest int before the narrowing cast. No lower bound is set for it: statusVIndex calls this
  // only when MaxInterval is above 0.
  return {.interval = std::chrono::seconds(std::clamp<std::int64_t>(option.Interval, 0, kLongest)),
          .limit = static_cast<int>(
              std::min<std::int64_t>(option.MaxInterval, std::numeric_limits<int>::max())),
          .wait_last = true};
}

console::NameAndRegion Split(const RootConfiguration& root, const std::string& service) {
  // The current region goes in as a callback, not as a value, so GetNameAndRegion decides whether
  // the lookup runs at all.
  return console::GetNameAndRegion(service,
                                   [&] { return core::GetCurrentRegionFor(root, service); });
}

// A request to the service path with `suffix`, a JSON content type when
// `json` is set.
base::Result<RequestPtr> ServiceRequest(const RootConfiguration& root,
                                        const console::NameAndRegion& target, const char* method,
                                        std::string_view suffix, bool json) {
  auto request = core::NewRequest(root);
  if (!request) return base::Fail(request.error());
  core::Request& r = **request;
  r.SetUriPattern(std::string(kServicePath) + std::string(suffix));
  r.AddPathParam("region", target.region);
  r.AddPathParam("srvname", target.name);
  r.SetMethod(method);
  if (json) r.SetContentType(kJson);
  return std::move(*request);
}

// The result handling every action shares: the reduced error, after the
// request has printed its own request-id line for it.
Reply Settle(core::Request& request, Reply reply) {
  // Two functions share one name: the free HandleError reduces the error, the request's own member
  // then reports it. The member's result is dropped because the caller is to get the reduced
  // error.
  if (auto handled = HandleError(reply); !handled) {
    (void)request.HandleError(handled.error());
    return base::Fail(handled.error());
  }
  return reply;
}

// Keeps only success or failure; the content of the reply is dropped. A body that cannot be set
// fails before anything is sent and does not pass through Settle.
base::Result<void> SendBody(core::Request& request, const base::OrderedJson& body) {
  if (auto set = request.SetContentFrom(body); !set) return set;
  auto reply = Settle(request, request.PerformRequest(true));
  if (!reply) return base::Fail(reply.error());
  return {};
}

// The part that createVIndex, modifyVIndex and SendVersion have in common: the service is named in
// the body as well as in the path.
VIndexRequest Entry(const console::NameAndRegion& target) {
  VIndexRequest body;
  body.Name = target.name;
  body.Region = target.region;
  return body;
}

// Sends the service's entry with one version.
base::Result<void> SendVersion(core::Request& request, const console::NameAndRegion& target,
                               VIndexVersion version) {
  VIndexRequest body = Entry(target);
  body.Versions = std::vector<VIndexVersion>{std::move(version)};
  return SendBody(request, ToJson(body));
}

// What "%v" prints for a decoded value; "<nil>" for none.
std::string ValueText(const base::Json* value) {
  if (value == nullptr || value->is_null()) return "<nil>";
  // Text has to leave before the final dump, which would put it in JSON quotes: abc prints as abc,
  // not as "abc".
  if (value->is_string()) return value->get<std::string>();
  if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
  if (value->is_number_float()) return base::FormatFloat(value->get<double>());
  // Integers, arrays and objects are left for this line: 3 gives 3, and a list of 1 and 2 gives
  // [1,2].
  return value->dump();
}

// A table of the listed entries, one row per entry of the reply's array (none
// when the reply is no array). `members` name the cells; those marked as
// numbers print as "%v" does, the others only when they are text.
void PrintList(const util::JQ& reply, const std::vector<std::string>& headers,
               const std::vector<std::pair<const char*, bool>>& members) {
  console::Table table;
  table.SetHeader(headers);
  if (auto list = reply.QueryToArray("."); list && (*list)->is_array()) {
    for (const base::Json& entry : **list) {
      // The cells start empty and the row is appended even for an entry that is no object, so the
      // table has as many rows as the array has entries.
      std::vector<std::string> row(members.size());
      if (entry.is_object()) {
        for (size_t i = 0; i < members.size(); ++i) {
          auto [name, number] = members[i];
          auto member = entry.find(name);
          // A missing member becomes a null pointer: a number cell then reads "<nil>", while a
          // text cell stays empty, as it also does for a member that is no text.
          const base::Json* value = member == entry.end() ? nullptr : &*member;
          if (number) {
            row[i] = ValueText(value);
          } else if (value != nullptr && value->is_string()) {
            row[i] = value->get<std::string>();
          }
        }
      }
      table.Append(row);
    }
  }
  table.Print();
}

// Takes over the request and prints the array in its reply; after an error no table is printed.
// Headers and members are matched by position, so both lists need the same order and length.
base::Result<void> ListVersionsOrServices(
    RequestPtr request, const std::vector<std::string>& headers,
    const std::vector<std::pair<const char*, bool>>& members) {
  auto reply = Settle(*request, request->PerformRequest(true));
  if (!reply) return base::Fail(reply.error());
  PrintList(*reply, headers, members);
  return {};
}

// The reply of a poll, also when the mode returned it together with an error.
std::optional<util::JQ> ReplyOf(const Reply& reply) {
  if (reply) return *reply;
  // A ModeError carries the reply it came with, so a poll can still read the status from it. Other
  // errors give nothing, which statusVIndex counts as no match.
  if (const auto* own = reply.error().detail<core::ModeError>()) return own->Reply;
  return std::nullopt;
}

}  // namespace

base::Result<void> HandleError(const base::Result<util::JQ>& reply) {
  if (reply) return {};
  const base::Error& error = reply.error();
  const auto* server = error.detail<cloudsdk::errors::ServerError>();
  // The null test has to come first, since the other two read through the pointer. A server error
  // of status 404 passes on to the line below and keeps only its message; one of status 200 is
  // returned whole.
  if (server == nullptr || server->HttpStatus() == 0 || server->HttpStatus() == 200) {
    return base::Fail(error);
  }
  return base::Fail(base::ErrorKind::kServer, server->Message());
}

base::Result<void> createVIndex(const RootConfiguration& root, createOption& option,
                                const std::string& service, const std::string& file) {
  // The file is merged into the caller's option before anything is read from it, as the record
  // below is filled from the merged values. A file that cannot be merged ends the action before a
  // request is built.
  if (!file.empty()) {
    if (auto merged = MergeDescriptionFile(option, file); !merged) return merged;
  }
  auto target = Split(root, service);
  auto request = ServiceRequest(root, target, "POST", "", true);
  if (!request) return base::Fail(request.error());
  VIndexRequest body = Entry(target);
  body.RequestID = base::NewUuid();
  body.Token = option.Token;
  body.GenerateToken = option.GenerateToken;
  body.Metadata.CPU = option.Cpu;
  body.Metadata.GPU = option.Gpu;
  body.Metadata.Memory = option.Mem;
  body.Metadata.Resource = option.Resource;
  body.Metadata.Gateway = option.Gateway;
  body.Partition = option.Partition;
  body.Replication = option.Replication;
  body.AggregatorCpu = option.AggregatorCpu;
  body.AggregatorMemory = option.AggregatorMemory;
  body.AggregatorReplication = option.AggregatorReplication;
  return SendBody(**request, ToJson(body));
}

// Sends a PUT to the path that createVIndex posts to, with the same kind of record. The token,
// gateway and aggregator fields are not set here and keep the defaults of the record.
base::Result<void> modifyVIndex(const RootConfiguration& root, const modifyOption& option,
                                const std::string& service) {
  auto target = Split(root, service);
  auto request = ServiceRequest(root, target, "PUT", "", true);
  if (!request) return base::Fail(request.error());
  VIndexRequest body = Entry(target);
  body.RequestID = base::NewUuid();
  body.Metadata.CPU = option.Cpu;
  body.Metadata.GPU = option.Gpu;
  body.Metadata.Memory = option.Mem;
  body.Metadata.Resource = option.Resource;
  body.Partition = option.Partition;
  body.Replication = option.Replication;
  return SendBody(**request, ToJson(body));
}

base::Result<void> deleteVIndex(const RootConfiguration& root, const deleteOption& option,
                                const std::string& service) {
  auto target = Split(root, service);
  auto request = ServiceRequest(root, target, "DELETE", "", true);
  if (!request) return base::Fail(request.error());
  // The nested braces make a JSON object; with Force set the body is {"force":"1"}, a text and not
  // a boolean.
  return SendBody(**request, base::OrderedJson{{"force", option.Force ? "1" : "0"}});
}

base::Result<void> deployVIndex(const RootConfiguration& root, const std::string& service,
                                const std::string& version) {
  auto target = Split(root, service);
  auto request = ServiceRequest(root, target, "POST", "/switch", true);
  if (!request) return base::Fail(request.error());
  // Only the version's name is filled in; the timestamp and status that the `versions` actions set
  // keep their defaults.
  VIndexVersion entry;
  entry.Version = version;
  return SendVersion(**request, target, std::move(entry));
}

// Works in two ways. With WaitFor set and no Log, it polls until HttpMsg matches or the polls run
// out, then sends one last request and prints nothing from its reply. Otherwise it sends a single
// request and prints the value found under Key.
base::Result<void> statusVIndex(const RootConfiguration& root, const statusOption& option,
                                const std::string& service) {
  auto target = Split(root, service);
  // A log is asked for through the same query parameter: Log "worker" with TailLines 50 sends
  // "@worker:50" in place of Key.
  std::string key =
      option.Log.empty() ? option.Key : "@" + option.Log + ":" + std::to_string(option.TailLines);
  // Every poll gets a request of its own, signed afresh: a token made once
  // would expire during a long wait.
  auto make = [&]() -> base::Result<RequestPtr> {
    auto request = ServiceRequest(root, target, "GET", "/status", false);
    if (request) (*request)->AddQueryParam("key", key);
    return request;
  };
  // This request serves the first poll or the single query further down; when there is a wait but
  // MaxInterval is 0 or less, it is replaced without being sent.
  auto request = make();
  if (!request) return base::Fail(request.error());

  if (option.Log.empty() && !option.WaitFor.empty()) {
    // The comparison is with the quoted form: WaitFor Ready matches only when QueryToString yields
    // "Ready" with its quotes. The whole text has to be equal, not a part of it.
    const std::string awaited = "\"" + option.WaitFor + "\"";
    if (option.MaxInterval > 0) {
      base::Retry(StatusWait(option), [&](int poll) {
        // Poll 0 uses the request built before the loop; later polls replace it with their own.
        if (poll > 0) {
          request = make();
          // Ends the loop with the error left in `request`, where the check after the loop finds
          // it.
          if (!request) return base::Step::kDone;
        }
        // A failed poll is reported by Settle but does not end the wait; it is one more poll
        // without a match, unless its error carries a matching reply.
        Reply reply = (*request)->PerformRequest(true);
        (void)Settle(**request, reply);
        // Settle worked on a copy, so `reply` still holds the error as it was performed, with the
        // detail that ReplyOf looks for.
        auto jq = ReplyOf(reply);
        return jq && jq->QueryToString("HttpMsg").value_or("") == awaited ? base::Step::kDone
                                                                          : base::Step::kRetry;
      });
      // Only a request that could not be built fails here. Running out of polls is no error and
      // goes on to the last request.
      if (!request) return base::Fail(request.error());
    }
    // Sent whether the status was reached or not; its outcome alone is the result of the action
    // once the wait is over.
    request = make();
    if (!request) return base::Fail(request.error());
    auto last = Settle(**request, (*request)->PerformRequest(true));
    if (!last) return base::Fail(last.error());
    return {};
  }

  auto reply = Settle(**request, (*request)->PerformRequest(true));
  if (!reply) return base::Fail(reply.error());
  // The reply is searched by Key in each case, also when the request asked for a log.
  auto value = reply->Query(option.Key);
  // A query that fails prints nothing and still counts as success.
  if (!value) return {};
  // Text is printed bare; other values follow as JSON indented with tabs.
  if ((*value)->is_string()) {
    base::Out() << base::OutText((*value)->get<std::string>()) << "\n";
    return {};
  }
  if (auto text = base::MarshalIndent(**value, "\t")) base::Out() << *text << "\n";
  return {};
}

base::Result<void> listVIndex(const RootConfiguration& root) {
  // Goes to core::NewRequest directly, because without a service there is no region or name for
  // ServiceRequest to put in the path.
  auto request = core::NewRequest(root);
  if (!request) return base::Fail(request.error());
  (*request)->SetUriPattern("/api/vindex");
  (*request)->SetMethod("GET");
  return ListVersionsOrServices(
      std::move(*request), {"Name", "CreateTime", "Partitions", "Replications"},
      {{"Name", false}, {"CreatedAt", false}, {"PartitionNum", true}, {"ReplicationNum", true}});
}

base::Result<void> versionsBuildVIndex(const RootConfiguration& root, versionsBuildOption& option,
                                       const std::string& service, const std::string& file) {
  auto target = Split(root, service);
  auto request = ServiceRequest(root, target, "PUT", "/versions", true);
  if (!request) return base::Fail(request.error());
  // Merged before the version is checked and the record is filled, so the version's name may come
  // from the file alone.
  if (!file.empty()) {
    if (auto merged = MergeDescriptionFile(option, file); !merged) return merged;
  }
  if (option.Version.empty()) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "version name is required for building vector index");
  }
  VIndexVersion version;
  version.Version = option.Version;
  version.Timestamp = Timestamp();
  version.Source = option.Source;
  version.Result = option.Result;
  // The build parameters travel in Message, the member that versionsListVindex shows under
  // "Parameters".
  version.Message = option.Parameters;
  version.Status = "CREATE";
  version.CPU = option.Cpu;
  version.Memory = option.Mem;
  version.GPU = option.Gpu;
  version.Resource = option.Resource;
  version.Categorized = option.Categorized;
  version.Overall = option.Overall;
  return SendVersion(**request, target, std::move(version));
}

// Differs from versionsBuildVIndex in the status it sends, "OK" in place of "CREATE", and in
// leaving the source, CPU, memory, GPU and resource fields at the defaults of the record.
base::Result<void> versionsImportVIndex(const RootConfiguration& root, versionsImportOption& option,
                                        const std::string& service, const std::string& file) {
  auto target = Split(root, service);
  auto request = ServiceRequest(root, target, "PUT", "/versions", true);
  if (!request) return base::Fail(request.error());
  if (!file.empty()) {
    if (auto merged = MergeDescriptionFile(option, file); !merged) return merged;
  }
  if (option.Version.empty()) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "version name is required for importing vector index");
  }
  VIndexVersion version;
  version.Version = option.Version;
  version.Timestamp = Timestamp();
  version.Result = option.Result;
  version.Message = option.Parameters;
  version.Status = "OK";
  version.Categorized = option.Categorized;
  version.Overall = option.Overall;
  return SendVersion(**request, target, std::move(version));
}

// Deleting a version is a PUT to the same path as build and import; the status "DELETE" in the
// entry tells it apart, not the HTTP method.
base::Result<void> versionsDeleteVIndex(const RootConfiguration& root, const std::string& service,
                                        const std::string& version) {
  auto target = Split(root, service);
  auto request = ServiceRequest(root, target, "PUT", "/versions", true);
  if (!request) return base::Fail(request.error());
  if (version.empty()) {
    return base::Fail(base::ErrorKind::kInvalidArgument,
                      "version name is required for building vector index");
  }
  VIndexVersion entry;
  entry.Version = version;
  entry.Timestamp = Timestamp();
  entry.Status = "DELETE";
  return SendVersion(**request, target, std::move(entry));
}

// The four members are text cells, so one that is missing or no text leaves its cell empty rather
// than showing "<nil>".
base::Result<void> versionsListVindex(const RootConfiguration& root, const std::string& service) {
  auto target = Split(root, service);
  auto request = ServiceRequest(root, target, "GET", "/versions", true);
  if (!request) return base::Fail(request.error());
  return ListVersionsOrServices(
      std::move(*request), {"Name", "Status", "Result URL", "Parameters"},
      {{"Version", false}, {"Status", false}, {"Result", false}, {"Message", false}});
}

}  // namespace vindex
