#include "vemocmd/service_session.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <utility>

#include "fakes/wire/wire.h"

namespace vemocmd::testing {
namespace {

using fakes::platform::RecordedRequest;
using json = nlohmann::json;

constexpr char kRegionLookup[] = "GetCurrentRegion";

std::vector<std::string> PathSegments(const std::string& raw_path) {
  std::vector<std::string> out;
  for (size_t pos = 1; pos <= raw_path.size();) {
    size_t slash = std::min(raw_path.find('/', pos), raw_path.size());
    out.push_back(fakes::wire::PercentDecode(raw_path.substr(pos, slash - pos), false));
    pos = slash + 1;
  }
  return out;
}

std::string Text(const json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// The arguments of an operation as the request builders take them, read back
// from what the server received.
std::vector<std::string> Arguments(const RecordedRequest& r) {
  const std::vector<std::string> seg = PathSegments(r.path);  // api, services, region, name, ...
  std::map<std::string, std::string> query = fakes::wire::ParseQuery(r.query);
  json body = json::parse(r.body, nullptr, false);
  const std::string& op = r.operation;
  if (op == "CreateService") return {r.body};
  if (op == "ListService") return {query["sort"], query["filter"]};
  if (op == "GetCACert" || seg.size() < 4) return {};
  std::vector<std::string> args = {seg[3], seg[2]};
  if (op == "UpdateService" || op == "AutoScaleService") args.push_back(r.body);
  if (op == "SetVersion") args.push_back(Text(body["version"]));
  if (op == "ReleaseService") args.push_back(Text(body["weight"]));
  if (op == "MirrorService") {
    args.push_back(Text(body["ratio"]));
    for (const json& target : body["target"]) args.push_back(Text(target));
  }
  if (op == "DescServiceLogs") {
    args.insert(args.end(),
                {seg[5], query["container"], query["tail"], query["before"], query["previous"]});
  }
  if (op == "DeleteServiceWorker") args.push_back(query["instanceList"]);
  return args;
}

}  // namespace

ScriptedPlatform::ScriptedPlatform()
    : server_({.access_id = "session-id", .access_key = "session-key", .region = "cn-fake"}) {
  server_.Respond([this](const RecordedRequest& r) { return Answer(r); });
  if (!server_.Start()) throw std::runtime_error("the platform test server did not start");
}

ScriptedPlatform::~ScriptedPlatform() { server_.Stop(); }

void ScriptedPlatform::Reply(const std::string& op, const std::string& text) {
  json reply = json::parse(text, nullptr, false);
  if (reply.is_discarded()) throw std::invalid_argument("bad fixture: " + text);
  if (reply.is_object() && !reply.contains("Code")) reply["Code"] = 200;
  std::lock_guard lock(mu_);
  replies_[op].push_back({200, reply.dump()});
}

void ScriptedPlatform::Fail(const std::string& op, int status, const std::string& message,
                            const std::string& request_id) {
  json reply = {{"Code", status}, {"Message", message}, {"RequestId", request_id}};
  std::lock_guard lock(mu_);
  replies_[op].push_back({status, reply.dump()});
}

std::optional<fakes::platform::Reply> ScriptedPlatform::Answer(const RecordedRequest& request) {
  if (request.operation == kRegionLookup) return std::nullopt;
  std::lock_guard lock(mu_);
  auto& queue = replies_[request.operation];
  if (queue.empty()) return fakes::platform::Reply{200, R"({"Code":200})"};
  fakes::platform::Reply reply = queue.front();
  if (queue.size() > 1) queue.pop_front();
  return reply;
}

std::vector<RecordedRequest> ScriptedPlatform::calls() const {
  std::vector<RecordedRequest> out;
  for (RecordedRequest& r : server_.requests()) {
    if (r.operation != kRegionLookup) out.push_back(std::move(r));
  }
  return out;
}

int ScriptedPlatform::requests() const {
  std::set<std::string> ids;
  for (const RecordedRequest& r : calls()) ids.insert(r.HeaderValue("X-Zot-Request-Id"));
  return static_cast<int>(ids.size());
}

int ScriptedPlatform::region_lookups() const {
  int lookups = 0;
  for (const RecordedRequest& r : server_.requests()) lookups += r.operation == kRegionLookup;
  return lookups;
}

Session::Session(std::string input) : console(std::move(input)) {
  settings.Endpoint = platform.endpoint();
  settings.AccessId = "session-id";
}

std::vector<std::string> Session::ops() const {
  std::vector<std::string> out;
  for (const RecordedRequest& call : platform.calls()) {
    EXPECT_EQ(call.rejected, "") << call.method << " " << call.path;
    std::string line = call.operation;
    for (const std::string& arg : Arguments(call)) line += " " + arg;
    out.push_back(line);
  }
  return out;
}

}  // namespace vemocmd::testing
