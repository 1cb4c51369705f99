/*
 * Answers the platform's HTTP API from in-memory tables and keeps the requests for tests to
 * inspect. The HTTP handler builds a RecordedRequest and gives it to Server::Handle, which, under
 * one mutex, names the operation, lets Answer check the credentials and find a reply, and stores
 * the request. An accepted request is offered to the responder, then to the scripted replies, then
 * to Model::Route. Statuses move when a client polls an entry, not with time. The setters and
 * getters for tests take the same mutex, and steps can be set just for an entry that exists.
 */
#include "fakes/platform/server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <ctime>
#include <optional>

#include "base/clock.h"
#include "fakes/platform/checks.h"
#include "fakes/wire/wire.h"

namespace fakes::platform {

using json = nlohmann::json;

// Defined in this source file, which lets the httplib include stay here too.
class HttpListener {
 public:
  httplib::Server server;
};

namespace {

using wire::Lower;

// Uses the clock that Answer also checks request dates against, and writes UTC. The text has 19
// characters, so it fits the buffer with its terminator.
std::string TimeText() {
  std::time_t t = std::chrono::system_clock::to_time_t(base::CurrentClock().Now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// A status sequence: each Advance shows the next step and stays on the last.
struct Sequence {
  // A step is a status, or a status and a message split at the first bar: "Failed|no quota" gives
  // "Failed" and "no quota".
  Steps steps;
  // Index of the step that the next Advance shows; it stops growing at steps.size().
  size_t next = 0;

  bool done() const { return next >= steps.size(); }
  // The step's status and its message ("" when the step has none).
  std::pair<std::string, std::string> Advance() {
    if (steps.empty()) return {};
    // With Creating, Creating, Running, next runs from 0 to 3; the fourth call reads index min(3,
    // 2) = 2 and shows Running again.
    const std::string& step = steps[std::min(next, steps.size() - 1)];
    if (next < steps.size()) ++next;
    size_t bar = step.find('|');
    if (bar == std::string::npos) return {step, ""};
    return {step.substr(0, bar), step.substr(bar + 1)};
  }
};

// The record is what a describe returns as it stands; the sequence feeds its Status, and the
// workers are served by an operation of their own.
struct ServiceEntry {
  json record;
  Sequence sequence;
  json workers = json::array();
  // -1 means not deleted. DELETE sets 1: the first describe shows Terminating and brings it to 0,
  // the second removes the entry and gets 404.
  int vanish_after = -1;  // describes left before a deleted service is gone
};

// InstanceCount and CpuCount in the record are derived from the instances, so code that changes
// the list has to write them again.
struct ResourceEntry {
  json record;
  Sequence sequence;
  json instances = json::array();
};

struct TaskEntry {
  json record;
  Sequence sequence;
};

// The versions are kept in the order they were added, and their names are unique because VIndex
// refuses a second one of the same name.
struct VIndexEntry {
  json record;
  Sequence sequence;
  json versions = json::array();
};

using Key = std::pair<std::string, std::string>;

// Splits first and decodes after, so an encoded slash stays inside its segment. Empty segments are
// dropped: /api//tasks/ gives "api" and "tasks".
std::vector<std::string> Segments(std::string_view raw_path) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < raw_path.size()) {
    size_t slash = raw_path.find('/', pos);
    if (slash == std::string_view::npos) slash = raw_path.size();
    if (slash > pos) out.push_back(PercentDecode(raw_path.substr(pos, slash - pos), false));
    pos = slash + 1;
  }
  return out;
}

std::optional<long long> ParseInt(const std::string& text) {
  if (text.empty()) return std::nullopt;
  size_t used = 0;
  try {
    long long v = std::stoll(text, &used);
    // The whole text must be a number: "12" is taken, "12x" stops at used = 2 and gives nothing.
    // stoll throws on text without digits and on overflow, and both end as nullopt.
    if (used == text.size()) return v;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Reads a member that may be spelled in several ways; the first present wins.
json Member(const json& body, std::initializer_list<const char*> names) {
  // Giving null for anything but an object lets calls be nested, as when the region is looked up
  // in a metadata member that may be missing.
  if (!body.is_object()) return nullptr;
  for (const char* name : names) {
    if (body.contains(name)) return body[name];
  }
  return nullptr;
}

// Does not convert: a JSON number yields the fallback, so the operations that read a number
// through Text and ParseInt want it sent as a string.
std::string Text(const json& value, const std::string& fallback = "") {
  return value.is_string() ? value.get<std::string>() : fallback;
}

// Takes 2 and "2" alike; text that is no whole number, null and other types give the fallback.
long long Number(const json& value, long long fallback) {
  if (value.is_number()) return value.get<long long>();
  if (value.is_string()) return ParseInt(value.get<std::string>()).value_or(fallback);
  return fallback;
}

// The operations of the API by method and path; "*" is any one segment.
struct Operation {
  // The path leaves out the leading "api" segment, which OperationOf checks by itself.
  const char* method;
  std::vector<std::string_view> path;
  const char* name;
};

// This table just gives a request its name for the record. Route chooses the handler without it,
// so a new operation needs an entry here and a branch in Route or in its group's handler.
const std::vector<Operation>& Operations() {
  static const std::vector<Operation> operations = {
      {"POST", {"services"}, "CreateService"},
      {"GET", {"services"}, "ListService"},
      {"GET", {"services", "region"}, "GetCurrentRegion"},
      {"GET", {"services", "zib_authorize"}, "GetZibAuthorize"},
      {"GET", {"services", "*", "*"}, "DescService"},
      {"POST", {"services", "*", "*"}, "UpdateService"},
      {"DELETE", {"services", "*", "*"}, "DeleteService"},
      {"PUT", {"services", "*", "*", "start"}, "StartService"},
      {"PUT", {"services", "*", "*", "stop"}, "StopService"},
      {"GET", {"services", "*", "*", "worker"}, "ShowWorkers"},
      {"POST", {"services", "*", "*", "version"}, "SetVersion"},
      {"PUT", {"services", "*", "*", "release"}, "ReleaseService"},
      {"PUT", {"services", "*", "*", "mirror"}, "MirrorService"},
      {"POST", {"services", "*", "*", "autoscaler"}, "AutoScaleService"},
      {"DELETE", {"services", "*", "*", "autoscaler"}, "DeleteScaleService"},
      {"GET", {"services", "*", "*", "sync"}, "SyncService"},
      {"GET", {"services", "*", "*", "instance", "*", "log"}, "DescServiceLogs"},
      {"DELETE", {"services", "*", "*", "instances"}, "DeleteServiceWorker"},
      {"GET", {"env", "cert"}, "GetCACert"},
      {"GET", {"resources"}, "ListResource"},
      {"POST", {"resources"}, "CreateResource"},
      {"GET", {"resources", "*", "*"}, "DescribeResource"},
      {"DELETE", {"resources", "*", "*"}, "DeleteResource"},
      {"GET", {"resources", "*", "*", "instances"}, "ListResourceInstance"},
      {"POST", {"resources", "*", "*", "instances", "delete"}, "DeleteResourceInstance"},
      {"POST", {"resources", "*", "*", "network"}, "ResourceNetwork"},
      {"GET", {"tasks"}, "ListTask"},
      {"POST", {"tasks"}, "CreateTask"},
      {"GET", {"tasks", "*", "*"}, "DescTask"},
      {"DELETE", {"tasks", "*", "*"}, "DeleteTask"},
      {"GET", {"vindex"}, "ListVIndex"},
      {"POST", {"vindex", "*", "*"}, "CreateVIndex"},
      {"PUT", {"vindex", "*", "*"}, "ModifyVIndex"},
      {"DELETE", {"vindex", "*", "*"}, "DeleteVIndex"},
      {"POST", {"vindex", "*", "*", "switch"}, "DeployVIndex"},
      {"GET", {"vindex", "*", "*", "status"}, "StatusVIndex"},
      {"GET", {"vindex", "*", "*", "versions"}, "ListVIndexVersions"},
      {"PUT", {"vindex", "*", "*", "versions"}, "VersionsVIndex"},
  };
  return operations;
}

std::string OperationOf(const RecordedRequest& request) {
  std::vector<std::string> seg = Segments(request.path);
  if (seg.empty() || seg[0] != "api") return "";
  for (const Operation& op : Operations()) {
    // The +1 accounts for "api": a path of three segments in the table matches four in the
    // request. The same shift appears in seg[i + 1] below.
    if (op.method != request.method || op.path.size() + 1 != seg.size()) continue;
    bool same = true;
    for (size_t i = 0; i < op.path.size() && same; ++i) {
      same = op.path[i] == "*" || op.path[i] == seg[i + 1];
    }
    if (same) return op.name;
  }
  // An unknown path gets an empty name and is still answered and recorded.
  return "";
}

}  // namespace

// The tables and handlers behind the API. The methods take no lock themselves; the Server methods
// that reach them hold mu_. Request, query and request_id are set by Answer before Route runs and
// hold for that one request.
struct Server::Model {
  std::string region;
  std::map<Key, ServiceEntry> services;
  std::map<Key, ResourceEntry> resources;
  std::map<Key, TaskEntry> tasks;
  std::map<Key, VIndexEntry> vindexes;
  // Copied into each service created by POST, so changing it leaves existing services alone. With
  // these steps the third describe is the first to show Running.
  Steps default_service_steps = {"Creating", "Creating", "Running"};
  Steps default_task_steps = {"Pending", "Running", "Completed"};
  // Must be a JSON object, because Route adds a Type member to a copy of it.
  json zib = {{"SecurityToken", "fake-sts-token"},
              {"AccessKeyId", "fake-sts-id"},
              {"AccessKeySecret", "fake-sts-secret"},
              {"Endpoint", "127.0.0.1:9000"},
              {"Bucket", "vemo-bucket"},
              {"Path", "users/fake/"}};
  // One counter for service ids, generated resource names and instance names. From 0, a nameless
  // resource with two instances becomes vemo-r-1, with vemo-r-1-i2 and vemo-r-1-i3.
  int serial = 0;

  // Per request.
  const RecordedRequest* request = nullptr;
  // Reading a parameter with [] adds an empty one if it is missing, so handlers that must tell
  // missing from empty test contains first.
  std::map<std::string, std::string> query;
  std::string request_id;

  // Adds Code and RequestId to the body, which therefore has to be an object; a string index on an
  // array would throw. Lists sent as bare arrays go through OkArray.
  Reply Ok(json body) {
    body["Code"] = 200;
    body["RequestId"] = request_id;
    return Reply{200, body.dump()};
  }
  Reply OkArray(const json& array) { return Reply{200, array.dump()}; }
  Reply Fail(int status, const std::string& message) {
    json body = {{"Code", status}, {"Message", message}, {"RequestId", request_id}};
    return Reply{status, body.dump()};
  }
  // The key holds region or cluster first and name second, while the message names them the other
  // way round: service [a] in [r1] not found.
  Reply NotFound(const std::string& what, const Key& key) {
    return Fail(404, what + " [" + key.second + "] in [" + key.first + "] not found");
  }
  // Gives nullopt for text that is not JSON, the empty body included. Valid JSON of another type
  // does come back, so callers that need an object test for it.
  std::optional<json> Body() {
    json body = json::parse(request->body, nullptr, false);
    if (body.is_discarded()) return std::nullopt;
    return body;
  }

  // --- services -----------------------------------------------------------

  json NewService(const std::string& svc_region, const std::string& name) {
    std::string now = TimeText();
    return {{"Status", ""},
            {"Reason", ""},
            {"ServiceUid", "svc-" + std::to_string(++serial)},
            {"ServiceName", name},
            {"Region", svc_region},
            {"CallerUID", "fake-caller"},
            {"Createtime", now},
            {"Updatetime", now},
            {"AccessToken", "token-" + name},
            {"PrivateToken", "private-" + name},
            {"TotalInstance", 1},
            {"PendingInstance", 0},
            {"RunningInstance", 0},
            {"CPU", 1},
            {"GPU", 0},
            {"Memory", 1000},
            {"Image", ""},
            {"Weight", 100},
            {"LatestVersion", 1},
            {"CurrentVersion", 1},
            {"ServiceConfig", "{}"},
            {"Message", ""},
            {"ServicePath", "/api/predict/" + name},
            {"InternetEndpoint", "http://" + svc_region + ".vemo.example/api/predict/" + name},
            {"IntranetEndpoint", "http://" + svc_region + ".vpc.vemo.example/api/predict/" + name}};
  }

  // Builds the list anew from TotalInstance and ServiceName, so both must be set before. Two
  // instances of "demo" become demo-0 and demo-1; workers deleted earlier come back.
  void SetWorkers(ServiceEntry& entry) {
    entry.workers = json::array();
    const json& r = entry.record;
    for (long long i = 0; i < r["TotalInstance"].get<long long>(); ++i) {
      std::string n = std::to_string(i);
      entry.workers.push_back({{"InstanceName", r["ServiceName"].get<std::string>() + "-" + n},
                               {"InnerIP", "10.0.0." + n},
                               {"HostIP", "192.168.0." + n},
                               {"StartAt", r["Createtime"]},
                               {"RestartCount", 0},
                               {"Status", "Running"},
                               {"ReadyProcesses", 1},
                               {"TotalProcesses", 1},
                               {"Reason", ""},
                               {"LastState", json::array()}});
    }
  }

  // One describe: the next status step and the instance counts it implies.
  void AdvanceService(ServiceEntry& entry) {
    json& r = entry.record;
    // Tested before the sequence, so a deleted service stays Terminating even if new steps were
    // set after the delete.
    if (entry.vanish_after > 0) {
      --entry.vanish_after;
      r["Status"] = "Terminating";
      return;
    }
    // Without steps the record keeps its status and counts, whatever they were set to.
    if (entry.sequence.steps.empty()) return;
    auto [status, message] = entry.sequence.Advance();
    r["Status"] = status;
    r["Message"] = message.empty() ? "Service is " + Lower(status) : message;
    long long total = r["TotalInstance"].get<long long>();
    // Stopping still counts as running. With a total of 3, Running gives 3 running and 0 pending,
    // Creating gives 0 and 3, and Stopped gives 0 and 0.
    bool running = status == "Running" || status == "Stopping";
    bool idle = status == "Stopped" || status == "Failed";
    r["RunningInstance"] = running ? total : 0;
    r["PendingInstance"] = running || idle ? 0 : total;
  }

  // POST creates a service; otherwise the services are listed. Route lets just GET and POST
  // through to here. Listing does not advance any sequence.
  Reply Services(const std::string& method) {
    if (method == "POST") {
      std::optional<json> body = Body();
      if (!body || !body->is_object()) return Fail(400, "service config is not a JSON object");
      std::string name = Text(Member(*body, {"name", "ServiceName"}));
      if (name.empty()) return Fail(400, "service name is required");
      json metadata = Member(*body, {"metadata"});
      // The region is looked for in the body, then in its metadata, and last the server's own is
      // used.
      std::string svc_region = Text(Member(*body, {"region"}), Text(Member(metadata, {"region"})));
      if (svc_region.empty()) svc_region = region;
      Key key{svc_region, name};
      // A deleted service still holds its name until a describe has removed it, so creating it
      // again before that is refused.
      if (services.contains(key)) return Fail(400, "service [" + name + "] already exists");
      ServiceEntry entry{NewService(svc_region, name), Sequence{default_service_steps}};
      entry.record["TotalInstance"] = Number(Member(metadata, {"instance"}), 1);
      entry.record["CPU"] = Number(Member(metadata, {"cpu"}), 1);
      entry.record["GPU"] = Number(Member(metadata, {"gpu"}), 0);
      entry.record["Memory"] = Number(Member(metadata, {"memory"}), 1000);
      entry.record["Image"] = Text(Member(*body, {"image", "processor"}));
      // Kept as text; a later update parses it and merges its changes into it.
      entry.record["ServiceConfig"] = body->dump();
      entry.record["Status"] = "Creating";
      // Comes after TotalInstance has been set, since the workers are counted from it.
      SetWorkers(entry);
      services[key] = std::move(entry);
      return Ok({{"ServiceName", name},
                 {"Region", svc_region},
                 {"Status", "Creating"},
                 {"Message", "Service [" + name + "] is creating"}});
    }
    json list = json::array();
    // An empty or missing filter is found at position 0 of each name, so all services are listed.
    std::string filter = query["filter"];
    for (auto& [key, entry] : services) {
      if (entry.record["ServiceName"].get<std::string>().find(filter) != std::string::npos) {
        list.push_back(entry.record);
      }
    }
    if (std::string sort = query["sort"]; !sort.empty()) {
      // Sorts by any member of the record. One without that member counts as null, which sorts
      // before other types; the stable sort keeps equal ones in region and name order.
      std::stable_sort(list.begin(), list.end(), [&](const json& a, const json& b) {
        return a.value(sort, json()) < b.value(sort, json());
      });
    }
    return Ok({{"ServiceList", list}, {"TotalCount", list.size()}});
  }

  // Needs at least four segments, which Route ensures; a fifth names the operation. The region and
  // name are copied into key, so messages can use them after the entry is gone.
  Reply Service(const std::string& method, const std::vector<std::string>& seg) {
    Key key{seg[2], seg[3]};
    auto it = services.find(key);
    if (it == services.end()) return NotFound("service", key);
    ServiceEntry& entry = it->second;
    json& r = entry.record;
    const std::string& name = key.second;
    std::string op = seg.size() > 4 ? seg[4] : "";
    // The log path is the one with seven segments, so it is handled before longer paths are
    // refused.
    if (seg.size() == 7 && op == "instance" && seg[6] == "log" && method == "GET") {
      return Log(entry, seg[5]);
    }
    if (seg.size() > 5) return Fail(404, "no such operation");
    // Puts new steps in place without touching Status: the old status stays in the record until
    // the next describe shows the first step.
    auto restart = [&](Steps steps) {
      entry.sequence = Sequence{std::move(steps)};
      r["Updatetime"] = TimeText();
    };
    if (op.empty() && method == "GET") {
      // The second describe after a delete ends up here. Once erased, entry and r refer to
      // nothing, so the branch returns at once and uses just key.
      if (entry.vanish_after == 0) {
        services.erase(it);
        return NotFound("service", key);
      }
      AdvanceService(entry);
      return Ok(r);
    }
    if (op.empty() && method == "POST") {
      std::optional<json> body = Body();
      if (!body || !body->is_object()) return Fail(400, "service config is not a JSON object");
      // The stored config is the base and the body a merge patch: {"metadata":{"instance":2}}
      // changes that one value, and a null removes a member.
      json config = json::parse(r["ServiceConfig"].get<std::string>(), nullptr, false);
      if (!config.is_object()) config = json::object();
      config.merge_patch(*body);
      r["ServiceConfig"] = config.dump();
      json metadata = Member(config, {"metadata"});
      // Without an instance count in the merged config the present count stays.
      r["TotalInstance"] = Number(Member(metadata, {"instance"}), r["TotalInstance"]);
      SetWorkers(entry);
      restart({"Updating", "Running"});
      return Ok({{"Message", "Service [" + name + "] is updating"}});
    }
    if (op.empty() && method == "DELETE") {
      // The entry is just marked here. It stays in the table, and in listings, until describes
      // have counted vanish_after down.
      entry.sequence = Sequence{};
      entry.vanish_after = 1;
      return Ok(
          {{"Message", "Service [" + name + "] in region [" + key.first + "] is terminating"}});
    }
    if (op == "start" && method == "PUT") {
      restart({"Deploying", "Running"});
      return Ok({{"Message", "Service [" + name + "] is starting"}});
    }
    if (op == "stop" && method == "PUT") {
      restart({"Stopping", "Stopped"});
      return Ok({{"Message", "Service [" + name + "] is stopping"}});
    }
    if (op == "worker" && method == "GET") return Ok({{"Workers", entry.workers}});
    if (op == "version" && method == "POST") {
      std::optional<json> body = Body();
      // The version has to be a string such as "1", between 1 and LatestVersion; a missing body, a
      // number or other text leaves it empty and is refused.
      std::optional<long long> version =
          body ? ParseInt(Text(Member(*body, {"version"}))) : std::nullopt;
      if (!version || *version < 1 || *version > r["LatestVersion"].get<long long>()) {
        return Fail(400, "invalid version");
      }
      r["CurrentVersion"] = *version;
      restart({"Updating", "Running"});
      return Ok({{"Message", "Service [" + name + "] is switching version"}});
    }
    if (op == "release" && method == "PUT") {
      std::optional<json> body = Body();
      std::optional<long long> weight =
          body ? ParseInt(Text(Member(*body, {"weight"}))) : std::nullopt;
      // Both ends are allowed, 0 and 100. Unlike a version switch, a release does not start new
      // steps.
      if (!weight || *weight < 0 || *weight > 100) return Fail(400, "invalid weight");
      r["Weight"] = *weight;
      return Ok({{"Message", "Service [" + name + "] is released"}});
    }
    if (op == "mirror" && method == "PUT") {
      std::optional<json> body = Body();
      // Without a body the targets are null, so the test below stops at is_array before it would
      // read the body.
      json targets = body ? Member(*body, {"target"}) : json();
      if (!targets.is_array() || !Member(*body, {"ratio"}).is_number_integer()) {
        return Fail(400, "mirror needs target and ratio");
      }
      return Ok(
          {{"Message", "Traffic of service [" + name + "] is mirrored to " + targets.dump()}});
    }
    if (op == "autoscaler" && method == "POST") {
      std::optional<json> body = Body();
      if (!body || !body->is_object()) return Fail(400, "scaler config is not a JSON object");
      r["Autoscaler"] = *body;
      return Ok({{"Message", "Autoscaler of service [" + name + "] is set"}});
    }
    if (op == "autoscaler" && method == "DELETE") {
      // The member's presence in the record is what tells that a scaler is set, so a second delete
      // gets 404.
      if (!r.contains("Autoscaler")) return Fail(404, "service [" + name + "] has no autoscaler");
      r.erase("Autoscaler");
      return Ok({{"Message", "Autoscaler of service [" + name + "] is deleted"}});
    }
    if (op == "sync" && method == "GET") {
      return Ok({{"Message", "Service [" + name + "] is synchronized"}});
    }
    if (op == "instances" && method == "DELETE") {
      if (!query.contains("instanceList")) return Fail(400, "instanceList is required");
      std::string list = query["instanceList"];
      size_t removed = 0;
      // For "a-0,a-1" of size 7 the commas are taken at 3 and, capped by min, at 7; pos then goes
      // 0, 4, 8 and the loop ends. Names that match no worker are passed over and not counted.
      for (size_t pos = 0; pos <= list.size();) {
        size_t comma = std::min(list.find(',', pos), list.size());
        std::string instance = list.substr(pos, comma - pos);
        auto& w = entry.workers;
        auto found = std::find_if(w.begin(), w.end(),
                                  [&](const json& x) { return x["InstanceName"] == instance; });
        if (found != w.end()) {
          w.erase(found);
          ++removed;
        }
        pos = comma + 1;
      }
      return Ok({{"Message",
                  std::to_string(removed) + " instances of service [" + name + "] are deleted"}});
    }
    return Fail(404, "no such operation");
  }

  // All four parameters must be present, but the container may be empty; tail and before must be
  // whole numbers and previous the word true or false.
  Reply Log(ServiceEntry& entry, const std::string& instance) {
    for (const char* name : {"container", "tail", "before", "previous"}) {
      if (!query.contains(name)) return Fail(400, std::string(name) + " is required");
    }
    if (!ParseInt(query["tail"]) || !ParseInt(query["before"]) ||
        (query["previous"] != "true" && query["previous"] != "false")) {
      return Fail(400, "invalid log parameters");
    }
    bool known = std::any_of(entry.workers.begin(), entry.workers.end(),
                             [&](const json& w) { return w["InstanceName"] == instance; });
    if (!known) return Fail(404, "instance [" + instance + "] not found");
    return Ok({{"LogInfo", "log of " + instance + " container [" + query["container"] + "] tail " +
                               query["tail"] + "\nready"}});
  }

  // --- resource groups ----------------------------------------------------

  json NewInstance(const std::string& name, int index) {
    std::string n = std::to_string(index);
    return {{"InstanceName", name + "-i" + n},
            {"InstanceIp", "172.16.0." + n},
            {"InstanceStatus", "Ready"},
            {"InstanceCpu", 16},
            {"InstanceUsedCpu", 0},
            {"InstanceGpu", 0},
            {"InstanceUsedGpu", 0},
            {"InstanceMemory", "64Gi"},
            {"InstanceUsedMemory", "0Gi"},
            {"CreateTime", TimeText()},
            {"InstanceType", "ecs.fake.4xlarge"},
            {"ChargeType", "PostPaid"}};
  }

  // Adds to the instances that are there and then derives the counts from the whole list.
  void AddInstances(ResourceEntry& entry, long long count) {
    std::string name = entry.record["ResourceName"];
    for (long long i = 0; i < count; ++i) {
      entry.instances.push_back(NewInstance(name, ++serial));
    }
    entry.record["InstanceCount"] = entry.instances.size();
    // The 16 is the InstanceCpu that NewInstance gives each instance; the delete operation uses it
    // as well, so change all three together.
    entry.record["CpuCount"] = 16 * entry.instances.size();
  }

  // Creates the entry, or writes a fresh record into an existing one while keeping its instances
  // and steps. The reference stays valid as long as the map entry is not erased.
  ResourceEntry& CreateResource(const std::string& cluster, const std::string& name) {
    ResourceEntry& entry = resources[{cluster, name}];
    std::string now = TimeText();
    entry.record = {{"ResourceName", name},
                    {"ClusterId", cluster},
                    {"CreateTime", now},
                    {"UpdateTime", now},
                    {"OwnerUid", "fake-owner"},
                    {"InstanceCount", 0},
                    {"CpuCount", 0},
                    {"GpuCount", 0},
                    {"Status", "ResourceReady"},
                    {"Message", ""},
                    {"ExtraData", json::object()}};
    return entry;
  }

  // Like AdvanceService, but the message is taken from the step as it is, so a step without one
  // clears it.
  void AdvanceResource(ResourceEntry& entry) {
    if (entry.sequence.steps.empty()) return;
    auto [status, message] = entry.sequence.Advance();
    entry.record["Status"] = status;
    entry.record["Message"] = message;
  }

  Reply Resources(const std::string& method) {
    if (method == "POST") {
      std::optional<json> body = Body();
      if (!body || !body->is_object()) return Fail(400, "resource config is not a JSON object");
      std::string cluster = Text(Member(*body, {"ClusterId", "cluster_id", "region"}), region);
      std::string name = Text(Member(*body, {"ResourceName", "resource_name", "name"}));
      // A name is made up just when the body has none, from the counter that also numbers the
      // instances.
      if (name.empty()) name = "vemo-r-" + std::to_string(++serial);
      long long count = Number(Member(*body, {"InstanceCount", "EcsInstanceCount", "count"}), 1);
      // Refused before the table is touched, so a bad count leaves no empty resource behind.
      if (count < 1) return Fail(400, "instance count must be positive");
      auto it = resources.find({cluster, name});
      // A POST for a resource that exists adds instances to it, where services and tasks refuse a
      // second create.
      ResourceEntry& entry = it != resources.end() ? it->second : CreateResource(cluster, name);
      AddInstances(entry, count);
      entry.sequence = Sequence{{"ResourceCreating", "ResourceReady"}};
      return Ok({{"ResourceName", name},
                 {"ClusterId", cluster},
                 {"Message", "Resource [" + name + "] is creating instances"}});
    }
    json list = json::array();
    for (auto& [key, entry] : resources) list.push_back(entry.record);
    return Ok({{"Resources", list}});
  }

  // Needs at least four segments, as in Service. Here the count is tested for each operation, so
  // longer paths fall through to the 404 at the end.
  Reply Resource(const std::string& method, const std::vector<std::string>& seg) {
    Key key{seg[2], seg[3]};
    auto it = resources.find(key);
    if (it == resources.end()) return NotFound("resource", key);
    ResourceEntry& entry = it->second;
    const std::string& name = key.second;
    std::string op = seg.size() > 4 ? seg[4] : "";
    if (seg.size() == 4 && method == "GET") {
      AdvanceResource(entry);
      return Ok(entry.record);
    }
    if (seg.size() == 4 && method == "DELETE") {
      // Gone at once, with no Terminating phase as for services; name refers to the local key and
      // not to the erased entry.
      resources.erase(it);
      return Ok({{"Message", "Resource [" + name + "] is deleted"}});
    }
    if (seg.size() == 5 && op == "instances" && method == "GET") {
      return Ok({{"Instances", entry.instances}});
    }
    if (seg.size() == 6 && op == "instances" && seg[5] == "delete" && method == "POST") {
      std::optional<json> body = Body();
      json list = body ? Member(*body, {"InstanceList"}) : json();
      if (!list.is_array()) return Fail(400, "InstanceList is required");
      for (const json& instance : list) {
        auto& all = entry.instances;
        auto found = std::find_if(all.begin(), all.end(),
                                  [&](const json& x) { return x["InstanceName"] == instance; });
        if (found == all.end()) return Fail(400, "instance " + instance.dump() + " not found");
        all.erase(found);
      }
      entry.record["InstanceCount"] = entry.instances.size();
      entry.record["CpuCount"] = 16 * entry.instances.size();
      entry.sequence = Sequence{{"InstanceDeleting", "ResourceReady"}};
      return Ok({{"Message", std::to_string(list.size()) + " instances are being deleted"}});
    }
    if (seg.size() == 5 && op == "network" && method == "POST") {
      std::optional<json> body = Body();
      if (!body || !body->is_object()) return Fail(400, "network config is not a JSON object");
      json& extra = entry.record["ExtraData"];
      // Deleting empties the network data. With any other action, or none, the listed members are
      // copied over and those missing from the body keep their values.
      if (Member(*body, {"Action"}) == "delete") {
        extra = json::object();
      } else {
        for (const char* k : {"role_arn", "vpc_id", "vswitch_id", "security_group_id",
                              "destination_cidr", "aux_vswitch_id_list"}) {
          if (body->contains(k)) extra[k] = (*body)[k];
        }
      }
      entry.sequence = Sequence{{"ResourceNetworkUpdating", "ResourceReady"}};
      return Ok({{"Message", "Network of resource [" + name + "] is updating"}});
    }
    return Fail(404, "no such operation");
  }

  // --- tasks --------------------------------------------------------------

  void AdvanceTask(TaskEntry& entry) {
    if (entry.sequence.steps.empty()) return;
    auto [status, message] = entry.sequence.Advance();
    json& s = entry.record["Status"];
    s["Status"] = status;
    bool finished = status == "Completed" || status == "Failed";
    // Started and Finished are stamped once, while still empty. With the default steps the second
    // describe stamps Started and the third Finished; a sequence that begins with Completed stamps
    // both in one call.
    if (status != "Pending" && status != "Created" && s["Started"] == "") s["Started"] = TimeText();
    if (finished && s["Finished"] == "") s["Finished"] = TimeText();
    if (status == "Completed") s["Progress"] = 100;
    // Where a step's message goes depends on the status: for Failed into the task's Message, for
    // Completed into the Result of each item. For other statuses it is dropped.
    if (status == "Failed") s["Message"] = message;
    entry.record["Progress"] = s["Progress"];
    for (json& item : entry.record["TaskItems"]) {
      item["Status"]["Status"] = status;
      if (status == "Completed") item["Status"]["Result"] = message;
    }
  }

  Reply Tasks(const std::string& method) {
    if (method == "POST") {
      std::optional<json> body = Body();
      if (!body || !body->is_object()) return Fail(400, "task config is not a JSON object");
      std::string name = Text(Member(*body, {"name", "TaskName"}));
      if (name.empty()) return Fail(400, "task name is required");
      std::string task_region = Text(Member(*body, {"region", "Region"}), region);
      if (tasks.contains({task_region, name})) {
        return Fail(400, "task [" + name + "] already exists");
      }
      // The task and its one item each get a copy of this object, and AdvanceTask updates the two
      // separately.
      json status = {{"Status", "Created"}, {"Created", TimeText()}, {"Started", ""},
                     {"Finished", ""},      {"Message", ""},         {"Progress", 0},
                     {"Result", ""}};
      json item = {{"TaskType", Text(Member(*body, {"type"}), "default")},
                   {"Metadata", {{"Instance", 1}}},
                   {"Parameter", json::object()},
                   {"Status", status}};
      TaskEntry entry{{{"TaskName", name},
                       {"Region", task_region},
                       {"Resource", Text(Member(*body, {"resource", "Resource"}))},
                       {"TaskItems", json::array({item})},
                       {"Progress", 0},
                       {"Status", status}},
                      Sequence{default_task_steps}};
      tasks[{task_region, name}] = std::move(entry);
      return Ok({{"TaskName", name}, {"Region", task_region}, {"Message", "task created"}});
    }
    json list = json::array();
    for (auto& [key, entry] : tasks) {
      const json& r = entry.record;
      // A summary with the name under Name instead of TaskName. Listing does not advance the
      // tasks.
      list.push_back({{"Name", r["TaskName"]},
                      {"Region", r["Region"]},
                      {"Resource", r["Resource"]},
                      {"Status", r["Status"]}});
    }
    return Ok({{"Tasks", list}});
  }

  Reply Task(const std::string& method, const std::vector<std::string>& seg) {
    Key key{seg[2], seg[3]};
    auto it = tasks.find(key);
    // Tested before the lookup result, so a longer path is an unknown operation even when the task
    // does not exist.
    if (seg.size() != 4) return Fail(404, "no such operation");
    if (it == tasks.end()) return NotFound("task", key);
    if (method == "GET") {
      AdvanceTask(it->second);
      return Ok(it->second.record);
    }
    if (method == "DELETE") {
      tasks.erase(it);
      return Ok({{"TaskName", key.second}, {"Region", key.first}, {"Message", "task deleted"}});
    }
    return Fail(404, "no such operation");
  }

  // --- vector indexes -----------------------------------------------------

  Reply VIndexes() {
    json list = json::array();
    for (auto& [key, entry] : vindexes) {
      const json& r = entry.record;
      list.push_back({{"Name", r["Name"]},
                      {"CreatedAt", r["CreatedAt"]},
                      {"PartitionNum", r["PartitionNum"]},
                      {"ReplicationNum", r["ReplicationNum"]}});
    }
    // Sent as a bare array, without the Code and RequestId that other replies carry.
    return OkArray(list);
  }

  Reply VIndex(const std::string& method, const std::vector<std::string>& seg) {
    Key key{seg[2], seg[3]};
    std::string op = seg.size() > 4 ? seg[4] : "";
    if (seg.size() > 5) return Fail(404, "no such operation");
    auto it = vindexes.find(key);
    // Creating is handled before the existence test below, because it needs the index to be absent
    // and the rest need it to be there.
    if (op.empty() && method == "POST") {
      if (it != vindexes.end()) return Fail(400, "vector index [" + key.second + "] exists");
      std::optional<json> body = Body();
      if (!body || !body->is_object()) return Fail(400, "request is not a JSON object");
      VIndexEntry entry{{{"Name", key.second},
                         {"Region", key.first},
                         {"CreatedAt", TimeText()},
                         {"PartitionNum", Number(Member(*body, {"Partition"}), 1)},
                         {"ReplicationNum", Number(Member(*body, {"Replication"}), 1)},
                         {"Metadata", Member(*body, {"Metadata"})},
                         {"Status", "Creating"},
                         {"CurrentVersion", ""}},
                        Sequence{{"Creating", "Running"}}};
      vindexes[key] = std::move(entry);
      return Ok({{"Message", "vector index is creating"}});
    }
    if (it == vindexes.end()) return NotFound("vector index", key);
    VIndexEntry& entry = it->second;
    json& r = entry.record;
    // Read once for the operations that follow. A GET usually has no body, which gives nullopt, so
    // each use tests for it first.
    std::optional<json> body = Body();
    if (op.empty() && method == "PUT") {
      if (!body || !body->is_object()) return Fail(400, "request is not a JSON object");
      r["PartitionNum"] = Number(Member(*body, {"Partition"}), r["PartitionNum"]);
      r["ReplicationNum"] = Number(Member(*body, {"Replication"}), r["ReplicationNum"]);
      // Replaced as a whole, and null if the body has none, whereas the two counts above keep
      // their old values.
      r["Metadata"] = Member(*body, {"Metadata"});
      entry.sequence = Sequence{{"Updating", "Running"}};
      return Ok({{"Message", "vector index is updating"}});
    }
    if (op.empty() && method == "DELETE") {
      // The member has to be there as a string; what it says is not looked at.
      if (!body || !Member(*body, {"force"}).is_string()) return Fail(400, "force is required");
      vindexes.erase(it);
      return Ok({{"Message", "vector index is deleted"}});
    }
    // Starts as null, since Member finds nothing for an empty list of names. The first element of
    // a non-empty Versions array then takes its place; further elements are ignored.
    json version = body ? Member(Member(*body, {"Versions"}), {}) : json();
    if (body && Member(*body, {"Versions"}).is_array() && !(*body)["Versions"].empty()) {
      version = (*body)["Versions"][0];
    }
    // Empty when no version was sent. No stored version has an empty name, so found is then the
    // end of the list.
    std::string version_name = Text(Member(version, {"Version"}));
    auto& versions = entry.versions;
    auto found = std::find_if(versions.begin(), versions.end(),
                              [&](const json& v) { return v["Version"] == version_name; });
    if (op == "switch" && method == "POST") {
      if (found == versions.end()) return Fail(404, "version [" + version_name + "] not found");
      // The version changes at once, while the status follows through Deploying and Running on
      // later status calls.
      r["CurrentVersion"] = version_name;
      entry.sequence = Sequence{{"Deploying", "Running"}};
      return Ok({{"Message", "version is deploying"}});
    }
    if (op == "status" && method == "GET") {
      // Each status call moves one step on; with no steps the stored status is repeated.
      if (!entry.sequence.steps.empty()) r["Status"] = entry.sequence.Advance().first;
      std::string status = r["Status"];
      json reply = {{"HttpMsg", "\"" + status + "\""},
                    {"Status", status},
                    {"Name", r["Name"]},
                    {"Region", r["Region"]},
                    {"CurrentVersion", r["CurrentVersion"]}};
      // A key such as @build adds a Log member "log build"; other keys add nothing.
      if (std::string k = query["key"]; !k.empty() && k[0] == '@') {
        reply["Log"] = "log " + k.substr(1);
      }
      return Ok(reply);
    }
    if (op == "versions" && method == "GET") return OkArray(versions);
    if (op == "versions" && method == "PUT") {
      // The version's Status member is the action: DELETE removes it, CREATE stores it as Building
      // and OK as OK. The stored status does not advance by itself.
      std::string action = Text(Member(version, {"Status"}));
      if (version_name.empty()) return Fail(400, "version name is required");
      if (action == "DELETE") {
        if (found == versions.end()) return Fail(404, "version [" + version_name + "] not found");
        versions.erase(found);
        return Ok({{"Message", "version is deleted"}});
      }
      if (action != "CREATE" && action != "OK") return Fail(400, "unknown version action");
      // Keeps names unique, which the lookup above relies on, as it stops at the first match.
      if (found != versions.end()) return Fail(400, "version [" + version_name + "] exists");
      versions.push_back({{"Version", version_name},
                          {"Status", action == "CREATE" ? "Building" : "OK"},
                          {"Result", Text(Member(version, {"Result"}))},
                          {"Message", Text(Member(version, {"Message"}))}});
      return Ok({{"Message", "version is accepted"}});
    }
    return Fail(404, "no such operation");
  }

  // Chooses the handler by group and number of segments. The n >= 4 tests are what allow the
  // handlers to read seg[2] and seg[3] unchecked; paths that fit no branch reach the 404 at the
  // end.
  Reply Route(const RecordedRequest& r) {
    std::vector<std::string> seg = Segments(r.path);
    const std::string& m = r.method;
    size_t n = seg.size();
    if (n < 2 || seg[0] != "api") return Fail(404, "no such operation");
    const std::string& group = seg[1];
    if (group == "services") {
      if (n == 2 && (m == "GET" || m == "POST")) return Services(m);
      if (n == 3 && seg[2] == "region" && m == "GET") return Ok({{"Region", region}});
      if (n == 3 && seg[2] == "zib_authorize" && m == "GET") {
        std::string type = query["type"];
        if (type != "inner" && type != "public") return Fail(400, "type must be inner or public");
        // A copy, so that the type asked for does not stay in the stored grant.
        json reply = zib;
        reply["Type"] = type;
        return Ok(reply);
      }
      if (n >= 4) return Service(m, seg);
    } else if (group == "env" && n == 3 && seg[2] == "cert" && m == "GET") {
      return Ok({{"CACertData",
                  "-----BEGIN CERTIFICATE-----\nZmFrZSBjZXJ0aWZpY2F0ZQ==\n-----END "
                  "CERTIFICATE-----\n"}});
    } else if (group == "resources") {
      if (n == 2 && (m == "GET" || m == "POST")) return Resources(m);
      if (n >= 4) return Resource(m, seg);
    } else if (group == "tasks") {
      if (n == 2 && (m == "GET" || m == "POST")) return Tasks(m);
      if (n >= 4) return Task(m, seg);
    } else if (group == "vindex") {
      if (n == 2 && m == "GET") return VIndexes();
      if (n >= 4) return VIndex(m, seg);
    }
    return Fail(404, "no such operation");
  }
};

// Ignores case, and is true for a header that is present but empty, which HeaderValue cannot tell
// from a missing one.
bool RecordedRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& h) { return Lower(h.name) == Lower(name); });
}

// If a header was sent more than once, the first in the list wins.
std::string RecordedRequest::HeaderValue(std::string_view name) const {
  for (const Header& h : headers) {
    if (Lower(h.name) == Lower(name)) return h.value;
  }
  return "";
}

Server::Server(Options options) : options_(std::move(options)), model_(std::make_unique<Model>()) {
  // Read from options_, since the parameter has been moved from by now.
  model_->region = options_.region;
}

// The listening thread uses this object, so it must be joined before the members are destroyed.
Server::~Server() { Stop(); }

// Of use once Start has succeeded, which sets both host and port; for port 0 it shows the port
// that was picked.
std::string Server::endpoint() const { return host_ + ":" + std::to_string(port_); }

// Holds the lock from start to end, so requests are answered one at a time and the responder runs
// under the lock too. The mode is set before Answer, which chooses the check by it.
Reply Server::Handle(RecordedRequest request) {
  std::lock_guard lock(mu_);
  request.auth = AuthMode(request);
  request.operation = OperationOf(request);
  Reply reply = Answer(request);
  // Stored after the answer, so that a refusal's message is in the record.
  requests_.push_back(std::move(request));
  return reply;
}

// Runs with mu_ held; records the verdict into the request.
Reply Server::Answer(RecordedRequest& request) {
  Model& m = *model_;
  // Points at Handle's own parameter, so it is good just while this request is being answered.
  m.request = &request;
  m.query = ParseQuery(request.query);
  m.request_id = request.HeaderValue("X-Zot-Request-Id");
  // Counts from the stored requests: the first one without an id gets FAKE-1, and clearing the
  // list starts the numbers again.
  if (m.request_id.empty()) m.request_id = "FAKE-" + std::to_string(requests_.size() + 1);

  auto now = base::CurrentClock().Now();
  Verdict verdict = request.auth == "zot"   ? CheckRoa(request, options_, now)
                    : request.auth == "jwt" ? CheckJwt(request, options_, now)
                                            : CheckAnonymous(request, options_);
  if (!verdict.ok()) {
    request.rejected = verdict.message;
    // Code is a text such as SignatureDoesNotMatch in the signature mode and the numeric status in
    // the others.
    json body = {{"Code", request.auth == "zot" ? json(verdict.code) : json(verdict.status)},
                 {"Message", verdict.message},
                 {"RequestId", m.request_id}};
    return Reply{verdict.status, body.dump()};
  }
  // Reached just by requests that passed their check. An empty result hands the request on to the
  // scripts.
  if (responder_) {
    if (std::optional<Reply> reply = responder_(request)) return *reply;
  }
  std::string path = PercentDecode(request.path, false);
  // Scripts are tried in the order they were added and the first match answers. An empty method
  // matches any; the path is compared decoded and without its query.
  for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
    if ((it->method.empty() || it->method == request.method) && it->path == path) {
      Reply reply = it->reply;
      // A positive count is used up: with times 2 the script answers twice and is then removed.
      // Zero or less keeps it for good. The reply was copied above because the erase destroys it.
      if (it->times > 0 && --it->times == 0) scripts_.erase(it);
      return reply;
    }
  }
  return m.Route(request);
}

// Returns a copy made under the lock, so a test can go through it while further requests come in.
std::vector<RecordedRequest> Server::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void Server::ClearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

void Server::Script(ScriptedReply reply) {
  std::lock_guard lock(mu_);
  scripts_.push_back(std::move(reply));
}

void Server::Respond(Responder responder) {
  std::lock_guard lock(mu_);
  // Replaces the previous responder; there is one at a time.
  responder_ = std::move(responder);
}

void Server::AddService(const std::string& region, const std::string& name,
                        const nlohmann::json& fields, Steps steps) {
  std::lock_guard lock(mu_);
  ServiceEntry entry{model_->NewService(region, name), Sequence{std::move(steps)}};
  entry.record["Status"] = "Running";
  entry.record["RunningInstance"] = 1;
  // The given fields go over the defaults before SetWorkers runs, so a TotalInstance among them
  // sets the number of workers. A null field removes the member. An entry with the same key is
  // replaced.
  entry.record.merge_patch(fields);
  model_->SetWorkers(entry);
  model_->services[{region, name}] = std::move(entry);
}

void Server::SetServiceSteps(const std::string& region, const std::string& name, Steps steps) {
  std::lock_guard lock(mu_);
  // Throws std::out_of_range for an unknown service. The new steps start from the first, at the
  // next describe.
  model_->services.at({region, name}).sequence = Sequence{std::move(steps)};
}

void Server::AddResource(const std::string& cluster, const std::string& name, int instances,
                         const nlohmann::json& fields) {
  std::lock_guard lock(mu_);
  ResourceEntry& entry = model_->CreateResource(cluster, name);
  model_->AddInstances(entry, instances);
  // Merged last, so given fields win even over the counts that AddInstances has just derived.
  entry.record.merge_patch(fields);
}

void Server::SetResourceSteps(const std::string& cluster, const std::string& name, Steps steps) {
  std::lock_guard lock(mu_);
  model_->resources.at({cluster, name}).sequence = Sequence{std::move(steps)};
}

void Server::SetTaskSteps(const std::string& region, const std::string& name, Steps steps) {
  std::lock_guard lock(mu_);
  // The task must have been created through the API, which is the one way tasks get into the
  // table; otherwise at throws.
  model_->tasks.at({region, name}).sequence = Sequence{std::move(steps)};
}

void Server::SetVIndexSteps(const std::string& region, const std::string& name, Steps steps) {
  std::lock_guard lock(mu_);
  // Takes the place of the steps that creating or updating the index had set.
  model_->vindexes.at({region, name}).sequence = Sequence{std::move(steps)};
}

void Server::SetDefaultServiceSteps(Steps steps) {
  std::lock_guard lock(mu_);
  model_->default_service_steps = std::move(steps);
}

void Server::SetDefaultTaskSteps(Steps steps) {
  std::lock_guard lock(mu_);
  model_->default_task_steps = std::move(steps);
}

void Server::SetZibCredentials(const nlohmann::json& credentials) {
  std::lock_guard lock(mu_);
  // Replaces the grant as a whole; members missing from the new one are not filled in from the
  // defaults.
  model_->zib = credentials;
}

nlohmann::json Server::Service(const std::string& region, const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = model_->services.find({region, name});
  // A copy of the record, or null for an unknown service. Looking here neither advances the steps
  // nor counts towards the removal of a deleted service.
  return it == model_->services.end() ? json() : it->second.record;
}

nlohmann::json Server::Resource(const std::string& cluster, const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = model_->resources.find({cluster, name});
  return it == model_->resources.end() ? json() : it->second.record;
}

bool Server::HasTask(const std::string& region, const std::string& name) const {
  std::lock_guard lock(mu_);
  // False as soon as a DELETE has been answered, because tasks are erased at once.
  return model_->tasks.contains({region, name});
}

bool Server::HasVIndex(const std::string& region, const std::string& name) const {
  std::lock_guard lock(mu_);
  return model_->vindexes.contains({region, name});
}

namespace {

// The handler keeps a reference to the server, which therefore has to outlive the listening
// thread; the destructor sees to that through Stop.
void Install(httplib::Server& http, Server& server) {
  auto handler = [&server](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    // Works on the target as sent, still encoded, because Segments must split before decoding.
    // Without a question mark q is npos and the whole target is the path.
    size_t q = req.target.find('?');
    r.path = req.target.substr(0, q);
    if (q != std::string::npos) {
      // Tells /x? from /x, for which the query text is empty alike.
      r.has_query = true;
      r.query = req.target.substr(q + 1);
    }
    for (const auto& [name, value] : req.headers) r.headers.push_back({name, value});
    r.body = req.body;
    Reply reply = server.Handle(std::move(r));
    res.status = reply.status;
    res.set_content(reply.body, reply.content_type);
  };
  // One request per connection, so that Stop never waits on an idle client.
  http.set_keep_alive_max_count(1);
  // One pattern takes any path, so unknown ones are recorded and get this server's own JSON 404.
  http.Get(".*", handler);
  http.Post(".*", handler);
  http.Put(".*", handler);
  http.Delete(".*", handler);
  http.Patch(".*", handler);
}

}  // namespace

// Binds on the calling thread, so a port in use is reported by the return value and the port is
// known before the listening thread starts.
bool Server::Start(const std::string& host, int port) {
  listener_ = std::make_unique<HttpListener>();
  Install(listener_->server, *this);
  host_ = host;
  if (port == 0) {
    port_ = listener_->server.bind_to_any_port(host);
    if (port_ <= 0) return false;
  } else if (listener_->server.bind_to_port(host, port)) {
    port_ = port;
  } else {
    return false;
  }
  // Shared and captured by value, since the thread sets it when listening ends, usually long after
  // Start has returned.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([this, ended] {
    listener_->server.listen_after_bind();
    *ended = true;
  });
  // Stop only takes effect once the accept loop runs.
  while (!listener_->server.is_running() && !*ended) std::this_thread::yield();
  return !*ended;
}

// Blocks until the listening thread ends; returns at once if there is none. Once it has joined, a
// later Stop finds nothing left to join.
void Server::Wait() {
  if (thread_.joinable()) thread_.join();
}

// The stop has to come first, as it makes listen_after_bind return; joining before it would block.
// It takes no lock, because a handler still at work needs mu_ to finish before the join can
// return.
void Server::Stop() {
  if (listener_) listener_->server.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace fakes::platform
