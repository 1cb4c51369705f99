// Consumer groups, heartbeats and checkpoints: one direct request each,
// always with "x-log-bodyrawsize" "0".
#include "base/url.h"
#include "vyl/consumer_group_records.h"
#include "vyl/operation.h"

namespace vyl {
namespace {

// The service's listing form: the name under "name".
struct getConsumerGroup {
  std::string Name;
  std::int64_t Timeout = 0;
  bool InOrder = false;
  static const base::JsonFields<getConsumerGroup>& Fields() {
    static const base::JsonFields<getConsumerGroup> table(
        "getConsumerGroup", {base::JsonMember("name", &getConsumerGroup::Name),
                             base::JsonMember("timeout", &getConsumerGroup::Timeout),
                             base::JsonMember("order", &getConsumerGroup::InOrder)});
    return table;
  }
};

// The body of UpdateCheckpoint, which fills it by position, so the text must stay declared before
// the shard.
struct Checkpoint {
  std::string CheckPoint;
  std::int64_t Shard = 0;
  static const base::JsonFields<Checkpoint>& Fields() {
    static const base::JsonFields<Checkpoint> table(
        "Checkpoint", {base::JsonMember("checkpoint", &Checkpoint::CheckPoint),
                       base::JsonMember("shard", &Checkpoint::Shard)});
    return table;
  }
};

// "/logstores/{logstore}/consumergroups" + "/{group}" when one is named.
base::Result<std::string> GroupPath(const std::string& logstore, const std::string* group) {
  base::Result<std::string> path = NamedPath("/logstores/", logstore);
  if (!path) return base::Fail(path.error());
  // A null pointer asks for the collection itself. An empty name is a different case: it still
  // goes to NamedPath below.
  if (group == nullptr) return *path + "/consumergroups";
  return NamedPath(*path + "/consumergroups/", *group);
}

// Takes the path as a result so that callers can pass GroupPath's outcome straight in; a path that
// failed ends here, before any request is sent.
base::Result<base::HttpResponse> GroupRequest(const Client& client, const std::string& project,
                                              const std::string& method,
                                              const base::Result<std::string>& uri,
                                              const std::string* body = nullptr) {
  if (!uri) return base::Fail(uri.error());
  Header header = {{"x-log-bodyrawsize", "0"}};
  // The content type is set just for requests with a body, so the GET and DELETE calls go without
  // it.
  if (body != nullptr) header["Content-Type"] = "application/json";
  return request(client, project, method, *uri, header, body);
}

// Reduces a reply to success or failure for the operations whose reply body isn't used.
base::Result<void> Wrap(const base::Result<base::HttpResponse>& reply) {
  if (!reply) return Wrapped(reply.error());
  return {};
}

// The body is checked before the path, so when both have failed the caller sees the body's error.
// The request gets a pointer into the caller's body result, which must outlive the call; a
// temporary passed as an argument does.
base::Result<void> SendGroup(const Client& client, const std::string& project,
                             const std::string& method, const base::Result<std::string>& uri,
                             const base::Result<std::string>& body) {
  if (!body) return Wrapped(body.error());
  return Wrap(GroupRequest(client, project, method, uri, &*body));
}

}  // namespace

base::Result<void> Client::CreateConsumerGroup(const std::string& project,
                                               const std::string& logstore,
                                               const ConsumerGroup& cg) const {
  // The new group is named in the body alone, and the POST goes to the collection.
  return SendGroup(*this, project, "POST", GroupPath(logstore, nullptr), WriteDocument(cg));
}

base::Result<void> Client::UpdateConsumerGroup(const std::string& project,
                                               const std::string& logstore,
                                               const ConsumerGroup& cg) const {
  // The same field supplies the name in the path and the one in the body, so this call can't be
  // used to rename a group.
  return SendGroup(*this, project, "PUT", GroupPath(logstore, &cg.ConsumerGroupName),
                   WriteDocument(cg));
}

base::Result<void> Client::DeleteConsumerGroup(const std::string& project,
                                               const std::string& logstore,
                                               const std::string& cgName) const {
  return Wrap(GroupRequest(*this, project, "DELETE", GroupPath(logstore, &cgName)));
}

// Reads the listing into getConsumerGroup records first, since their name key differs from the one
// ConsumerGroup uses, and then copies them over.
WithError<std::vector<ConsumerGroup>> Client::ListConsumerGroup(const std::string& project,
                                                                const std::string& logstore) const {
  WithError<std::vector<ConsumerGroup>> out;
  base::Result<base::HttpResponse> reply =
      GroupRequest(*this, project, "GET", GroupPath(logstore, nullptr));
  if (!reply) {
    out.error = NewClientError(reply.error());
    return out;
  }
  std::vector<getConsumerGroup> listed;
  if (auto read = ReadDocument(reply->body, listed); !read) out.error = read.error();
  // The braces fill ConsumerGroup by position, so name, timeout and order must match its
  // declaration. The loop also runs after a failed read and passes on whatever entries were
  // stored, next to the error.
  for (const getConsumerGroup& g : listed) out.value.push_back({g.Name, g.Timeout, g.InOrder});
  return out;
}

base::Result<std::vector<std::int64_t>> Client::HeartBeat(
    const std::string& project, const std::string& logstore, const std::string& cgName,
    const std::string& consumer,
    const std::optional<std::vector<std::int64_t>>& heartBeatShardIDs) const {
  // Keeps an absent list apart from an empty one: without a value the body is null, with an empty
  // vector it is [], and with shards 0 and 2 it is [0,2].
  OrderedJson ids = nullptr;
  if (heartBeatShardIDs) ids = OrderedJson(*heartBeatShardIDs);
  base::Result<std::string> body = base::Marshal(ids);
  if (!body) return Wrapped(body.error());
  base::Result<std::string> path = GroupPath(logstore, &cgName);
  // The query is added just to a good path; a failed one goes on unchanged to GroupRequest, which
  // returns its error.
  if (path) *path += "?consumer=" + base::QueryEscape(consumer) + "&type=heartbeat";
  base::Result<base::HttpResponse> reply = GroupRequest(*this, project, "POST", path, &*body);
  if (!reply) return Wrapped(reply.error());
  std::vector<std::int64_t> shardIDs;
  // An unreadable reply counts as a successful heartbeat with no shards, and clearing drops any
  // IDs stored before the read failed. Callers therefore can't tell it from a reply that lists
  // none.
  if (!ReadDocument(reply->body, shardIDs)) shardIDs.clear();
  return shardIDs;
}

base::Result<void> Client::UpdateCheckpoint(const std::string& project, const std::string& logstore,
                                            const std::string& cgName, const std::string& consumer,
                                            int shardID, const std::string& checkpoint,
                                            bool forceSuccess) const {
  base::Result<std::string> path = GroupPath(logstore, &cgName);
  // The consumer and the force flag travel in the query, while the shard and the checkpoint text
  // go in the body. The flag is spelled out as a word because it is joined into a string.
  if (path) {
    *path += "?consumer=" + base::QueryEscape(consumer) +
             "&forceSuccess=" + (forceSuccess ? "true" : "false") + "&type=checkpoint";
  }
  return SendGroup(*this, project, "POST", path, WriteDocument(Checkpoint{checkpoint, shardID}));
}

// Sends a GET to the path that update and delete use for the same group. A failed request gives an
// empty list with an error; a failed read keeps what was stored beside its error.
WithError<std::vector<ConsumerGroupCheckPoint>> Client::GetCheckpoint(
    const std::string& project, const std::string& logstore, const std::string& cgName) const {
  WithError<std::vector<ConsumerGroupCheckPoint>> out;
  base::Result<base::HttpResponse> reply =
      GroupRequest(*this, project, "GET", GroupPath(logstore, &cgName));
  if (!reply) {
    out.error = NewClientError(reply.error());
    return out;
  }
  if (auto read = ReadDocument(reply->body, out.value); !read) out.error = read.error();
  return out;
}

}  // namespace vyl
