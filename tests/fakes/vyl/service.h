// The service's state and the answers shared by the server's request
// families. Internal to the fake; every function runs under State::mu.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fakes/vyl/server.h"
#include "log.pb.h"

namespace fakes::vyl {

using json = nlohmann::json;

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<Header> headers;
};

Reply ErrorReply(int status, const std::string& code, const std::string& message);
Reply Ok(const json& doc = json::object());

bool SameName(std::string_view a, std::string_view b);
// The first value of a query key, decoded; "" when absent.
std::string QueryValue(const RecordedRequest& r, const std::string& key);
// The path's segments without the leading "/".
std::vector<std::string> Segments(const std::string& path);

struct Shard {
  std::vector<std::pair<fakevyl::LogGroup, std::int64_t>> groups;  // with receive times
};

struct Store {
  json doc;
  std::vector<Shard> shards;
  std::optional<json> index;
  std::map<std::string, json> shippers;
};

struct EtlEntry {
  std::string tag;
  json value;  // an object of texts
};

struct Project {
  std::string description;
  std::string createTime;
  std::map<std::string, Store> stores;
  // Generic documents: family path to name to document.
  std::map<std::string, std::map<std::string, json>> documents;
  // Configurations applied to machine groups: (group, config).
  std::set<std::pair<std::string, std::string>> applied;
  // ETL metadata: name to key to entry.
  std::map<std::string, std::map<std::string, EtlEntry>> etl;
};

struct Server::State {
  mutable std::mutex mu;
  std::map<std::string, Project> projects;
  std::vector<RecordedRequest> requests;
  std::vector<Failure> failures;
  std::atomic<std::uint64_t> nextId{1};
  std::atomic<std::uint64_t> roundRobin{0};
  bool keepData = true;
};

// GET "/" on the bare host: the projects, paged by "offset" and "size".
Reply ProjectList(const Server::State& state, const RecordedRequest& r);
// "/" on a project's host: read, update, delete.
Reply ProjectRoot(Server::State& state, const std::string& name, const RecordedRequest& r);
// "/logstores" and "/logstores/{s}" without shards: list, read, update,
// delete, queries, the index and shippers. Nullopt for the other requests.
std::optional<Reply> LogStores(Project& project, const RecordedRequest& r,
                               const std::vector<std::string>& segs);
// "/etlmetas" and "/etlmetanames".
Reply EtlMetas(Project& project, const RecordedRequest& r, const std::vector<std::string>& segs);
// Machine groups, configurations, their relations and every other family.
Reply Documents(Project& project, const RecordedRequest& r, const std::vector<std::string>& segs);

}  // namespace fakes::vyl
