// The shards of a log store as ranges of the key hash, with split and
// merge, and the consumer groups that read them.
#include <cctype>

#include "fakes/vyl/service.h"

namespace fakes::vyl {

namespace {

// A shard's id is its position in store.shards, so split and merge only append new shards and mark
// the old ones read-only, which keeps earlier ids valid. Ranges are half-open and compared as
// plain strings. This works because bounds and accepted split keys are all 32 lower-case
// hexadecimal digits, where text order equals numeric order. Consumer groups live beside the
// shards in the same store and refer to them by id. This constant is the end of the last range,
// the largest value that fits in 32 digits.
constexpr const char* kLastKey = "ffffffffffffffffffffffffffffffff";

bool IsKey(const std::string& key) {
  if (key.size() != 32) return false;
  for (const char c : key) {
    // The cast matters because the cctype functions are undefined for negative char values. Upper
    // case is refused since "A" sorts before "a" and would break the string comparison of bounds.
    if (!std::isxdigit(static_cast<unsigned char>(c)) ||
        std::isupper(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

json ShardDocument(const Store& store, size_t id) {
  const Shard& s = store.shards[id];
  return {{"shardID", id},
          {"status", s.status},
          {"inclusiveBeginKey", s.begin},
          {"exclusiveEndKey", s.end},
          {"createTime", s.createTime}};
}

Shard NewShard(std::string begin, std::string end) {
  Shard s;
  s.begin = std::move(begin);
  s.end = std::move(end);
  s.createTime = Now();
  return s;
}

}  // namespace

// Boundaries differ only in their first byte, so n can be at most 256 if no range is to be empty.
// For n = 3 the bytes are 0, 85 and 170, giving begins of "00...", "55..." and "aa...". An n of 0
// or less gives no shards.
std::vector<Shard> EvenShards(int n) {
  // The first byte of each boundary, as two hexadecimal digits.
  const auto boundary = [n](int i) {
    const int byte = i * 256 / n;
    const char* digits = "0123456789abcdef";
    // The braces build a string of two characters; parentheses would select the
    // count-and-character constructor.
    return std::string{digits[(byte >> 4) & 15], digits[byte & 15]} + std::string(30, '0');
  };
  std::vector<Shard> shards;
  for (int i = 0; i < n; ++i) {
    // The last shard cannot use boundary(n): its byte would be 256, which the masks turn into
    // "00".
    shards.push_back(NewShard(boundary(i), i + 1 == n ? kLastKey : boundary(i + 1)));
  }
  return shards;
}

Reply ShardAction(Store& store, int shard, const RecordedRequest& r) {
  if (shard < 0 || shard >= static_cast<int>(store.shards.size())) {
    return ErrorReply(404, "ShardNotExist", "shard " + std::to_string(shard) + " does not exist");
  }
  // Shards are reached by index from here on, because push_back may move the vector's elements and
  // leave references dangling.
  const size_t id = static_cast<size_t>(shard);
  if (store.shards[id].status != "readwrite") {
    return ErrorReply(400, "ShardReadOnly", "shard " + std::to_string(shard) + " is read only");
  }
  const std::string action = QueryValue(r, "action");
  if (action == "split") {
    const std::string key = QueryValue(r, "key");
    // The key must lie strictly inside the range, so neither half is empty. With two even shards,
    // splitting shard 0 at "40..." leaves it read-only and appends shard 2 from "00..." to "40..."
    // and shard 3 from "40..." to "80...".
    if (!IsKey(key) || key <= store.shards[id].begin || key >= store.shards[id].end) {
      return ErrorReply(400, "ParameterInvalid", "the split key is not inside the shard's range");
    }
    store.shards[id].status = "readonly";
    const std::string end = store.shards[id].end;
    store.shards.push_back(NewShard(store.shards[id].begin, key));
    store.shards.push_back(NewShard(key, end));
    const size_t last = store.shards.size() - 1;
    return Ok(json::array(
        {ShardDocument(store, id), ShardDocument(store, last - 1), ShardDocument(store, last)}));
  }
  if (action != "merge") return ErrorReply(400, "ParameterInvalid", "unknown action " + action);
  // Neighbours are found by range, not by id, and read-only shards are skipped because a split
  // parent shares its begin with its first child. If shard 1 of two was split at "c0...", merging
  // shard 0 picks shard 2, not shard 1, and appends shard 4 from "00..." to "c0...".
  size_t next = 0;
  while (next < store.shards.size() && !(store.shards[next].status == "readwrite" &&
                                         store.shards[next].begin == store.shards[id].end)) {
    ++next;
  }
  if (next == store.shards.size()) {
    return ErrorReply(400, "ParameterInvalid",
                      "shard " + std::to_string(shard) + " has no read-write shard after it");
  }
  store.shards[id].status = "readonly";
  store.shards[next].status = "readonly";
  store.shards.push_back(NewShard(store.shards[id].begin, store.shards[next].end));
  // The merged shard comes first here, whereas a split answers with the parent first.
  return Ok(json::array({ShardDocument(store, store.shards.size() - 1), ShardDocument(store, id),
                         ShardDocument(store, next)}));
}

json ShardList(const Store& store) {
  json shards = json::array();
  for (size_t i = 0; i < store.shards.size(); ++i) shards.push_back(ShardDocument(store, i));
  return shards;
}

namespace {

std::optional<std::int64_t> Integer(const json& v) {
  // A number written with a fraction, such as 5.0, is not an integer here.
  if (!v.is_number_integer()) return std::nullopt;
  return v.get<std::int64_t>();
}

bool HasShard(const Store& store, std::int64_t id) {
  return id >= 0 && id < static_cast<std::int64_t>(store.shards.size());
}

// The group's settings from a body: "timeout" a positive integer, "order" a flag.
std::optional<ConsumerGroupState> Settings(const json& doc) {
  if (!doc.is_object()) return std::nullopt;
  ConsumerGroupState state;
  // An absent timeout becomes a null default, which Integer turns down like any other wrong type.
  const std::optional<std::int64_t> timeout = Integer(doc.value("timeout", json()));
  if (!timeout || *timeout <= 0) return std::nullopt;
  state.timeout = *timeout;
  if (doc.contains("order")) {
    if (!doc["order"].is_boolean()) return std::nullopt;
    state.order = doc["order"].get<bool>();
  }
  return state;
}

// Echoes the listed shards that exist, read-only ones included, and stores nothing. With two
// shards, [0, 5] answers [0]. A JSON null counts as an empty list.
Reply Heartbeat(const Store& store, const RecordedRequest& r) {
  const json ids = Parse(r.body);
  if (!ids.is_null() && !ids.is_array()) {
    return ErrorReply(400, "ParameterInvalid", "the heartbeat is not a list of shards");
  }
  json held = json::array();
  for (const json& id : ids.is_array() ? ids : json::array()) {
    const std::optional<std::int64_t> shard = Integer(id);
    if (!shard) return ErrorReply(400, "ParameterInvalid", "a shard id is not an integer");
    if (HasShard(store, *shard)) held.push_back(*shard);
  }
  return Ok(held);
}

Reply Checkpoint(const Store& store, ConsumerGroupState& group, const RecordedRequest& r) {
  const json doc = Parse(r.body);
  const std::optional<std::int64_t> shard =
      doc.is_object() ? Integer(doc.value("shard", json())) : std::nullopt;
  if (!shard || !doc["checkpoint"].is_string()) {
    return ErrorReply(400, "ParameterInvalid", "the checkpoint needs a shard and a text");
  }
  if (!HasShard(store, *shard)) {
    return ErrorReply(400, "ShardNotExist", "shard " + std::to_string(*shard) + " does not exist");
  }
  // A shard has one checkpoint per group, so a later one replaces it whichever consumer sends it.
  group.checkpoints[*shard] = {{"shard", *shard},
                               {"checkpoint", doc["checkpoint"]},
                               {"updateTime", Now()},
                               {"consumer", QueryValue(r, "consumer")}};
  return Ok();
}

}  // namespace

// Expects at least three segments: three address the collection of groups, four a single group
// named by segs[3].
Reply ConsumerGroups(Store& store, const RecordedRequest& r, const std::vector<std::string>& segs) {
  if (segs.size() == 3) {
    if (r.method == "GET") {
      json list = json::array();
      for (const auto& [name, g] : store.groups) {
        list.push_back({{"name", name}, {"timeout", g.timeout}, {"order", g.order}});
      }
      return Ok(list);
    }
    if (r.method != "POST") return ErrorReply(405, "MethodNotAllowed", "not allowed");
    const json doc = Parse(r.body);
    const std::string name = Text(doc, "consumerGroup");
    const std::optional<ConsumerGroupState> settings = Settings(doc);
    if (name.empty() || !settings) {
      return ErrorReply(400, "ParameterInvalid", "the group needs a name and a time-out");
    }
    if (store.groups.contains(name)) {
      return ErrorReply(400, "ConsumerGroupAlreadyExist", "consumer group " + name + " exists");
    }
    store.groups[name] = *settings;
    return Ok();
  }
  const auto group = store.groups.find(segs[3]);
  if (segs.size() != 4 || group == store.groups.end()) {
    return ErrorReply(404, "ConsumerGroupNotExist",
                      "consumer group " + segs[3] + " does not exist");
  }
  if (r.method == "DELETE") {
    store.groups.erase(group);
    return Ok();
  }
  if (r.method == "GET") {
    json list = json::array();
    for (const auto& [shard, checkpoint] : group->second.checkpoints) list.push_back(checkpoint);
    return Ok(list);
  }
  if (r.method == "PUT") {
    const std::optional<ConsumerGroupState> settings = Settings(Parse(r.body));
    if (!settings) return ErrorReply(400, "ParameterInvalid", "the group needs a time-out");
    // Copying the two settings one by one keeps the group's checkpoints, which assigning the whole
    // state would clear. An omitted order goes back to false.
    group->second.timeout = settings->timeout;
    group->second.order = settings->order;
    return Ok();
  }
  // Methods other than DELETE, GET and PUT arrive here, and the type parameter decides between
  // heartbeat and checkpoint.
  if (QueryValue(r, "consumer").empty()) {
    return ErrorReply(400, "ParameterInvalid", "the request names no consumer");
  }
  const std::string type = QueryValue(r, "type");
  if (type == "heartbeat") return Heartbeat(store, r);
  if (type == "checkpoint") return Checkpoint(store, group->second, r);
  return ErrorReply(400, "ParameterInvalid", "unknown type " + type);
}

}  // namespace fakes::vyl
