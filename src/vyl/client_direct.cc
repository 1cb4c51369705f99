// The client operations that send their own request once, through the
// direct request: machine listing, shard split and merge, cursor times.
#include <limits>

#include "base/base64.h"
#include "base/strconv.h"
#include "base/url.h"
#include "vyl/operation.h"

namespace vyl {

// The table is a function-local static, so the first call builds it once, even when threads race,
// and later calls return the same object. The keys are the service's own spellings and don't
// follow the member names: "machine-uniqueid" and "userdefined-id" have hyphens, so renaming a C++
// member must leave the strings alone.
const base::JsonFields<Machine>& Machine::Fields() {
  static const base::JsonFields<Machine> table(
      "Machine", {base::JsonMember("IP", &Machine::IP),
                  base::JsonMember("machine-uniqueid", &Machine::UniqueID),
                  base::JsonMember("userdefined-id", &Machine::UserdefinedID)});
  return table;
}

const base::JsonFields<MachineList>& MachineList::Fields() {
  static const base::JsonFields<MachineList> table(
      "MachineList", {base::JsonMember("Total", &MachineList::Total),
                      base::JsonMember("Machines", &MachineList::Machines)});
  return table;
}

namespace {

// Holds the one number GetCursorTime wants from the reply, which it takes as whole seconds.
struct getCursorResult {
  std::int64_t CursorTime = 0;
  static const base::JsonFields<getCursorResult>& Fields() {
    static const base::JsonFields<getCursorResult> table(
        "getCursorResult", {base::JsonMember("cursor_time", &getCursorResult::CursorTime)});
    return table;
  }
};

// One attempt with "x-log-bodyrawsize" "0" and no body.
base::Result<base::HttpResponse> DirectGet(const Client& client, const std::string& project,
                                           const std::string& method, const std::string& uri) {
  Header header = {{"x-log-bodyrawsize", "0"}};
  return request(client, project, method, uri, header, nullptr);
}

// "/logstores/{logstore}/shards/{shardID}?" + the query.
base::Result<std::string> ShardPath(const std::string& logstore, int shardID,
                                    const std::string& query) {
  // The logstore goes through NamedPath, which can refuse it, while the shard ID is a plain number
  // and needs no escaping. The query is appended as it stands, so callers must escape the values
  // they put in it. A logstore "app" with shard 3 and "action=merge" gives
  // "/logstores/app/shards/3?action=merge".
  base::Result<std::string> path = NamedPath("/logstores/", logstore);
  if (!path) return base::Fail(path.error());
  return *path + "/shards/" + std::to_string(shardID) + "?" + query;
}

// Split and merge differ in their query alone: both POST without a body and read a list of shards
// from the reply. A path or request failure returns an empty list with the error.
WithError<std::vector<Shard>> ShardAction(const Client& client, const std::string& project,
                                          const std::string& logstore, int shardID,
                                          const std::string& query) {
  WithError<std::vector<Shard>> out;
  base::Result<std::string> uri = ShardPath(logstore, shardID, query);
  if (!uri) {
    out.error = uri.error();
    return out;
  }
  base::Result<base::HttpResponse> reply = DirectGet(client, project, "POST", *uri);
  if (!reply) {
    out.error = reply.error();
    return out;
  }
  // A read failure sets the error but keeps whatever was stored in the value, so callers must
  // check the error first.
  if (auto read = ReadDocument(reply->body, out.value); !read) out.error = read.error();
  return out;
}

}  // namespace

base::Result<MachineList> Client::ListMachines(const std::string& project,
                                               const std::string& machineGroupName) const {
  base::Result<std::string> path = NamedPath("/machinegroups/", machineGroupName);
  if (!path) return base::Fail(path.error());
  base::Result<base::HttpResponse> reply = DirectGet(*this, project, "GET", *path + "/machines");
  if (!reply) return base::Fail(reply.error());
  MachineList list;
  // Unlike the shard calls, this result holds either a list or an error, so a partly read list is
  // dropped.
  if (auto read = ReadDocument(reply->body, list); !read) return base::Fail(read.error());
  return list;
}

WithError<std::vector<Shard>> Client::SplitShard(const std::string& project,
                                                 const std::string& logstore, int shardID,
                                                 const std::string& splitKey) const {
  // Escaping keeps a '&' or '=' inside the key from starting another query parameter.
  return ShardAction(*this, project, logstore, shardID,
                     "action=split&key=" + base::QueryEscape(splitKey));
}

WithError<std::vector<Shard>> Client::MergeShards(const std::string& project,
                                                  const std::string& logstore, int shardID) const {
  // The request names just this one shard; no partner for the merge is sent.
  return ShardAction(*this, project, logstore, shardID, "action=merge");
}

WithError<base::SystemTime> Client::GetCursorTime(const std::string& project,
                                                  const std::string& logstore, int shardID,
                                                  const std::string& cursor) const {
  WithError<base::SystemTime> out;
  // Base64 cursors can contain '+', '/' and '=', which have meanings of their own in a query,
  // hence the escape.
  base::Result<std::string> uri =
      ShardPath(logstore, shardID, "cursor=" + base::QueryEscape(cursor) + "&type=cursor_time");
  if (!uri) {
    out.error = uri.error();
    return out;
  }
  base::Result<base::HttpResponse> reply = DirectGet(*this, project, "GET", *uri);
  if (!reply) {
    out.error = reply.error();
    return out;
  }
  getCursorResult doc;
  if (auto read = ReadDocument(reply->body, doc); !read) out.error = read.error();
  // The value is set even after a failed read. CursorTime starts at zero, so if nothing was stored
  // the time is the clock's epoch and the error alone tells the two cases apart.
  out.value = base::SystemTime(std::chrono::seconds(doc.CursorTime));
  return out;
}

// Treats the cursor as Base64 over a decimal number, steps that number back by one, encodes it
// again and asks GetCursorTime about the result. For example "MTI=" decodes to "12", becomes "11"
// and is sent as "MTE=". A cursor that fails to decode or parse returns an error before any
// request is made.
WithError<base::SystemTime> Client::GetPrevCursorTime(const std::string& project,
                                                      const std::string& logstore, int shardID,
                                                      const std::string& cursor) const {
  WithError<base::SystemTime> out;
  const std::optional<std::string> decoded = base::Base64Decode(cursor);
  if (!decoded) {
    out.error = NewClientError("illegal base64 data in cursor " + base::Quote(cursor));
    return out;
  }
  base::Result<std::int64_t> n = base::ParseInt(*decoded);
  if (!n) {
    out.error = NewClientError(n.error());
    return out;
  }
  // n - 1 would wrap round to the greatest cursor.
  if (*n == std::numeric_limits<std::int64_t>::min()) {
    out.error = NewClientError("cursor " + base::Quote(cursor) + " has no previous cursor");
    return out;
  }
  return GetCursorTime(project, logstore, shardID, base::Base64Encode(std::to_string(*n - 1)));
}

}  // namespace vyl
