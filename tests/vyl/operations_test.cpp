// Every operation of the log client against the local log service: what it
// sends, how it passes a dropped connection and a 200 reply that is no JSON
// on, the existence tests, the data plane and shippers.
#include <glog/logging.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fakes/vyl/checks.h"
#include "fakes/vyl/server.h"
#include "log_capture.h"
#include "vyl/client.h"
#include "vyl/compress.h"
#include "vyl/errors.h"
#include "vyl/log_group.h"
#include "vyl/sample_group.h"

namespace vyl {
namespace {

using std::chrono::milliseconds;

// Reduces a result to its error, or nullopt on success. Operations return many value types;
// dropping the value lets the rows of every table share one function type.
template <class T>
std::optional<base::Error> Err(const base::Result<T>& r) {
  if (r) return std::nullopt;
  return r.error();
}
// A WithError can carry a value and an error together, so the error is handed on whether or not a
// value came with it. GetProject, for one, returns a partly filled project next to its error.
template <class T>
std::optional<base::Error> Err(const WithError<T>& r) {
  return r.error;
}

// How an operation ends.
enum Outcome {
  kOk,
  kClient,     // an Error with -1 and "ClientError"
  kUnchanged,  // the transport failure or the retry deadline as it came
  kBad,        // a BadResponseError
  kDecode,     // the decoder's or codec's own error
};

// Groups the three error kinds that mean no usable reply arrived. ExpectOutcome relies on this to
// tell kUnchanged from kDecode, since in both cases the error carries neither of the client's
// detail records.
bool IsTransport(const base::Error& e) {
  return e.kind() == base::ErrorKind::kConnect || e.kind() == base::ErrorKind::kNetwork ||
         e.kind() == base::ErrorKind::kTimeout;
}

// Sorts an error by what is attached to it: an Error record, a BadResponseError record, or
// neither, and in the last case by its kind. The checks for kUnchanged and kDecode demand that
// both records are absent, so an operation that starts wrapping its failures breaks its row even
// if the message stays the same. The row name in what is the way to find the failing operation, as
// one test runs a whole table.
void ExpectOutcome(Outcome want, const std::optional<base::Error>& got, const std::string& what) {
  if (want == kOk) {
    EXPECT_FALSE(got) << what << ": " << got->message();
    return;
  }
  // A fatal assertion in a helper returns from the helper alone. The calling loop therefore goes
  // on to the next row, and one run can report several operations that fail differently than
  // expected.
  ASSERT_TRUE(got) << what;
  // detail gives a null pointer when no record of that type is attached, so these lookups double
  // as type tests.
  const Error* record = got->detail<Error>();
  const bool bad = got->detail<BadResponseError>() != nullptr;
  switch (want) {
    case kClient:
      EXPECT_TRUE(record && record->HTTPCode == -1 && record->Code == "ClientError")
          << what << ": " << got->message();
      break;
    case kUnchanged:
      EXPECT_TRUE(!record && !bad && IsTransport(*got)) << what << ": " << got->message();
      break;
    case kBad:
      EXPECT_TRUE(bad) << what << ": " << got->message();
      break;
    default:
      EXPECT_TRUE(!record && !bad && !IsTransport(*got)) << what << ": " << got->message();
  }
}

// Gives each test its own running local service with project "p" and its two-shard store "s", and
// a client, project handle and store handle that point at them. Tests talk to the handles and then
// inspect the recorded requests, or inject failures into the server before the call. Since
// googletest builds a new fixture per test, projects and failures from one test do not reach the
// next.
class OperationsTest : public ::testing::Test {
 protected:
  // The id and key have to equal those given to the client in SetUp; the request tests look for
  // the verdict "signature ok", which depends on both sides sharing the key.
  OperationsTest() : server_(fakes::vyl::Options{.accessId = "id", .accessKey = "key"}) {}
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    server_.AddProject("p");
    server_.AddLogStore("p", "s", 2);
    // RetryTimeOut is set through the concrete Client, while the factory's result has to be cast
    // to reach that type. The server must have started before this line, because its port goes
    // into the endpoint.
    client_ = std::dynamic_pointer_cast<Client>(
        CreateNormalInterface("localhost:" + std::to_string(server_.port()), "id", "key", ""));
    // The tests that drop the connection on every attempt leave the client retrying until this
    // limit. It bounds the time per row, and with dozens of rows in a table a longer limit adds up
    // quickly.
    client_->RetryTimeOut = milliseconds(200);
    // Setting up the handles sends nothing that the server records:
    // LogsPutReadBackEqualThroughPulls counts its four requests without clearing the list first.
    project_ = convert(*client_, "p");
    store_ = std::make_shared<LogStore>();
    store_->Name = "s";
    store_->project = project_;
  }

  // Copies the server's record into seen_ and returns a reference to its last element. The
  // reference holds until the next call of Last, which overwrites the vector. At least one request
  // must have been recorded, as back() on an empty vector is undefined.
  const fakes::vyl::RecordedRequest& Last() {
    seen_ = server_.requests();
    return seen_.back();
  }

  // Members are destroyed in reverse order, so with the server declared first, the handles and the
  // client are gone before it is.
  fakes::vyl::Server server_;
  std::shared_ptr<Client> client_;
  std::shared_ptr<LogProject> project_;
  std::shared_ptr<LogStore> store_;
  std::vector<fakes::vyl::RecordedRequest> seen_;
};

// One operation with the request it must send and the way it must end under two kinds of failure.
// The same rows drive several tests, so a new operation needs one entry to be covered by them all.
// run is called after the function that built the table has returned, which decides how its lambda
// may capture.
struct Row {
  std::string name;
  std::function<std::optional<base::Error>()> run;
  std::string method;
  std::string target;  // raw path and query
  std::string host;    // the project of the host; "" for the bare host
  std::string contentType;
  std::string acceptEncoding;
  std::string body;  // the exact body; its length is the raw size unless rawSize says
  // Left empty, the expected header is the length of body. Compressed puts give the length before
  // compression, and the consumer group rows give "0".
  std::optional<std::string> rawSize;
  Outcome dropped;  // the connection is dropped on every attempt
  Outcome nonJson;  // every reply is a 200 with an HTML body
};

constexpr const char* kJson = "application/json";
// Doubles as a marker: EachOperationSendsItsRequest expects the compress type header on exactly
// the rows with this content type.
constexpr const char* kProto = "application/x-protobuf";

// Builds the rows for the operations on projects, stores, indexes, logs, machine groups,
// configurations, etl metadata and shippers. client, p and s are references to the fixture's
// objects, so a lambda's [&] stays valid after the return. Locals such as v2, group, config, meta
// and shipper die here, and their lambdas name them in the capture list to take a copy. A local
// captured by reference would dangle by the time the row runs.
std::vector<Row> Rows(Client& client, LogProject& p, LogStore& s, const std::string& lz4Body,
                      const std::string& rawGroup) {
  LogStore v2;
  v2.Name = "s";
  v2.TTL = 30;
  v2.ShardCount = 2;
  v2.AutoSplit = true;
  v2.MaxSplitShard = 64;
  MachineGroup group;
  group.Name = "g1";
  LogConfig config;
  config.Name = "c1";
  const EtlMeta meta{"m", "k", "t", {{"b", "2"}, {"a", "1"}}};
  Shipper shipper;
  shipper.ShipperName = "sh";
  shipper.TargetType = "zib";
  // This document is 123 bytes long, the raw size written out in the CreateLogStoreV2 row.
  // CreateLogStore sends 104: the same members in another order but without "appendMeta":false and
  // its comma, which make up the other 19. A change to the members sent has to change these
  // numbers as well.
  const std::string v2Body =
      R"({"logstoreName":"s","ttl":30,"shardCount":2,"enable_tracking":false,"autoSplit":true,)"
      R"("maxSplitShard":64,"appendMeta":false})";
  // A machine list that was never filled is written as null, not as [], and empty strings are kept
  // as members instead of being left out.
  const std::string groupBody =
      R"({"groupName":"g1","groupType":"","machineIdentifyType":"","machineList":null,)"
      R"("groupAttribute":{"externalName":"","groupTopic":""}})";
  // Members appear in a fixed order with their exact spelling, including the capital in
  // "CreateTime". The tests compare bodies byte for byte, so a reordered or renamed member fails
  // even where a JSON parser would see no difference.
  const std::string configBody =
      R"({"configName":"c1","logSample":"","inputType":"","inputDetail":null,"outputType":"",)"
      R"("outputDetail":{"projectName":"","logstoreName":""},"CreateTime":0})";
  // The values were given as b, then a, but are written in key order. That keeps the body, and
  // with it the digest and signature, the same for equal metadata.
  const std::string metaBody =
      R"({"etlMetaName":"m","etlMetaKey":"k","etlMetaTag":"t","etlMetaValue":{"a":"1","b":"2"}})";
  // A shipper whose configuration was never set writes null for it.
  const std::string shipperBody =
      R"({"shipperName":"sh","targetType":"zib","targetConfiguration":null})";
  // Stands in the query where the caller gives no tag: deleting, getting and listing without a tag
  // send this word. ListEtlMetaWithTag sends the caller's tag in the same place, so the parameter
  // is present either way.
  const std::string all = "__all_etl_meta_tag_match__";
  // clang-format off
  return {
    {"CreateProject", [&] { return Err(client.CreateProject("q", "d")); },
     "POST", "/", "q", kJson, "deflate", R"({"projectName":"q","description":"d"})", {}, kUnchanged, kOk},
    {"UpdateProject", [&] { return Err(client.UpdateProject("p", "d2")); },
     "PUT", "/", "p", kJson, "deflate", R"({"description":"d2"})", {}, kUnchanged, kOk},
    {"GetProject", [&] { return Err(client.GetProject("p")); },
     "GET", "/", "p", "", "gzip", "", {}, kClient, kDecode},
    {"ListProject", [&] { return Err(client.ListProject()); },
     "GET", "/", "", "", "gzip", "", {}, kClient, kDecode},
    {"ListProjectV2", [&] { return Err(client.ListProjectV2(0, 0)); },
     "GET", "/?offset=0&size=0", "", "", "gzip", "", {}, kClient, kDecode},
    {"CheckProjectExist", [&] { return Err(client.CheckProjectExist("p")); },
     "GET", "/", "p", "", "gzip", "", {}, kUnchanged, kOk},
    {"DeleteProject", [&] { return Err(client.DeleteProject("q")); },
     "DELETE", "/", "q", "", "gzip", "", {}, kUnchanged, kOk},

    {"ListLogStore", [&] { return Err(p.ListLogStore()); },
     "GET", "/logstores", "p", "", "gzip", "", {}, kClient, kOk},
    {"GetLogStore", [&] { return Err(p.GetLogStore("s")); },
     "GET", "/logstores/s", "p", "", "gzip", "", {}, kClient, kOk},
    {"CreateLogStore", [&] { return Err(p.CreateLogStore("s", 30, 2, true, 64)); },
     "POST", "/logstores", "p", kJson, "deflate",
     R"({"logstoreName":"s","ttl":30,"shardCount":2,"autoSplit":true,"maxSplitShard":64,"enable_tracking":false})",
     "104", kClient, kOk},
    {"CreateLogStoreV2", [&, v2] { return Err(p.CreateLogStoreV2(v2)); },
     "POST", "/logstores", "p", kJson, "deflate", v2Body, "123", kClient, kOk},
    {"UpdateLogStore", [&] { return Err(p.UpdateLogStore("s", 7, 2)); },
     "PUT", "/logstores/s", "p", kJson, "deflate", R"({"logstoreName":"s","ttl":7,"shardCount":2})", {},
     kClient, kOk},
    {"UpdateLogStoreV2", [&, v2] { return Err(p.UpdateLogStoreV2(v2)); },
     "PUT", "/logstores/s", "p", kJson, "deflate", v2Body, {}, kClient, kOk},
    {"DeleteLogStore", [&] { return Err(p.DeleteLogStore("x")); },
     "DELETE", "/logstores/x", "p", "", "gzip", "", {}, kClient, kOk},
    {"CheckLogstoreExist", [&] { return Err(p.CheckLogstoreExist("s")); },
     "GET", "/logstores/s", "p", "", "gzip", "", {}, kUnchanged, kOk},

    {"ListShards", [&] { return Err(s.ListShards()); },
     "GET", "/logstores/s/shards", "p", "", "gzip", "", {}, kClient, kBad},
    {"CreateIndex", [&] { return Err(s.CreateIndex(Index{})); },
     "POST", "/logstores/s/index", "p", kJson, "deflate", "{}", {}, kUnchanged, kOk},
    {"CreateIndexString", [&] { return Err(s.CreateIndexString("no json")); },
     "POST", "/logstores/s/index", "p", kJson, "deflate", "no json", {}, kUnchanged, kOk},
    {"UpdateIndex", [&] { return Err(s.UpdateIndex(Index{})); },
     "PUT", "/logstores/s/index", "p", kJson, "deflate", "{}", {}, kUnchanged, kOk},
    {"UpdateIndexString", [&] { return Err(s.UpdateIndexString(R"({"line":{}})")); },
     "PUT", "/logstores/s/index", "p", kJson, "deflate", R"({"line":{}})", {}, kUnchanged, kOk},
    {"DeleteIndex", [&] { return Err(s.DeleteIndex()); },
     "DELETE", "/logstores/s/index", "p", kJson, "deflate", "{}", {}, kUnchanged, kOk},
    {"GetIndex", [&] { return Err(s.GetIndex()); },
     "GET", "/logstores/s/index", "p", kJson, "deflate", "{}", {}, kUnchanged, kBad},
    {"GetIndexString", [&] { return Err(s.GetIndexString()); },
     "GET", "/logstores/s/index", "p", kJson, "deflate", "{}", {}, kUnchanged, kOk},
    {"CheckIndexExist", [&] { return Err(s.CheckIndexExist()); },
     "GET", "/logstores/s/index", "p", kJson, "deflate", "{}", {}, kUnchanged, kBad},

    {"PutLogs", [&] { return Err(s.PutLogs(Group("v"))); },
     "POST", "/logstores/s", "p", kProto, "gzip", lz4Body, std::to_string(rawGroup.size()), kClient, kOk},
    {"PutRawLog", [&, rawGroup] { return Err(s.PutRawLog(rawGroup)); },
     "POST", "/logstores/s", "p", kProto, "gzip", lz4Body, std::to_string(rawGroup.size()), kClient, kOk},
    {"PostLogStoreLogs", [&] { return Err(s.PostLogStoreLogs(Group("v"), "a b")); },
     "POST", "/logstores/s/shards/route?key=a+b", "p", kProto, "gzip", lz4Body,
     std::to_string(rawGroup.size()), kClient, kOk},
    {"GetCursor", [&] { return Err(s.GetCursor(0, "begin")); },
     "GET", "/logstores/s/shards/0?type=cursor&from=begin", "p", "", "gzip", "", {}, kUnchanged, kBad},
    {"GetLogsBytes", [&] { return Err(s.GetLogsBytes(1, "MA==", "", 10)); },
     "GET", "/logstores/s/shards/1?type=logs&cursor=MA%3D%3D&count=10", "p", "", "lz4", "", {},
     kUnchanged, kDecode},
    {"PullLogs", [&] { return Err(s.PullLogs(1, "MA==", "MQ==", 10)); },
     "GET", "/logstores/s/shards/1?type=logs&cursor=MA%3D%3D&end_cursor=MQ%3D%3D&count=10", "p", "",
     "lz4", "", {}, kUnchanged, kDecode},
    {"GetHistograms", [&] { return Err(s.GetHistograms("t", 1, 2, "a&b=c d")); },
     "GET", "/logstores/s?type=histogram&topic=t&from=1&to=2&query=a%26b%3Dc+d", "p", "", "gzip", "",
     {}, kClient, kBad},
    {"GetLogs", [&] { return Err(s.GetLogs("t", 1, 2, "a b|c", 10, 0, false)); },
     "GET", "/logstores/s?from=1&line=10&offset=0&query=a+b%7Cc&reverse=false&to=2&topic=t&type=log",
     "p", "", "gzip", "", {}, kClient, kBad},

    {"ListMachineGroup", [&] { return Err(p.ListMachineGroup(0, 0)); },
     "GET", "/machinegroups?offset=0&size=500", "p", "", "gzip", "", {}, kClient, kOk},
    {"GetMachineGroup", [&] { return Err(p.GetMachineGroup("g1")); },
     "GET", "/machinegroups/g1", "p", "", "gzip", "", {}, kClient, kOk},
    {"CreateMachineGroup", [&, group] { return Err(p.CreateMachineGroup(group)); },
     "POST", "/machinegroups", "p", kJson, "deflate", groupBody, {}, kClient, kOk},
    {"UpdateMachineGroup", [&, group] { return Err(p.UpdateMachineGroup(group)); },
     "PUT", "/machinegroups/g1", "p", kJson, "deflate", groupBody, {}, kClient, kOk},
    {"DeleteMachineGroup", [&] { return Err(p.DeleteMachineGroup("g1")); },
     "DELETE", "/machinegroups/g1", "p", "", "gzip", "", {}, kClient, kOk},
    {"CheckMachineGroupExist", [&] { return Err(p.CheckMachineGroupExist("g1")); },
     "GET", "/machinegroups/g1", "p", "", "gzip", "", {}, kUnchanged, kOk},
    {"ListConfig", [&] { return Err(p.ListConfig(10, -5)); },
     "GET", "/configs?offset=10&size=100", "p", "", "gzip", "", {}, kClient, kOk},
    {"GetConfig", [&] { return Err(p.GetConfig("c1")); },
     "GET", "/configs/c1", "p", "", "gzip", "", {}, kClient, kOk},
    {"GetConfigString", [&] { return Err(p.GetConfigString("c1")); },
     "GET", "/configs/c1", "p", "", "gzip", "", {}, kClient, kOk},
    {"CreateConfig", [&, config] { return Err(p.CreateConfig(config)); },
     "POST", "/configs", "p", kJson, "deflate", configBody, {}, kClient, kOk},
    {"CreateConfigString", [&] { return Err(p.CreateConfigString("raw text")); },
     "POST", "/configs", "p", kJson, "deflate", "raw text", {}, kClient, kOk},
    {"UpdateConfig", [&, config] { return Err(p.UpdateConfig(config)); },
     "PUT", "/configs/c1", "p", kJson, "deflate", configBody, {}, kClient, kOk},
    {"UpdateConfigString", [&] { return Err(p.UpdateConfigString("c1", R"({"configName":"other"})")); },
     "PUT", "/configs/c1", "p", kJson, "deflate", R"({"configName":"other"})", {}, kClient, kOk},
    {"DeleteConfig", [&] { return Err(p.DeleteConfig("c1")); },
     "DELETE", "/configs/c1", "p", "", "gzip", "", {}, kClient, kOk},
    {"CheckConfigExist", [&] { return Err(p.CheckConfigExist("c1")); },
     "GET", "/configs/c1", "p", "", "gzip", "", {}, kUnchanged, kOk},
    {"GetAppliedMachineGroups", [&] { return Err(p.GetAppliedMachineGroups("c1")); },
     "GET", "/configs/c1/machinegroups", "p", "", "gzip", "", {}, kClient, kOk},
    {"GetAppliedConfigs", [&] { return Err(p.GetAppliedConfigs("g1")); },
     "GET", "/machinegroups/g1/configs", "p", "", "gzip", "", {}, kClient, kOk},
    {"ApplyConfigToMachineGroup", [&] { return Err(p.ApplyConfigToMachineGroup("c1", "g1")); },
     "PUT", "/machinegroups/g1/configs/c1", "p", "", "gzip", "", {}, kClient, kOk},
    {"RemoveConfigFromMachineGroup", [&] { return Err(p.RemoveConfigFromMachineGroup("c1", "g1")); },
     "DELETE", "/machinegroups/g1/configs/c1", "p", "", "gzip", "", {}, kClient, kOk},

    {"CreateEtlMeta", [&, meta] { return Err(p.CreateEtlMeta(meta)); },
     "POST", "/etlmetas", "p", kJson, "deflate", metaBody, {}, kClient, kOk},
    {"UpdateEtlMeta", [&, meta] { return Err(p.UpdateEtlMeta(meta)); },
     "PUT", "/etlmetas", "p", kJson, "deflate", metaBody, {}, kClient, kOk},
    {"DeleteEtlMeta", [&] { return Err(p.DeleteEtlMeta("m", "k")); },
     "DELETE", "/etlmetas?etlMetaName=m&etlMetaKey=k&etlMetaTag=" + all, "p", "", "gzip", "", {},
     kClient, kOk},
    {"GetEtlMeta", [&] { return Err(p.GetEtlMeta("m", "k")); },
     "GET", "/etlmetas?offset=0&size=1&etlMetaName=m&etlMetaKey=k&etlMetaTag=" + all, "p", "", "gzip",
     "", {}, kClient, kOk},
    {"ListEtlMeta", [&] { return Err(p.ListEtlMeta("m", 0, 100)); },
     "GET", "/etlmetas?offset=0&size=100&etlMetaName=m&etlMetaKey=&etlMetaTag=" + all, "p", "", "gzip",
     "", {}, kClient, kOk},
    {"ListEtlMetaWithTag", [&] { return Err(p.ListEtlMetaWithTag("m", "t", 0, 100)); },
     "GET", "/etlmetas?offset=0&size=100&etlMetaName=m&etlMetaKey=&etlMetaTag=t", "p", "", "gzip", "",
     {}, kClient, kOk},
    {"ListEtlMetaName", [&] { return Err(p.ListEtlMetaName(0, 10)); },
     "GET", "/etlmetanames?offset=0&size=10", "p", "", "gzip", "", {}, kClient, kOk},

    {"CreateShipper", [&, shipper] { return Err(s.CreateShipper(shipper)); },
     "POST", "/logstores/s/shipper", "p", kJson, "deflate", shipperBody, {}, kUnchanged, kOk},
    {"UpdateShipper", [&, shipper] { return Err(s.UpdateShipper(shipper)); },
     "PUT", "/logstores/s/shipper/sh", "p", kJson, "deflate", shipperBody, {}, kUnchanged, kOk},
    {"DeleteShipper", [&] { return Err(s.DeleteShipper("sh")); },
     "DELETE", "/logstores/s/shipper/sh", "p", "", "gzip", "", {}, kUnchanged, kOk},
    {"GetShipper", [&] { return Err(s.GetShipper("sh")); },
     "GET", "/logstores/s/shipper/sh", "p", "", "gzip", "", {}, kUnchanged, kBad},
  };
  // clang-format on
}

// The client's own direct requests: machines, shard split and merge,
// cursor times.
std::vector<Row> DirectRows(Client& client) {
  // The two lambdas that use the key differ from their neighbours by capturing it, since this
  // local is gone when the row runs. GetPrevCursorTime is given MQ== and yet expects MA== in its
  // query: the step back happens in the client, and the request then equals that of the
  // GetCursorTime row.
  const std::string key = "40000000000000000000000000000000";
  // clang-format off
  return {
    {"ListMachines", [&] { return Err(client.ListMachines("p", "g1")); },
     "GET", "/machinegroups/g1/machines", "p", "", "gzip", "", {}, kUnchanged, kDecode},
    {"SplitShard", [&, key] { return Err(client.SplitShard("p", "s", 0, key)); },
     "POST", "/logstores/s/shards/0?action=split&key=" + key, "p", "", "gzip", "", {}, kUnchanged,
     kDecode},
    {"MergeShards", [&] { return Err(client.MergeShards("p", "s", 2)); },
     "POST", "/logstores/s/shards/2?action=merge", "p", "", "gzip", "", {}, kUnchanged, kDecode},
    {"GetCursorTime", [&] { return Err(client.GetCursorTime("p", "s", 1, "MA==")); },
     "GET", "/logstores/s/shards/1?cursor=MA%3D%3D&type=cursor_time", "p", "", "gzip", "", {},
     kUnchanged, kDecode},
    {"GetPrevCursorTime", [&] { return Err(client.GetPrevCursorTime("p", "s", 1, "MQ==")); },
     "GET", "/logstores/s/shards/1?cursor=MA%3D%3D&type=cursor_time", "p", "", "gzip", "", {},
     kUnchanged, kDecode},
  };
  // clang-format on
}

// The rows of this family carry the JSON content type even on GET and DELETE, where no body goes
// out, and accept gzip throughout, unlike the "deflate" that Rows expects for requests with a
// body. ListSavedSearch is called with an offset of 0 and a size of 100, but its target has no
// query, while ListAlert puts its page into one. A GET or list reply that does not decode ends as
// a wrapped client error here.
std::vector<Row> SavedSearchAndAlertRows(Client& client) {
  // The braces fill the members by position, in the order the expected text below lists them:
  // name, query, store, topic, display name.
  const SavedSearch search{"ss1", "*", "s", "", ""};
  const std::string searchBody =
      R"({"savedsearchName":"ss1","searchQuery":"*","logstore":"s","topic":"","displayName":""})";
  Alert alert;
  alert.Name = "a1";
  alert.Schedule = Schedule{"FixedRate", "60s"};
  // "type":"Alert" is written although the alert here never sets it, and the configuration left
  // unset becomes null. Name and Schedule are the two members this row fills, the rest show their
  // empty form.
  const std::string alertBody =
      R"({"configuration":null,"description":"","displayName":"","name":"a1",)"
      R"("schedule":{"type":"FixedRate","interval":"60s"},"state":"","type":"Alert"})";
  // clang-format off
  return {
    {"CreateSavedSearch", [&, search] { return Err(client.CreateSavedSearch("p", search)); },
     "POST", "/savedsearches", "p", kJson, "gzip", searchBody, {}, kUnchanged, kOk},
    {"UpdateSavedSearch", [&, search] { return Err(client.UpdateSavedSearch("p", search)); },
     "PUT", "/savedsearches/ss1", "p", kJson, "gzip", searchBody, {}, kUnchanged, kOk},
    {"GetSavedSearch", [&] { return Err(client.GetSavedSearch("p", "ss1")); },
     "GET", "/savedsearches/ss1", "p", kJson, "gzip", "", {}, kUnchanged, kClient},
    {"ListSavedSearch", [&] { return Err(client.ListSavedSearch("p", "", 0, 100)); },
     "GET", "/savedsearches", "p", kJson, "gzip", "", {}, kUnchanged, kClient},
    {"DeleteSavedSearch", [&] { return Err(client.DeleteSavedSearch("p", "ss1")); },
     "DELETE", "/savedsearches/ss1", "p", kJson, "gzip", "", {}, kUnchanged, kOk},
    {"CreateAlert", [&, alert] { return Err(client.CreateAlert("p", alert)); },
     "POST", "/jobs", "p", kJson, "gzip", alertBody, {}, kUnchanged, kOk},
    {"UpdateAlert", [&, alert] { return Err(client.UpdateAlert("p", alert)); },
     "PUT", "/jobs/a1", "p", kJson, "gzip", alertBody, {}, kUnchanged, kOk},
    {"DisableAlert", [&] { return Err(client.DisableAlert("p", "a1")); },
     "PUT", "/jobs/a1?action=disable", "p", kJson, "gzip", "", {}, kUnchanged, kOk},
    {"EnableAlert", [&] { return Err(client.EnableAlert("p", "a1")); },
     "PUT", "/jobs/a1?action=enable", "p", kJson, "gzip", "", {}, kUnchanged, kOk},
    {"GetAlert", [&] { return Err(client.GetAlert("p", "a1")); },
     "GET", "/jobs/a1", "p", kJson, "gzip", "", {}, kUnchanged, kClient},
    {"ListAlert", [&] { return Err(client.ListAlert("p", "", "", 0, 10)); },
     "GET", "/jobs?jobName=&jobType=Alert&offset=0&size=10", "p", kJson, "gzip", "", {},
     kUnchanged, kClient},
    {"DeleteAlert", [&] { return Err(client.DeleteAlert("p", "a1")); },
     "DELETE", "/jobs/a1", "p", kJson, "gzip", "", {}, kUnchanged, kOk},
  };
  // clang-format on
}

// Bodies go with "x-log-bodyrawsize" "0"; every failure to send is wrapped.
std::vector<Row> ConsumerGroupRows(Client& client) {
  // Create and update send this same document. The update also names the group in the path, so
  // "cg" occurs twice in that request.
  const std::string groupBody = R"({"consumerGroup":"cg","timeout":30,"order":true})";
  const std::string groupPath = "/logstores/s/consumergroups";
  // clang-format off
  return {
    {"CreateConsumerGroup", [&] { return Err(client.CreateConsumerGroup("p", "s", {"cg", 30, true})); },
     "POST", groupPath, "p", kJson, "gzip", groupBody, "0", kClient, kOk},
    {"UpdateConsumerGroup", [&] { return Err(client.UpdateConsumerGroup("p", "s", {"cg", 30, true})); },
     "PUT", groupPath + "/cg", "p", kJson, "gzip", groupBody, "0", kClient, kOk},
    {"ListConsumerGroup", [&] { return Err(client.ListConsumerGroup("p", "s")); },
     "GET", groupPath, "p", "", "gzip", "", "0", kClient, kDecode},
    {"HeartBeat", [&] {
       // The numbers travel as a bare JSON array, [0,1], with the consumer and the request type in
       // the query. UpdateCheckpoint divides its arguments in the same manner: checkpoint and
       // shard in the body, consumer and the force flag in the query.
       return Err(client.HeartBeat("p", "s", "cg", "c1", std::vector<std::int64_t>{0, 1}));
     },
     "POST", groupPath + "/cg?consumer=c1&type=heartbeat", "p", kJson, "gzip", "[0,1]", "0",
     kClient, kOk},
    {"UpdateCheckpoint", [&] { return Err(client.UpdateCheckpoint("p", "s", "cg", "c1", 0, "MA==", true)); },
     "POST", groupPath + "/cg?consumer=c1&forceSuccess=true&type=checkpoint", "p", kJson, "gzip",
     R"({"checkpoint":"MA==","shard":0})", "0", kClient, kOk},
    {"GetCheckpoint", [&] { return Err(client.GetCheckpoint("p", "s", "cg")); },
     "GET", groupPath + "/cg", "p", "", "gzip", "", "0", kClient, kDecode},
    {"DeleteConsumerGroup", [&] { return Err(client.DeleteConsumerGroup("p", "s", "cg")); },
     "DELETE", groupPath + "/cg", "p", "", "gzip", "", "0", kClient, kOk},
  };
  // clang-format on
}

// Two pairs of inputs differ in one respect each, to pin how unset members are written: never and
// empty for the chart list, bare and axes for the axis keys. Requests that take a finished text
// are covered next to those that write the document themselves. Each lambda copies the local it
// uses.
std::vector<Row> DashboardRows(Client& client) {
  Dashboard never;  // its chart list never set
  never.DashboardName = "d1";
  // Copied from never so that the chart list is the one difference. emplace() then makes the list
  // present with nothing in it, and the body has "charts":[] where never gives "charts":null.
  Dashboard empty = never;
  empty.ChartList.emplace();
  Chart bare;
  bare.Title = "c1";
  bare.Search.Logstore = "s";
  bare.Search.Query = "*";
  // Adds axis keys and a width to bare. Axis lists without entries are left out of the display
  // object altogether, whereas numbers are written even when they are 0, as the expected text for
  // bare shows.
  Chart axes = bare;
  axes.Display.XAxisKeys = {"t"};
  axes.Display.YAxisKeys = {"n"};
  axes.Display.Width = 5;
  // The space after the comma is deliberate input: it survives only if the client sends the
  // caller's text as it is. Parsing and writing it again would drop the space and fail the row.
  const std::string text = R"({"dashboardName":"d2", "charts":[]})";
  const std::string search =
      R"("search":{"logstore":"s","topic":"","query":"*","start":"","end":""})";
  // clang-format off
  return {
    {"CreateDashboard", [&, never] { return Err(client.CreateDashboard("p", never)); },
     "POST", "/dashboards", "p", kJson, "gzip",
     R"({"dashboardName":"d1","description":"","charts":null,"displayName":""})", {}, kUnchanged, kOk},
    {"CreateDashboardString", [&, text] { return Err(client.CreateDashboardString("p", text)); },
     "POST", "/dashboards", "p", kJson, "gzip", text, {}, kUnchanged, kOk},
    {"CreateChart", [&, bare] { return Err(client.CreateChart("p", "d1", bare)); },
     "POST", "/dashboards/d1/charts", "p", kJson, "gzip",
     R"({"title":"c1","type":"",)" + search +
         R"(,"display":{"xPos":0,"yPos":0,"width":0,"height":0,"displayName":""}})",
     {}, kUnchanged, kOk},
    {"UpdateChart", [&, axes] { return Err(client.UpdateChart("p", "d1", axes)); },
     "PUT", "/dashboards/d1/charts", "p", kJson, "gzip",
     R"({"title":"c1","type":"",)" + search +
         R"(,"display":{"xAxis":["t"],"yAxis":["n"],"xPos":0,"yPos":0,"width":5,"height":0,)"
         R"("displayName":""}})",
     {}, kUnchanged, kOk},
    {"GetChart", [&] { return Err(client.GetChart("p", "d1", "c1")); },
     "GET", "/dashboards/d1/charts/c1", "p", kJson, "gzip", "", {}, kUnchanged, kClient},
    {"DeleteChart", [&] { return Err(client.DeleteChart("p", "d1", "c1")); },
     "DELETE", "/dashboards/d1/charts/c1", "p", kJson, "gzip", "", {}, kUnchanged, kOk},
    {"UpdateDashboard", [&, empty] { return Err(client.UpdateDashboard("p", empty)); },
     "PUT", "/dashboards/d1", "p", kJson, "gzip",
     R"({"dashboardName":"d1","description":"","charts":[],"displayName":""})", {}, kUnchanged, kOk},
    {"UpdateDashboardString", [&, text] { return Err(client.UpdateDashboardString("p", "d2", text)); },
     "PUT", "/dashboards/d2", "p", kJson, "gzip", text, {}, kUnchanged, kOk},
    {"GetDashboard", [&] { return Err(client.GetDashboard("p", "d1")); },
     "GET", "/dashboards/d1", "p", kJson, "gzip", "", {}, kUnchanged, kClient},
    {"GetDashboardString", [&] { return Err(client.GetDashboardString("p", "d2")); },
     "GET", "/dashboards/d2", "p", kJson, "gzip", "", {}, kUnchanged, kOk},
    {"ListDashboard", [&] { return Err(client.ListDashboard("p", "", 0, 10)); },
     "GET", "/dashboards", "p", kJson, "gzip", "", {}, kUnchanged, kClient},
    {"DeleteDashboard", [&] { return Err(client.DeleteDashboard("p", "d1")); },
     "DELETE", "/dashboards/d1", "p", kJson, "gzip", "", {}, kUnchanged, kOk},
  };
  // clang-format on
}

// Operations of the project on the retrying request.
std::vector<Row> EtlJobRows(LogProject& p) {
  // The two jobs bracket the document: bare shows that each unset part is written as null and that
  // the times are sent as 0, full shows the nested objects. FunctionConfig and LogConfig stay
  // unset in both, so null and filled parts also occur side by side in one body.
  ETLJob bare;
  bare.JobName = "j";
  ETLJob full = bare;
  full.SourceConfig = SourceConfig{"s"};
  full.TriggerConfig = TriggerConfig{3, 60, "arn"};
  full.FunctionParameter = {{"a", 1}};
  full.Enable = true;
  // clang-format off
  return {
    {"CreateETLJob", [&, bare] { return Err(p.CreateETLJob(bare)); },
     "POST", "/etljobs", "p", kJson, "deflate",
     R"({"etlJobName":"j","sourceConfig":null,"triggerConfig":null,"functionConfig":null,)"
     R"("functionParameter":null,"logConfig":null,"enable":false,"createTime":0,"updateTime":0})",
     {}, kUnchanged, kOk},
    {"GetETLJob", [&] { return Err(p.GetETLJob("j")); },
     "GET", "/etljobs/j", "p", "", "gzip", "", {}, kUnchanged, kDecode},
    {"UpdateETLJob", [&, full] { return Err(p.UpdateETLJob("j", full)); },
     "PUT", "/etljobs/j", "p", kJson, "deflate",
     R"({"etlJobName":"j","sourceConfig":{"logstoreName":"s"},"triggerConfig":{"maxRetryTime":3,)"
     R"("triggerInterval":60,"roleArn":"arn"},"functionConfig":null,"functionParameter":{"a":1},)"
     R"("logConfig":null,"enable":true,"createTime":0,"updateTime":0})",
     {}, kUnchanged, kOk},
    {"ListETLJobs", [&] { return Err(p.ListETLJobs()); },
     "GET", "/etljobs", "p", "", "gzip", "", {}, kUnchanged, kDecode},
    {"DeleteETLJob", [&] { return Err(p.DeleteETLJob("j")); },
     "DELETE", "/etljobs/j", "p", "", "gzip", "", {}, kUnchanged, kOk},
  };
  // clang-format on
}

// Joins the tables with the fixture, so each test below walks the same rows with its own failure
// injected. Rows run in table order against one server and may change what it stores; the tests
// therefore check requests and injected outcomes, not stored data.
class OperationTableTest : public OperationsTest {
 protected:
  // The tables of the client interface's own families and of ETL jobs, one
  // per family.
  std::vector<std::vector<Row>> FamilyTables() {
    // Built apart from Rows because two tests below run these families alone. No prepared log body
    // is needed for them.
    return {DirectRows(*client_), SavedSearchAndAlertRows(*client_), ConsumerGroupRows(*client_),
            DashboardRows(*client_), EtlJobRows(*project_)};
  }
  std::vector<Row> Table() {
    // The expected put body is made with the library's own Marshal and CompressForPut. The rows
    // thus prove that the put operations send that result unchanged, not that the encoding is
    // right; the codec has its own tests. It has to come first, as both the compressed body and
    // the expected raw size derive from it.
    raw_ = Marshal(Group("v")).value();
    std::vector<Row> all = Rows(*client_, *project_, *store_, CompressForPut(raw_).value(), raw_);
    for (std::vector<Row>& family : FamilyTables()) {
      for (Row& row : family) all.push_back(std::move(row));
    }
    return all;
  }
  std::string raw_;
};

// Compares each request with its row: method, target, host, headers, body and signature. The
// expected targets hold the escaped form, so both the escaping and the order of query parameters
// are fixed by the table.
TEST_F(OperationTableTest, EachOperationSendsItsRequest) {
  for (const Row& row : Table()) {
    // Without this the count below would include the requests of the rows before.
    server_.ClearRequests();
    // The result is dropped on purpose. Some rows are refused by the service, such as index text
    // that is no JSON, or name things that do not exist, and the request they send is still the
    // one to compare.
    row.run();
    const auto& seen = Last();
    // Exactly one request also means that the operation neither retried an answered request nor
    // asked for anything in advance.
    ASSERT_EQ(server_.requests().size(), 1u) << row.name;
    EXPECT_EQ(seen.method, row.method) << row.name;
    EXPECT_EQ(seen.path + (seen.hasQuery ? "?" + seen.rawQuery : ""), row.target) << row.name;
    EXPECT_EQ(seen.project, row.host) << row.name;
    EXPECT_EQ(seen.HeaderValue("Content-Type"), row.contentType) << row.name;
    EXPECT_EQ(seen.HeaderValue("Accept-Encoding"), row.acceptEncoding) << row.name;
    // The service's server reads no body of a GET: its digest stands for it.
    if (row.method != "GET") {
      EXPECT_EQ(seen.body, row.body) << row.name;
    }
    // The digest is computed from the row's body, which covers the GET rows whose body the check
    // above leaves out: GetIndex sends "{}", and its digest must match that text. HeaderValue
    // gives "" for a header that was not sent, the value wanted for empty bodies.
    EXPECT_EQ(seen.HeaderValue("Content-MD5"), row.body.empty() ? "" : fakes::vyl::Md5Hex(row.body))
        << row.name;
    EXPECT_EQ(seen.HeaderValue("x-log-bodyrawsize"),
              row.rawSize.value_or(std::to_string(row.body.size())))
        << row.name;
    // Only the puts of log data announce a compression; for the other rows the header must be
    // absent altogether.
    EXPECT_EQ(seen.HasHeader("x-log-compresstype"), row.contentType == kProto) << row.name;
    // Goes further than the digest comparison, which accepts "" for a missing header: an empty
    // body must send no digest header.
    EXPECT_EQ(seen.HasHeader("Content-MD5"), !row.body.empty()) << row.name;
    // The server's verdict ties the parts together, since it checks the signature on the request
    // as it arrived. A client that signed one form of the path and sent another would pass the
    // comparisons above and fail here.
    EXPECT_NE(std::find(seen.verdicts.begin(), seen.verdicts.end(), "signature ok"),
              seen.verdicts.end())
        << row.name;
  }
}

// Each attempt fails, so what comes back is what the operation makes of an exhausted retry.
// CreateLogStore wraps it as a client error, for example, while CreateProject and
// CheckProjectExist hand it on as it came. Callers that test for transport errors depend on this
// difference.
TEST_F(OperationTableTest, DroppedConnectionsPassOnAsEachOperationSays) {
  for (const Row& row : Table()) {
    // Injected failures with times -1 do not run out, so the previous one is removed before the
    // next is added. A null match applies the failure to whatever request arrives.
    server_.ClearFailures();
    server_.Inject({.match = nullptr, .drop = true, .times = -1});
    ExpectOutcome(row.dropped, row.run(), row.name);
  }
}

// The reply has status 200, so the operation counts as sent, and the row tells what the unreadable
// text does to the result. GetLogStore succeeds regardless, ListShards gives a BadResponseError,
// GetProject the decoder's error, and GetSavedSearch a wrapped client error. Operations that
// ignore the body, such as DeleteProject, succeed.
TEST_F(OperationTableTest, RepliesThatAreNoJsonPassOnAsEachOperationSays) {
  for (const Row& row : Table()) {
    server_.ClearFailures();
    server_.Inject({.match = nullptr, .body = "<html>busy</html>", .times = -1});
    ExpectOutcome(row.nonJson, row.run(), row.name);
  }
}

// A reply cut short reads as one that does not decode.
TEST_F(OperationTableTest, RepliesCutShortPassOnAsEachOperationSays) {
  // Runs the family tables alone. The body is valid JSON up to the point where it stops, so a
  // reader that accepts a readable beginning would be caught here, where the HTML text fails at
  // its first character.
  for (const std::vector<Row>& family : FamilyTables()) {
    for (const Row& row : family) {
      server_.ClearFailures();
      server_.Inject({.match = nullptr, .body = R"({"total":1,"count":)", .times = -1});
      ExpectOutcome(row.nonJson, row.run(), row.name);
    }
  }
}

// Wrapped or not, the service's error document comes back as its Error.
TEST_F(OperationTableTest, ServiceErrorsComeBackWithTheirRequestId) {
  for (const std::vector<Row>& family : FamilyTables()) {
    for (const Row& row : family) {
      server_.ClearFailures();
      // The status and code are values that a wrapped client error never has, so they show whose
      // error came back. CreateConsumerGroup turns a dropped connection into -1 and "ClientError",
      // but must pass this 404 and "NotExist" through.
      server_.Inject({.match = nullptr, .status = 404, .errorCode = "NotExist", .times = -1});
      const std::optional<base::Error> got = row.run();
      // The record is read below, so a row that succeeds ends the test here instead of
      // dereferencing an empty optional.
      ASSERT_TRUE(got) << row.name;
      const Error* record = got->detail<Error>();
      ASSERT_TRUE(record) << row.name << ": " << got->message();
      EXPECT_EQ(record->HTTPCode, 404) << row.name;
      EXPECT_EQ(record->Code, "NotExist") << row.name;
      EXPECT_FALSE(record->RequestID.empty()) << row.name;
    }
  }
}

}  // namespace
}  // namespace vyl

namespace vyl {
namespace {

// Turns groups into their encoded bytes, which can be sorted and compared as strings. Two groups
// count as equal when they would be sent identically, with fields left unset differing from fields
// set to empty text.
std::vector<std::string> Encoded(const std::vector<LogGroup>& groups) {
  std::vector<std::string> out;
  for (const LogGroup& g : groups) out.push_back(Marshal(g).value());
  return out;
}

// Writes four groups, two per compression setting, one by the plain route and one by a hash key
// each time, and expects the same four back from the pulls. The texts carry the type number, so
// the groups are distinct and a lost or doubled one shows up.
TEST_F(OperationsTest, LogsPutReadBackEqualThroughPulls) {
  std::vector<LogGroup> put;
  for (const int type : {kCompressLz4, kCompressNone}) {
    ASSERT_TRUE(store_->SetPutLogCompressType(type));
    LogGroup group = Group("type " + std::to_string(type));
    // A log of 300 equal characters gives the compressor something to shrink, and its length needs
    // a two-byte prefix in the encoding.
    group.Logs.push_back(Group(std::string(300, 'x')).Logs[0]);
    group.LogTags.push_back({.Key = "tag", .Value = "v", .unknownFields = ""});
    ASSERT_TRUE(store_->PutLogs(group));
    put.push_back(group);
    const LogGroup routed = Group("routed " + std::to_string(type));
    ASSERT_TRUE(store_->PostLogStoreLogs(routed, "key-1"));
    put.push_back(routed);
  }
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 4u);
  // Requests alternate between plain and routed, so indexes 0 and 1 were sent with lz4, 2 and 3
  // without. Index 2 has no compress type header, and its announced raw size is simply the length
  // of its body.
  EXPECT_EQ(seen[0].HeaderValue("x-log-compresstype"), "lz4");
  EXPECT_EQ(seen[2].HeaderValue("x-log-compresstype"), "");
  EXPECT_EQ(seen[2].HeaderValue("x-log-bodyrawsize"), std::to_string(seen[2].body.size()));

  server_.ClearRequests();
  // Nothing to write counts as success and sends no request, for a group without logs as for an
  // empty raw buffer. Callers can flush an empty batch without checking it first.
  EXPECT_TRUE(store_->PutLogs(LogGroup{}));
  EXPECT_TRUE(store_->PostLogStoreLogs(LogGroup{}, "k"));
  EXPECT_TRUE(store_->PutRawLog(""));
  EXPECT_TRUE(server_.requests().empty());

  std::vector<LogGroup> pulled;
  // Both shards are read because the service decides where each group lands; a pull from one of
  // them could miss some.
  for (const int shard : {0, 1}) {
    const base::Result<std::string> cursor = store_->GetCursor(shard, "begin");
    ASSERT_TRUE(cursor) << cursor.error().message();
    // The empty end cursor means no end: it is left out of the query, as the GetLogsBytes row in
    // the table shows. The limit of 100 is far above the four groups, so one pull per shard is
    // enough.
    const base::Result<LogStore::PulledLogs> pull = store_->PullLogs(shard, *cursor, "", 100);
    ASSERT_TRUE(pull) << pull.error().message();
    for (const LogGroup& g : pull->groups.LogGroups) pulled.push_back(g);
    // The cursor after the last group pulls nothing, with the same cursor.
    const WithError<LogStore::LogsBytes> rest =
        store_->GetLogsBytes(shard, pull->nextCursor, "", 100);
    ASSERT_FALSE(rest.error) << rest.error->message();
    EXPECT_TRUE(rest.value.data.empty());
    // A reader at the end can therefore store the returned cursor every time and poll with it
    // until more arrives.
    EXPECT_EQ(rest.value.nextCursor, pull->nextCursor);
  }
  std::vector<std::string> want = Encoded(put), got = Encoded(pulled);
  // The pulls return groups by shard, not in the order of the puts, so both sides are sorted.
  // Comparing sorted lists still catches duplicates, which a comparison of sets would hide.
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

// A refused type must leave the store's setting alone. The first loop shows this for lz4, the
// setting a store starts with.
TEST_F(OperationsTest, CompressTypeIsZeroOrOne) {
  for (const int type : {2, -1}) {
    const base::Result<void> set = store_->SetPutLogCompressType(type);
    ASSERT_FALSE(set);
    EXPECT_TRUE(SameError(set.error(), InvalidCompressError()));
    EXPECT_EQ(set.error().message(), "Invalid Compress Type");
    EXPECT_EQ(store_->putLogCompressType, kCompressLz4);
  }
  // Moves away from the starting value first. Otherwise a setter that fell back to lz4 on bad
  // input would look the same as one that keeps the current setting.
  ASSERT_TRUE(store_->SetPutLogCompressType(kCompressNone));
  EXPECT_FALSE(store_->SetPutLogCompressType(7));
  EXPECT_EQ(store_->putLogCompressType, kCompressNone);
}

TEST_F(OperationsTest, PullReplyHeaders) {
  // The pulls below read shard 0, so this put has to land there for the "lz4" case to find data.
  // No hash key is given, which uses the plain route.
  ASSERT_TRUE(store_->PostLogStoreLogs(Group("v"), std::nullopt));
  const std::string begin = store_->GetCursor(0, "begin").value();
  // Each case alters the headers of an otherwise good pull reply. keepsCursor records whether the
  // next cursor is returned next to the error: it is after a bad raw size, but not after a bad
  // compress type or a missing cursor.
  const struct {
    std::string name;
    std::vector<fakes::vyl::Header> set;
    std::vector<std::string> omit;
    std::string error;  // empty: pulls
    bool keepsCursor;
  } cases[] = {
      {"lz4", {}, {}, "", true},
      {"deflate",
       {{"x-log-compresstype", "deflate"}},
       {},
       "unexpected compress type:deflate",
       false},
      {"no type", {}, {"x-log-compresstype"}, "can't find 'x-log-compresstype' header", false},
      {"empty type",
       {{"x-log-compresstype", ""}},
       {},
       "can't find 'x-log-compresstype' header",
       false},
      {"no cursor", {}, {"x-log-cursor"}, "can't find 'x-log-cursor' header", false},
      {"no raw size", {}, {"x-log-bodyrawsize"}, "can't find 'x-log-bodyrawsize' header", true},
      {"raw size no number",
       {{"x-log-bodyrawsize", "12a"}},
       {},
       R"(strconv.Atoi: parsing "12a": invalid syntax)",
       true},
  };
  for (const auto& c : cases) {
    // The failure applies to every request, so the one from the previous case has to go first;
    // with both active the headers would mix.
    server_.ClearFailures();
    server_.Inject({.match = nullptr, .omitHeaders = c.omit, .setHeaders = c.set, .times = -1});
    const WithError<LogStore::LogsBytes> got = store_->GetLogsBytes(0, begin, "", 10);
    if (c.error.empty()) {
      ASSERT_FALSE(got.error) << c.name << ": " << got.error->message();
      EXPECT_FALSE(got.value.data.empty()) << c.name;
    } else {
      ASSERT_TRUE(got.error) << c.name;
      EXPECT_EQ(got.error->message(), c.error) << c.name;
      // These errors come back plain, without an Error record, so callers cannot look for a code
      // on them.
      EXPECT_EQ(got.error->detail<Error>(), nullptr) << c.name;
    }
    // Both sides are true when no cursor may be returned: for "no raw size", keepsCursor is true,
    // so empty() has to be false.
    EXPECT_EQ(got.value.nextCursor.empty(), !c.keepsCursor) << c.name;
  }

  // A raw size of 0 is an empty buffer, whatever the body holds.
  server_.ClearFailures();
  server_.Inject({.match = nullptr, .setHeaders = {{"x-log-bodyrawsize", "0"}}, .times = -1});
  // The cursor is still returned, so a reader moves on past such a reply instead of asking for it
  // again.
  WithError<LogStore::LogsBytes> empty = store_->GetLogsBytes(0, begin, "", 10);
  ASSERT_FALSE(empty.error) << empty.error->message();
  EXPECT_TRUE(empty.value.data.empty());
  EXPECT_FALSE(empty.value.nextCursor.empty());

  // An announcement far beyond what the body can hold is refused before allocating.
  server_.ClearFailures();
  // The announced size is 2 to the power of 40, one tebibyte. Since it stays in force for every
  // request, it meets both the pull of bytes here and the PullLogs call below.
  server_.Inject(
      {.match = nullptr, .setHeaders = {{"x-log-bodyrawsize", "1099511627776"}}, .times = -1});
  const WithError<LogStore::LogsBytes> huge = store_->GetLogsBytes(0, begin, "", 10);
  ASSERT_TRUE(huge.error);
  EXPECT_TRUE(huge.value.data.empty());
  const base::Result<LogStore::PulledLogs> pull = store_->PullLogs(0, begin, "", 10);
  ASSERT_FALSE(pull);
  // PullLogs passes on the message of the underlying byte pull. It returns either groups or an
  // error, so a caller who needs the cursor along with the error has to use GetLogsBytes.
  EXPECT_EQ(pull.error().message(), huge.error->message());
}

// Three logs one second apart make the limits of the time range visible. Two hold the word "alpha"
// and one does not, so the order and the filter of a query can be told apart.
TEST_F(OperationsTest, HistogramsAndLogsFromStoredLogs) {
  ASSERT_TRUE(store_->PutLogs(Group("alpha one", 1000)));
  ASSERT_TRUE(store_->PutLogs(Group("beta two", 1001)));
  ASSERT_TRUE(store_->PutLogs(Group("alpha three", 1002)));

  // The end of the range is exclusive: from 1000 to 1002 covers the logs at 1000 and 1001 but not
  // the one at 1002. Hence the count is 2 of the 3 stored.
  base::Result<GetHistogramsResponse> all = store_->GetHistograms("t", 1000, 1002, "*");
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(all->Count, 2);
  EXPECT_TRUE(all->IsComplete());
  ASSERT_EQ(all->Histograms.size(), 1u);
  EXPECT_EQ(all->Histograms[0].From, 1000);
  EXPECT_EQ(all->Histograms[0].Count, 2);

  // The last argument asks for the newest first, so of the two "alpha" logs the one from 1002
  // leads and the one from 1000 follows.
  base::Result<GetLogsResponse> logs = store_->GetLogs("t", 0, 2000, "alpha", 10, 0, true);
  ASSERT_TRUE(logs) << logs.error().message();
  EXPECT_EQ(logs->Count, 2);
  ASSERT_EQ(logs->Logs.size(), 2u);
  EXPECT_EQ(logs->Logs[0].at("k"), "alpha three");
  EXPECT_EQ(logs->Logs[1].at("__time__"), "1000");
  // The time is part of each returned log but not of the keys, which list "k" alone.
  EXPECT_EQ(logs->GetKeys().value(), std::vector<std::string>{"k"});
  // The two numbers are the line count and the offset. In ascending order, skipping one log and
  // taking one gives the middle log, "beta two".
  EXPECT_EQ(store_->GetLogs("t", 0, 2000, "*", 1, 1, false).value().Logs[0].at("k"), "beta two");

  // A reply without its count or progress is not what was expected.
  for (const char* header : {"X-Log-Count", "X-Log-Progress"}) {
    server_.ClearFailures();
    server_.Inject({.match = nullptr, .omitHeaders = {header}, .times = -1});
    const base::Result<GetHistogramsResponse> h = store_->GetHistograms("t", 0, 2000, "*");
    ASSERT_FALSE(h) << header;
    // The status of the reply was a good 200, and the error record keeps it, so this failure can
    // be told from a refusal by the service.
    ASSERT_NE(h.error().detail<BadResponseError>(), nullptr) << header;
    EXPECT_EQ(h.error().detail<BadResponseError>()->HTTPCode, 200);
    EXPECT_FALSE(store_->GetLogs("t", 0, 2000, "*", 10, 0, false)) << header;
  }
  // A count the parser refuses comes back as the parser's error.
  server_.ClearFailures();
  // 2147483648 is one more than a signed 32-bit number can hold. GetLogs refuses it, while
  // GetHistograms reads its count into a wider number and accepts the same header. The injected
  // header has to stay for both calls.
  server_.Inject({.match = nullptr, .setHeaders = {{"X-Log-Count", "2147483648"}}, .times = -1});
  const base::Result<GetLogsResponse> big = store_->GetLogs("t", 0, 2000, "*", 10, 0, false);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), R"(strconv.ParseInt: parsing "2147483648": value out of range)");
  EXPECT_EQ(store_->GetHistograms("t", 0, 2000, "*").value().Count, 2147483648);
  server_.ClearFailures();
  server_.Inject({.match = nullptr, .omitHeaders = {"X-Log-Query-Info"}, .times = -1});
  const base::Result<GetLogsResponse> bare = store_->GetLogs("t", 0, 2000, "*", 10, 0, false);
  // Without the query information the logs are still usable, so the call succeeds with empty
  // Contents. The failure is put off until GetKeys needs that text.
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->Contents, "");
  EXPECT_FALSE(bare->GetKeys());
}

}  // namespace
}  // namespace vyl

namespace vyl {
namespace {

// Each existence test has three possible answers: true, false, or an error when the question could
// not be settled. Every object is first created or already there, then asked for under injected
// failures, and at last asked for where it is missing. A failure must never read as "does not
// exist", since a caller might create the object again on that answer.
TEST_F(OperationsTest, ExistenceTests) {
  Index index;
  index.Keys["k"].Type = "text";
  ASSERT_TRUE(store_->CreateIndex(index));
  MachineGroup group;
  group.Name = "g1";
  ASSERT_TRUE(project_->CreateMachineGroup(group));
  LogConfig config;
  config.Name = "c1";
  ASSERT_TRUE(project_->CreateConfig(config));
  // A handle to a store the service does not have. Building the handle by hand sends no request.
  LogStore missing;
  missing.Name = "none";
  missing.project = project_;

  // present is called several times per entry and must not change anything. absent runs once, as
  // the last step.
  const struct {
    std::string name;
    std::function<base::Result<bool>()> present, absent;
  } tests[] = {
      {"project", [&] { return client_->CheckProjectExist("p"); },
       [&] { return client_->CheckProjectExist("none"); }},
      {"log store", [&] { return project_->CheckLogstoreExist("s"); },
       [&] { return project_->CheckLogstoreExist("none"); }},
      {"index", [&] { return store_->CheckIndexExist(); },
       [&] {
         // The index has no second name to ask for, so it is deleted to make it absent. This is
         // why absent must come after every call of present.
         EXPECT_TRUE(store_->DeleteIndex());
         return store_->CheckIndexExist();
       }},
      {"machine group", [&] { return project_->CheckMachineGroupExist("g1"); },
       [&] { return project_->CheckMachineGroupExist("none"); }},
      {"config", [&] { return project_->CheckConfigExist("c1"); },
       [&] { return project_->CheckConfigExist("none"); }},
  };
  for (const auto& t : tests) {
    EXPECT_EQ(t.present().value(), true) << t.name;
    // The status alone does not decide: a 404 with an unrelated code remains an error, as does a
    // 403. Both have to arrive with the service's status and code intact.
    for (const auto& [status, code] : std::vector<std::pair<int, std::string>>{
             {404, "SomethingElseNotExist"}, {403, "Unauthorized"}}) {
      server_.ClearFailures();
      server_.Inject({.match = nullptr, .status = status, .errorCode = code, .times = -1});
      const base::Result<bool> got = t.present();
      ASSERT_FALSE(got) << t.name << " " << status;
      const Error* record = got.error().detail<Error>();
      ASSERT_NE(record, nullptr) << t.name;
      EXPECT_EQ(record->HTTPCode, status) << t.name;
      EXPECT_EQ(record->Code, code) << t.name;
    }
    server_.ClearFailures();
    server_.Inject({.match = nullptr, .drop = true, .times = -1});
    const base::Result<bool> dropped = t.present();
    ASSERT_FALSE(dropped) << t.name;
    // A dropped connection comes back without an Error record, as the table's rows for these tests
    // demand too.
    EXPECT_EQ(dropped.error().detail<Error>(), nullptr)
        << t.name << ": " << dropped.error().message();
    // The real answer of the service is wanted now, so the drop has to be lifted first.
    server_.ClearFailures();
    const base::Result<bool> absent = t.absent();
    // Absence is a successful result holding false, which is why the result and its value are
    // checked separately.
    ASSERT_TRUE(absent) << t.name << ": " << absent.error().message();
    EXPECT_FALSE(*absent) << t.name;
  }
  // Only the exact code tells absence.
  server_.Inject({.match = nullptr, .status = 404, .errorCode = "projectnotexist", .times = 1});
  // EXPECT_FALSE on a result tests for failure, not for the value false. A code that differs in
  // case alone is therefore an error, and so is asking for the index of a store that is missing
  // itself.
  EXPECT_FALSE(client_->CheckProjectExist("p"));
  EXPECT_FALSE(missing.CheckIndexExist());
}

// Follows a project from creation to deletion, including the replies that decode only in part.
// Creating, updating and deleting address the project's own host, while listing goes to the bare
// one.
TEST_F(OperationsTest, ProjectsOnTheirHostsAndTheBareOne) {
  ASSERT_TRUE(client_->CreateProject("q", "first"));
  const base::Result<std::shared_ptr<LogProject>> updated = client_->UpdateProject("q", "second");
  ASSERT_TRUE(updated);
  EXPECT_EQ((*updated)->Name, "q");
  // The handle from an update is made from the name alone and does not carry the new description.
  // GetProject below has to read it from the service.
  EXPECT_EQ((*updated)->Description, "");

  WithError<std::shared_ptr<LogProject>> got = client_->GetProject("q");
  ASSERT_FALSE(got.error);
  EXPECT_EQ(got.value->Description, "second");
  EXPECT_EQ(got.value->Status, "Normal");
  EXPECT_FALSE(got.value->CreateTime.empty());
  // The handle goes on working for its project.
  ASSERT_TRUE(got.value->CreateLogStore("s", 1, 1, false, 0));
  // The new project is listed with its own store "s", not the one SetUp made in "p", so the handle
  // is bound to the project it was read for.
  EXPECT_EQ(got.value->ListLogStore().value(), std::vector<std::string>{"s"});

  const WithError<std::vector<std::string>> names = client_->ListProject();
  ASSERT_FALSE(names.error);
  EXPECT_EQ(names.value, (std::vector<std::string>{"p", "q"}));
  // An offset of 1 skips "p" and leaves one project on the page. count tells the entries of this
  // page, 1, and total those on the service, 2.
  const WithError<ProjectPage> page = client_->ListProjectV2(1, 10);
  ASSERT_FALSE(page.error);
  ASSERT_EQ(page.value.projects.size(), 1u);
  EXPECT_EQ(page.value.projects[0].Name, "q");
  EXPECT_EQ(page.value.projects[0].Description, "second");
  EXPECT_EQ(page.value.count, 1);
  EXPECT_EQ(page.value.total, 2);

  // A reply whose list is missing or of the wrong kind keeps what it could.
  for (const auto& [body, error] : std::vector<std::pair<std::string, bool>>{
           {"{}", false}, {R"({"projects":[]})", false}, {R"({"projects":{"a":1}})", true}}) {
    server_.ClearFailures();
    server_.Inject({.match = nullptr, .body = body, .times = 1});
    const WithError<std::vector<std::string>> list = client_->ListProject();
    // The value is read whether or not there is an error. A missing or empty list is no error, and
    // an object in its place gives an error along with an empty list.
    EXPECT_TRUE(list.value.empty()) << body;
    EXPECT_EQ(list.error.has_value(), error) << body;
  }
  server_.Inject({.match = nullptr, .body = R"({"projectName":"q","description":5})", .times = 1});
  const WithError<std::shared_ptr<LogProject>> partly = client_->GetProject("q");
  // The description has the wrong type, but the name was readable. The project comes back with
  // what was decoded and the error beside it, so checking value for null is no substitute for
  // checking error.
  ASSERT_TRUE(partly.value);
  ASSERT_TRUE(partly.error);
  EXPECT_EQ(partly.value->Name, "q");

  ASSERT_TRUE(client_->DeleteProject("q"));
  const WithError<std::shared_ptr<LogProject>> gone = client_->GetProject("q");
  ASSERT_TRUE(gone.error);
  // A refusal by the service gives no project at all, in contrast to the partly decoded reply
  // above.
  EXPECT_EQ(gone.value, nullptr);
  EXPECT_EQ(gone.error->detail<Error>()->Code, "ProjectNotExist");
  // "p" exists since SetUp, so creating it again has to be refused.
  EXPECT_EQ(client_->CreateProject("p", "").error().detail<Error>()->Code, "ProjectAlreadyExist");
}

// Covers the parts of a store that the service keeps, then the rules for names and unreadable
// replies, and last the index in its structured and its text form.
TEST_F(OperationsTest, LogStoresShardsAndIndexes) {
  LogStore v2;
  v2.Name = "v2";
  v2.TTL = 9;
  v2.ShardCount = 3;
  v2.AppendMeta = true;
  ASSERT_TRUE(project_->CreateLogStoreV2(v2));
  EXPECT_EQ(project_->ListLogStore().value(), (std::vector<std::string>{"s", "v2"}));
  base::Result<std::shared_ptr<LogStore>> read = project_->GetLogStore("v2");
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)->TTL, 9);
  EXPECT_TRUE((*read)->AppendMeta);
  // The project link and the compress type are no part of the reply. GetLogStore has to set them
  // itself, or the returned store could not send requests or would put logs in another form than a
  // fresh one.
  EXPECT_EQ((*read)->project, project_);
  EXPECT_EQ((*read)->putLogCompressType, kCompressLz4);
  const base::Result<std::vector<Shard>> shards = (*read)->ListShards();
  ASSERT_TRUE(shards);
  ASSERT_EQ(shards->size(), 3u);
  EXPECT_EQ((*shards)[2].ShardID, 2);
  // The three shards requested at creation are numbered from 0, so the last one has the id 2.
  EXPECT_EQ((*shards)[0].Status, "readwrite");

  ASSERT_TRUE(project_->UpdateLogStore("v2", 30, 3));
  EXPECT_EQ(project_->GetLogStore("v2").value()->TTL, 30);
  ASSERT_TRUE(project_->DeleteLogStore("v2"));
  EXPECT_EQ(project_->GetLogStore("v2").error().detail<Error>()->Code, "LogStoreNotExist");

  // The store is named as asked whatever the reply says; a reply that is no
  // store document leaves an empty one.
  server_.Inject({.match = nullptr, .body = R"({"logstoreName":"b","ttl":5})", .times = 1});
  read = project_->GetLogStore("a");
  ASSERT_TRUE(read);
  // The reply names the store "b" and the caller asked for "a". Keeping the asked name matters
  // because later requests build their path from it, while the other members, such as the TTL of
  // 5, are taken from the reply.
  EXPECT_EQ((*read)->Name, "a");
  EXPECT_EQ((*read)->TTL, 5);
  server_.Inject({.match = nullptr, .body = "[]", .times = 2});
  // The injected "[]" is used up by these two calls, one each. For shards it is a proper list
  // without entries; for store names it is the wrong kind of document and still gives an empty
  // list.
  EXPECT_TRUE(store_->ListShards().value().empty());
  EXPECT_TRUE(project_->ListLogStore().value().empty());

  // SetUp creates the store without an index, and reading one before it exists reports that by its
  // code.
  EXPECT_EQ(store_->GetIndex().error().detail<Error>()->Code, "IndexConfigNotExist");
  Index index;
  index.Keys["level"] = {.Token = {","},
                         .CaseSensitive = true,
                         .Type = "text",
                         .DocValue = true,
                         .Alias = "",
                         .Chn = false};
  index.Line = IndexLine{
      .Token = {" "}, .CaseSensitive = false, .IncludeKeys = {}, .ExcludeKeys = {}, .Chn = true};
  ASSERT_TRUE(store_->CreateIndex(index));
  const base::Result<Index> got = store_->GetIndex();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Keys.at("level").Token, std::vector<std::string>{","});
  EXPECT_TRUE(got->Keys.at("level").DocValue);
  ASSERT_TRUE(got->Line);
  EXPECT_TRUE(got->Line->Chn);
  // Both texts are parsed before comparing, since the service may return the members in another
  // order than they were sent.
  EXPECT_EQ(Json::parse(store_->GetIndexString().value()),
            Json::parse(WriteDocument(index).value()));
  const base::Result<void> refused = store_->UpdateIndexString("no json");
  ASSERT_FALSE(refused);
  // The code is the service's, not "ClientError": the text form is sent unchecked, and validating
  // it is left to the service.
  EXPECT_EQ(refused.error().detail<Error>()->Code, "ParameterInvalid");
}

// Builds two machine groups and two configurations, links them, and then removes them, checking
// after the steps what the service reports. The middle part also pins the log lines written when a
// configuration is read.
TEST_F(OperationsTest, MachineGroupsAndConfigurations) {
  MachineGroup group;
  group.Name = "g1";
  group.MachineIDList = {"10.0.0.1"};
  ASSERT_TRUE(project_->CreateMachineGroup(group));
  // The same struct is sent again under another name, so both groups have the machine list, while
  // the topic set next belongs to "g2" alone.
  group.Name = "g2";
  ASSERT_TRUE(project_->CreateMachineGroup(group));
  group.Attribute.TopicName = "topic";
  ASSERT_TRUE(project_->UpdateMachineGroup(group));
  EXPECT_EQ(project_->GetMachineGroup("g2").value().Attribute.TopicName, "topic");
  EXPECT_EQ(project_->GetMachineGroup("g1").value().MachineIDList,
            std::vector<std::string>{"10.0.0.1"});
  // A size of 0 does not ask for an empty page; the client sends 500 instead, as the table's row
  // shows. The offset 1 skips "g1", and total still counts both groups.
  const base::Result<NamePage> groups = project_->ListMachineGroup(1, 0);
  ASSERT_TRUE(groups);
  EXPECT_EQ(groups->names, std::vector<std::string>{"g2"});
  EXPECT_EQ(groups->total, 2);

  ASSERT_TRUE(project_->CreateConfigString(
      R"({"configName":"c1","inputType":"file","inputDetail":{"logPath":"/var/log","maxDepth":2},)"
      R"("outputType":"LogService","outputDetail":{"projectName":"p","logstoreName":"s"}})"));
  testlog::CapturingSink sink;
  // The sink receives lines from here until it is removed. It is a local object, so RemoveLogSink
  // has to run before the test leaves this scope, or glog would keep a dangling pointer.
  google::AddLogSink(&sink);
  // The two reads at level 4 write one line each, and the third read at level 3 writes none, which
  // gives the two lines expected below. FLAGS_v is global to the process, so it keeps the 3 after
  // this test.
  FLAGS_v = 4;
  const base::Result<LogConfig> config = project_->GetConfig("c1");
  const base::Result<std::string> text = project_->GetConfigString("c1");
  FLAGS_v = 3;
  ASSERT_TRUE(project_->GetConfig("c1"));
  google::RemoveLogSink(&sink);
  // Taken after the sink was removed, so the copy can no longer change.
  const std::vector<std::string> lines = sink.lines();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->InputDetail.at("logPath"), "/var/log");
  EXPECT_EQ(config->OutputDetail.LogStoreName, "s");
  ASSERT_TRUE(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(
      lines[0],
      "Get skerrow config, result{c1  file map[logPath:/var/log maxDepth:2] LogService {p s} 0 0}");
  // The text form logs the reply exactly as received, while the structured form above logs the
  // decoded members in a format with map[...] and braces.
  EXPECT_EQ(lines[1], "Get skerrow config, result" + *text);

  // Starts from the configuration just read, so this also shows that a decoded one can be sent
  // back.
  LogConfig second = *config;
  second.Name = "c2";
  ASSERT_TRUE(project_->CreateConfig(second));
  ASSERT_TRUE(project_->UpdateConfigString("c2", R"({"configName":"c2","logSample":"x"})"));
  EXPECT_EQ(project_->GetConfig("c2").value().LogSample, "x");
  const base::Result<NamePage> configs = project_->ListConfig(0, 1);
  ASSERT_TRUE(configs);
  // The page holds one of two entries, so names has one element while total says 2.
  EXPECT_EQ(configs->names, std::vector<std::string>{"c1"});
  EXPECT_EQ(configs->total, 2);

  ASSERT_TRUE(project_->ApplyConfigToMachineGroup("c1", "g1"));
  ASSERT_TRUE(project_->ApplyConfigToMachineGroup("c2", "g1"));
  ASSERT_TRUE(project_->ApplyConfigToMachineGroup("c1", "g2"));
  // Links are stored per pair: "g1" has both configurations and "c1" applies to both groups.
  // Removing one pair below must leave the others as they are.
  EXPECT_EQ(project_->GetAppliedConfigs("g1").value(), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_EQ(project_->GetAppliedMachineGroups("c1").value(),
            (std::vector<std::string>{"g1", "g2"}));
  ASSERT_TRUE(project_->RemoveConfigFromMachineGroup("c1", "g1"));
  EXPECT_EQ(project_->GetAppliedConfigs("g1").value(), std::vector<std::string>{"c2"});
  EXPECT_EQ(project_->ApplyConfigToMachineGroup("c9", "g1").error().detail<Error>()->Code,
            "ConfigNotExist");

  ASSERT_TRUE(project_->DeleteConfig("c2"));
  ASSERT_TRUE(project_->DeleteMachineGroup("g2"));
  EXPECT_EQ(project_->GetConfig("c2").error().detail<Error>()->Code, "ConfigNotExist");
  EXPECT_EQ(project_->GetMachineGroup("g2").error().detail<Error>()->Code, "MachineGroupNotExist");
  // Replies that do not decode give what was decoded.
  server_.Inject(
      {.match = nullptr, .body = R"({"Total":"many","MachineGroups":["a"]})", .times = 1});
  const base::Result<NamePage> partly = project_->ListMachineGroup(0, 0);
  ASSERT_TRUE(partly);
  EXPECT_EQ(partly->names, std::vector<std::string>{"a"});
  // "many" cannot be read as a number, so total stays 0, but the names next to it are kept and the
  // call succeeds. A total of 0 beside a filled list is therefore possible.
  EXPECT_EQ(partly->total, 0);
}

// Stores metadata under two names to test the filters, then replaces the service's replies to fix
// how a page is decoded when counts and entries disagree or an entry is malformed.
TEST_F(OperationsTest, EtlMetadata) {
  ASSERT_TRUE(project_->CreateEtlMeta({"m", "k1", "t1", {{"b", "2"}, {"a", "1"}}}));
  ASSERT_TRUE(project_->CreateEtlMeta({"m", "k2", "t2", {{"x", "y"}}}));
  ASSERT_TRUE(project_->CreateEtlMeta({"n", "k", "t", {{"x", "y"}}}));
  ASSERT_TRUE(project_->UpdateEtlMeta({"m", "k2", "t2", {{"x", "z"}}}));

  base::Result<EtlMetaPage> page = project_->ListEtlMeta("m", 0, 100);
  ASSERT_TRUE(page) << page.error().message();
  // The entry named "n" is filtered out, which leaves two of the three. The update replaced the
  // value of "k2" and added no entry.
  EXPECT_EQ(page->total, 2);
  EXPECT_EQ(page->count, 2);
  ASSERT_EQ(page->list.size(), 2u);
  EXPECT_EQ(page->list[0].MetaValue, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(page->list[1].MetaValue.at("x"), "z");
  EXPECT_EQ(page->list[1].MetaTag, "t2");
  page = project_->ListEtlMetaWithTag("m", "t2", 0, 100);
  ASSERT_EQ(page.value().list.size(), 1u);
  EXPECT_EQ(page->list[0].MetaKey, "k2");
  const base::Result<std::optional<EtlMeta>> one = project_->GetEtlMeta("m", "k1");
  // Two levels have to be checked: the request succeeded, and an entry was found. one alone being
  // true would not permit reading the entry.
  ASSERT_TRUE(one && *one);
  EXPECT_EQ((*one)->MetaTag, "t1");
  const base::Result<EtlMetaNamePage> names = project_->ListEtlMetaName(0, 10);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->names, (std::vector<std::string>{"m", "n"}));
  EXPECT_EQ(names->total, 2);
  ASSERT_TRUE(project_->DeleteEtlMeta("m", "k1"));
  // Getting an entry that is gone succeeds with an empty optional, while deleting it a second time
  // is an error with a code.
  EXPECT_FALSE(project_->GetEtlMeta("m", "k1").value());
  EXPECT_EQ(project_->DeleteEtlMeta("m", "k1").error().detail<Error>()->Code, "EtlMetaNotExist");

  // etlMetaValue is a string that itself holds a JSON object, so it is parsed a second time after
  // the reply. The replies below break either the outer document or this inner text.
  const std::string good = R"({"etlMetaName":"m","etlMetaKey":"a","etlMetaValue":"{\"v\":\"1\"}"})";
  // count governs how much is read: with count 0 the one element present is ignored, and with
  // count 3 an empty list gives no entries and no error. One malformed value fails the whole page,
  // even behind a good entry. The inner text "null" is accepted as a value without members, but a
  // null element in the list is not.
  const struct {
    std::string name;
    std::string body;
    int entries;  // below 0: the client error
  } replies[] = {
      {"two", R"({"total":2,"count":2,"etlMetaList":[)" + good + "," + good + "]}", 2},
      {"count 0", R"({"total":2,"count":0,"etlMetaList":[)" + good + "]}", 0},
      {"no elements", R"({"total":3,"count":3,"etlMetaList":[]})", 0},
      {"not JSON", "<html>", 0},
      {"null values", R"({"count":1,"etlMetaList":[{"etlMetaValue":"null"}]})", 1},
      {"empty value", R"({"count":2,"etlMetaList":[)" + good + R"(,{"etlMetaValue":""}]})", -1},
      {"array value", R"({"count":2,"etlMetaList":[)" + good + R"(,{"etlMetaValue":"[1]"}]})", -1},
      {"number in values", R"({"count":1,"etlMetaList":[{"etlMetaValue":"{\"v\":1}"}]})", -1},
      {"null element", R"({"count":2,"etlMetaList":[)" + good + ",null]}", -1},
  };
  for (const auto& r : replies) {
    server_.ClearFailures();
    server_.Inject({.match = nullptr, .body = r.body, .times = -1});
    const base::Result<EtlMetaPage> got = project_->ListEtlMeta("m", 0, 10);
    // GetEtlMeta asks for a page of one and takes its first entry, so the same replies decide its
    // result: an empty page means not found, a failed page an error.
    const base::Result<std::optional<EtlMeta>> first = project_->GetEtlMeta("m", "a");
    if (r.entries < 0) {
      ASSERT_FALSE(got) << r.name;
      const Error* record = got.error().detail<Error>();
      ASSERT_NE(record, nullptr) << r.name;
      EXPECT_EQ(record->Code, "ClientError") << r.name;
      EXPECT_FALSE(first) << r.name;
      // got holds an error in these cases, so the checks on its list must not be reached.
      continue;
    }
    ASSERT_TRUE(got) << r.name << ": " << got.error().message();
    EXPECT_EQ(static_cast<int>(got->list.size()), r.entries) << r.name;
    ASSERT_TRUE(first) << r.name;
    EXPECT_EQ(first->has_value(), r.entries > 0) << r.name;
  }
  server_.ClearFailures();
  server_.Inject({.match = nullptr, .body = "[]", .times = 1});
  EXPECT_TRUE(project_->ListEtlMetaName(0, 10).value().names.empty());
}

// The type name decides which structure a configuration is read into, and the original text is
// kept beside it. The test goes from a full configuration over an empty one to types and replies
// that cannot be read.
TEST_F(OperationsTest, Shippers) {
  Shipper shipper;
  shipper.ShipperName = "sh";
  shipper.TargetType = "zib";
  shipper.TargetConfiguration = ZIBShipperConfig{.ZibBucket = "b",
                                                 .ZibPrefix = "logs/",
                                                 .RoleArn = "role",
                                                 .BufferInterval = 300,
                                                 .BufferSize = 256,
                                                 .CompressType = "none",
                                                 .PathFormat = "%Y/%m",
                                                 .Format = "json"};
  ASSERT_TRUE(store_->CreateShipper(shipper));
  base::Result<Shipper> got = store_->GetShipper("sh");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->TargetType, "zib");
  // std::get throws if the variant holds another alternative, so this line also proves that "zib"
  // selected the right structure.
  EXPECT_EQ(std::get<ZIBShipperConfig>(got->TargetConfiguration).PathFormat, "%Y/%m");
  EXPECT_NE(got->RawTargetConfiguration.find(R"("zibBucket":"b")"), std::string::npos);

  shipper.TargetConfiguration = std::monostate{};
  ASSERT_TRUE(store_->UpdateShipper(shipper));
  got = store_->GetShipper("sh");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->RawTargetConfiguration, "null");
  // A null configuration under a known type gives a structure with empty members, not the empty
  // alternative that was written. RawTargetConfiguration is how a reader can tell the two apart.
  EXPECT_EQ(std::get<ZIBShipperConfig>(got->TargetConfiguration).ZibBucket, "");

  // The type is written unchanged; reading it back is what fails.
  shipper.TargetType = "ZIB";
  ASSERT_TRUE(store_->UpdateShipper(shipper));
  got = store_->GetShipper("sh");
  ASSERT_FALSE(got);
  const BadResponseError* bad = got.error().detail<BadResponseError>();
  ASSERT_NE(bad, nullptr);
  // The error carries the whole reply with its status and headers, so a caller can still evaluate
  // a shipper of a type the client does not know.
  EXPECT_EQ(bad->RespBody, R"({"shipperName":"sh","targetConfiguration":null,"targetType":"ZIB"})");
  EXPECT_EQ(bad->HTTPCode, 200);
  EXPECT_FALSE(bad->RespHeader.empty());

  server_.Inject(
      {.match = nullptr, .body = R"({"shipperName":"sh","targetType":"zib"})", .times = 1});
  got = store_->GetShipper("sh");
  // Leaving out the configuration is not the same as null: null was accepted above, a missing
  // member is a bad response.
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().detail<BadResponseError>(), nullptr);

  ASSERT_TRUE(store_->DeleteShipper("sh"));
  got = store_->GetShipper("sh");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().detail<Error>()->Code, "ShipperNotExist");
}

}  // namespace
}  // namespace vyl

namespace vyl {
namespace {

// Follows a job to the service and back, then fixes the two forms its function parameter can take,
// the effect of failed decoding on an existing job, and the refusal of a job that cannot be
// written.
TEST_F(OperationsTest, EtlJobs) {
  const base::Result<std::vector<std::string>> none = project_->ListETLJobs();
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());

  // Sent as an object, handed back by the service as a text holding it.
  ETLJob job;
  job.JobName = "j";
  job.FunctionConfig = FunctionConfig{"fc", "e", "acct", "r", "svc", "fn"};
  job.LogConfig = JobLogConfig{"e", "p", "s"};
  job.FunctionParameter = {{"a", 1}, {"b", "x"}};
  ASSERT_TRUE(project_->CreateETLJob(job));
  const base::Result<ETLJob> read = project_->GetETLJob("j");
  ASSERT_TRUE(read) << read.error().message();
  // The parameter is compared as a JSON value, so its change of form on the way through the
  // service does not show.
  EXPECT_EQ(read->FunctionParameter, job.FunctionParameter);
  ASSERT_TRUE(read->FunctionConfig);
  EXPECT_EQ(read->FunctionConfig->FunctionName, "fn");
  ASSERT_TRUE(read->LogConfig);
  EXPECT_EQ(read->LogConfig->LogstoreName, "s");
  // The trigger was never set, is sent as null, and is read back as unset, not as a trigger with
  // empty members.
  EXPECT_FALSE(read->TriggerConfig);
  // The job was sent with a creation time of 0, so the service must have filled it in.
  EXPECT_NE(read->CreateTime, 0);
  EXPECT_EQ(project_->ListETLJobs().value(), std::vector<std::string>{"j"});

  // An empty read means that decoding must fail, and error then holds how its text begins.
  struct Case {
    std::string parameter;  // the member as the reply has it
    std::optional<Json> read;
    std::string error;  // the start of the failure's text
  };
  // A string is opened and must hold an object; a value given directly is kept, whatever its kind.
  // So the bare array [true] is accepted, while "[1]" inside quotes is refused, as is "null" in
  // quotes. The first two rows give the same object from either form.
  const std::vector<Case> cases = {
      {R"("{\"a\":1,\"b\":\"x\"}")", Json{{"a", 1}, {"b", "x"}}, ""},
      {R"({"a":1,"b":"x"})", Json{{"a", 1}, {"b", "x"}}, ""},
      {"3", Json(3), ""},
      {"[true]", Json::array({true}), ""},
      {R"("abc")", std::nullopt, "invalid character 'a'"},
      {R"("[1]")", std::nullopt,
       "json: cannot unmarshal array into Go value of type map[string]interface {}"},
      {R"("null")", std::nullopt,
       "json: cannot unmarshal null into Go value of type map[string]interface {}"},
  };
  for (const Case& c : cases) {
    // The match limits the reply to the path of "x", a job the service does not have, so other
    // requests are not affected.
    server_.Inject({.match = [](const auto& r) { return r.path == "/etljobs/x"; },
                    .body = R"({"etlJobName":"x","functionParameter":)" + c.parameter + "}"});
    const base::Result<ETLJob> got = project_->GetETLJob("x");
    if (!c.read) {
      ASSERT_FALSE(got) << c.parameter;
      EXPECT_TRUE(got.error().message().starts_with(c.error)) << got.error().message();
      // The decoder's error arrives without an Error record, in line with kDecode in the GetETLJob
      // row.
      EXPECT_EQ(got.error().detail<Error>(), nullptr) << c.parameter;
      continue;
    }
    ASSERT_TRUE(got) << c.parameter << ": " << got.error().message();
    EXPECT_EQ(got->FunctionParameter, *c.read) << c.parameter;
  }

  // A job that fails to decode leaves the one read into as it was.
  ETLJob kept = job;
  // The name "other" is readable in both texts and another member is not. Had the name been
  // assigned while parsing, the job would be a mix of old and new; decoding has to finish before
  // anything is stored.
  EXPECT_FALSE(kept.UnmarshalJSON(R"({"etlJobName":"other","createTime":"soon"})"));
  EXPECT_FALSE(kept.UnmarshalJSON(R"({"etlJobName":"other","functionParameter":"abc"})"));
  EXPECT_EQ(kept.JobName, "j");

  // A job that cannot be written is refused before anything is sent.
  server_.ClearRequests();
  // A discarded value is the JSON library's mark for a failed parse and has no text form, which
  // makes the job impossible to write.
  job.FunctionParameter = Json(Json::value_t::discarded);
  const base::Result<void> refused = project_->UpdateETLJob("j", job);
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().detail<Error>());
  EXPECT_EQ(refused.error().detail<Error>()->Code, "ClientError");
  EXPECT_TRUE(server_.requests().empty());
}

// Pins the escaping rules for targets. In a path a space becomes %20 and a slash %2F, so a name
// always stays one path segment; in a query value a space becomes a plus sign. Letters, digits and
// the characters - _ . ~ pass unchanged.
TEST_F(OperationsTest, NamesQueryValuesAndPagesAsSent) {
  // Besides names, the cases cover pages: negative offsets and large sizes are sent as given, and
  // ListProjectV2 passes even a negative size. An empty hash key falls back to the plain route
  // without a query.
  const struct {
    std::string name;
    std::function<std::optional<base::Error>()> run;
    std::string target;
  } cases[] = {
      {"store name", [&] { return Err(project_->GetLogStore("a b/c")); }, "/logstores/a%20b%2Fc"},
      {"plain name", [&] { return Err(project_->GetLogStore("a-b_c.d~e")); },
       "/logstores/a-b_c.d~e"},
      {"group and config", [&] { return Err(project_->ApplyConfigToMachineGroup("c/1", "g 1")); },
       "/machinegroups/g%201/configs/c%2F1"},
      {"shipper", [&] { return Err(store_->GetShipper("s?h")); }, "/logstores/s/shipper/s%3Fh"},
      {"etl values", [&] { return Err(project_->DeleteEtlMeta("m n", "k&=")); },
       "/etlmetas?etlMetaName=m+n&etlMetaKey=k%26%3D&etlMetaTag=__all_etl_meta_tag_match__"},
      {"etl tag", [&] { return Err(project_->ListEtlMetaWithTag("m", "t/1", 0, 1)); },
       "/etlmetas?offset=0&size=1&etlMetaName=m&etlMetaKey=&etlMetaTag=t%2F1"},
      {"empty hash key", [&] { return Err(store_->PostLogStoreLogs(Group("v"), "")); },
       "/logstores/s"},
      {"large page", [&] { return Err(project_->ListMachineGroup(-3, 2000)); },
       "/machinegroups?offset=-3&size=2000"},
      {"config page", [&] { return Err(project_->ListConfig(0, 1)); }, "/configs?offset=0&size=1"},
      {"project page", [&] { return Err(client_->ListProjectV2(20, 10)); }, "/?offset=20&size=10"},
      {"negative project page", [&] { return Err(client_->ListProjectV2(-1, -2)); },
       "/?offset=-1&size=-2"},
      {"etl name page", [&] { return Err(project_->ListEtlMetaName(-1, 0)); },
       "/etlmetanames?offset=-1&size=0"},
      {"dashboard and chart", [&] { return Err(client_->GetChart("p", "d 1", "c/1")); },
       "/dashboards/d%201/charts/c%2F1"},
      {"etl job", [&] { return Err(project_->DeleteETLJob("j?1")); }, "/etljobs/j%3F1"},
  };
  for (const auto& c : cases) {
    server_.ClearRequests();
    // Most of these names do not exist on the service, so the result says nothing about the
    // escaping and is dropped.
    c.run();
    ASSERT_EQ(server_.requests().size(), 1u) << c.name;
    const auto& seen = Last();
    EXPECT_EQ(seen.path + (seen.hasQuery ? "?" + seen.rawQuery : ""), c.target) << c.name;
    // The signature has to be computed over the same escaped form that is sent; names with special
    // characters are where the two could drift apart.
    EXPECT_NE(std::find(seen.verdicts.begin(), seen.verdicts.end(), "signature ok"),
              seen.verdicts.end())
        << c.name;
  }
  // A name that would step up the path is refused before anything is sent.
  server_.ClearRequests();
  // ".." consists of characters that escaping leaves alone, so it would reach the path unchanged
  // and turn the deletion of a store into a request for its parent. It is rejected by the client,
  // and the empty request list shows that nothing went out.
  const base::Result<void> refused = project_->DeleteLogStore("..");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail<Error>()->Code, "ClientError");
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace vyl
