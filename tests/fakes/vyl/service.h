// The service's state and the answers shared by the server's request
// families. Internal to the fake; every function runs under State::mu.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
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
// The body as JSON; discarded when it is none.
json Parse(const std::string& body);
// A text member of an object; "" when absent or of another kind.
std::string Text(const json& doc, const char* key);
// Seconds since the epoch.
std::int64_t Now();
// A paging value: the query key, else the header of that name.
std::string PageValue(const RecordedRequest& r, const std::string& key);

// The page of items that "offset" and "size" select (a size of 0 or less:
// all), from the query or, for listings that page by headers, the headers.
template <class T>
std::vector<T> Paged(const std::vector<T>& all, const RecordedRequest& r) {
  const long offset = std::max(0L, std::atol(PageValue(r, "offset").c_str()));
  const long size = std::atol(PageValue(r, "size").c_str());
  std::vector<T> page;
  for (long i = offset; i < static_cast<long>(all.size()); ++i) {
    if (size > 0 && static_cast<long>(page.size()) >= size) break;
    page.push_back(all[static_cast<size_t>(i)]);
  }
  return page;
}

struct Shard {
  std::vector<std::pair<fakevyl::LogGroup, std::int64_t>> groups;  // with receive times
  // The hash range [begin, end) as 32 hexadecimal digits; split and merged
  // shards turn "readonly".
  std::string begin;
  std::string end;
  std::string status = "readwrite";
  std::int64_t createTime = 0;
};

struct ConsumerGroupState {
  std::int64_t timeout = 0;
  bool order = false;
  // Shard to its checkpoint document.
  std::map<std::int64_t, json> checkpoints;
};

struct Store {
  json doc;
  std::vector<Shard> shards;
  std::optional<json> index;
  std::map<std::string, json> shippers;
  std::map<std::string, ConsumerGroupState> groups;
};

// n read-write shards that split the hash range evenly.
std::vector<Shard> EvenShards(int n);
// The shard documents of a store.
json ShardList(const Store& store);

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
// Machine groups with their machines, configurations, their relations and
// every other family.
Reply Documents(Project& project, const RecordedRequest& r, const std::vector<std::string>& segs);
// Alert jobs ("/jobs") with enable and disable, dashboards with their charts
// ("/dashboards") and ETL jobs ("/etljobs"). Nullopt for other families.
std::optional<Reply> Jobs(Project& project, const RecordedRequest& r,
                          const std::vector<std::string>& segs);
// "/logstores/{s}/consumergroups...": groups, heartbeats and checkpoints.
Reply ConsumerGroups(Store& store, const RecordedRequest& r, const std::vector<std::string>& segs);
// POST "/logstores/{s}/shards/{id}" with "action" "split" (at "key") or
// "merge" (with the shard after it): the shards involved.
Reply ShardAction(Store& store, int shard, const RecordedRequest& r);

}  // namespace fakes::vyl
