// The client interface against the local log service: every forwarded
// operation sends what its handle sends and gives what it gives, the put
// compress-type check, the direct machine, shard and cursor-time requests.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/clock.h"
#include "fakes/vyl/checks.h"
#include "fakes/vyl/server.h"
#include "vyl/client.h"
#include "vyl/errors.h"
#include "wait_until.h"

namespace vyl {
namespace {

using std::chrono::milliseconds;

// Reduces a result to "ok" or its error message, so that calls with different value types can be
// compared as strings. The values themselves are not compared.
template <class T>
std::string OutcomeText(const base::Result<T>& r) {
  return r ? "ok" : r.error().message();
}
// WithError holds an optional error beside its value, so here a set error means failure, the
// reverse of testing a Result.
template <class T>
std::string OutcomeText(const WithError<T>& r) {
  return r.error ? r.error->message() : "ok";
}

// Fixture with two servers in the same starting state. Most tests use server_ alone; twin_ takes
// the handle's side of the comparison between forwarded calls and handle calls.
class InterfaceTest : public ::testing::Test {
 protected:
  InterfaceTest()
      : server_(fakes::vyl::Options{.accessId = "id", .accessKey = "key"}),
        twin_(fakes::vyl::Options{.accessId = "id", .accessKey = "key"}) {}
  void SetUp() override {
    // Both servers get the same project and store, because the comparison holds only if equal
    // requests meet equal state.
    for (fakes::vyl::Server* s : {&server_, &twin_}) {
      ASSERT_TRUE(s->Start());
      s->AddProject("p");
      s->AddLogStore("p", "s", 2);
    }
    face_ = CreateNormalInterface(Local(), "id", "key", "");
    // face_ and client_ point to one object, so a time-out set through client_ also governs calls
    // made through face_. The concrete type is needed for its fields and for operations used here
    // that go through client_, such as the consumer group calls.
    client_ = std::dynamic_pointer_cast<Client>(face_);
    ASSERT_TRUE(client_);
    // A short retry budget keeps calls that go on failing from slowing the tests.
    client_->RetryTimeOut = milliseconds(200);
  }
  std::string Local() const { return "localhost:" + std::to_string(server_.port()); }

  // The requests since the last call, as method and raw target.
  std::vector<std::string> Sent(fakes::vyl::Server& server) {
    // Turns each recorded request into one line of text and then empties the server's record, so
    // the next call starts from nothing.
    std::vector<std::string> out;
    for (const auto& r : server.requests()) {
      // The host is cut at its first dot, which leaves just the project: "p.localhost:PORT"
      // becomes "p". The two servers listen on different ports, so whole hosts would never compare
      // equal.
      out.push_back(r.method + " " + r.host.substr(0, r.host.find('.')) + " " + r.path +
                    (r.hasQuery ? "?" + r.rawQuery : "") + " " + r.body);
      // Uses EXPECT because googletest's ASSERT macros need a function that returns void.
      EXPECT_EQ(r.verdicts.front(), "signature ok") << out.back();
    }
    server.ClearRequests();
    return out;
  }

  // Receives the calls made through face_ and client_.
  fakes::vyl::Server server_;
  // Stands where server_ stands, for the same operations on a handle.
  fakes::vyl::Server twin_;
  std::shared_ptr<ClientInterface> face_;
  std::shared_ptr<Client> client_;
};

// Builds a group with a single log and one key, "k".
LogGroup OneLog(const std::string& value) {
  LogGroup group;
  Log& log = group.Logs.emplace_back();
  // A fixed time, not the current one, so that both sides of a comparison encode the same bytes.
  log.Time = 1735689600;
  log.Contents.push_back({.Key = "k", .Value = value, .unknownFields = ""});
  return group;
}

// Runs each operation twice, through the client with a project name and on a handle against the
// twin server, then compares the requests and the outcomes. An operation may well fail here, as
// long as both sides fail alike.
TEST_F(InterfaceTest, ForwardedOperationsSendWhatTheirHandleSends) {
  // A const reference, so the operations in the table must be callable on a const client.
  const ClientInterface& c = *face_;
  MachineGroup group;
  group.Name = "g";
  LogConfig config;
  config.Name = "cfg";
  EtlMeta meta;
  meta.MetaName = "m";
  meta.MetaKey = "k";
  meta.MetaValue = {{"a", "b"}};
  LogStore v2;
  v2.Name = "s2";
  Index index;
  const LogGroup lg = OneLog("v");
  // One operation in its two forms. viaHandle is given both a project and a store, and each row
  // uses the one that owns the operation.
  struct Row {
    std::string name;
    std::function<std::string()> viaClient;
    std::function<std::string(LogProject&, LogStore&)> viaHandle;
  };
  // Row order matters, since both servers keep their state from row to row: group "g" and config
  // "cfg" are created before they are joined, and "s3" before it is updated. The lambdas refer to
  // the locals above, which outlive the table.
  const std::vector<Row> rows = {
      {"CreateMachineGroup", [&] { return OutcomeText(c.CreateMachineGroup("p", group)); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.CreateMachineGroup(group)); }},
      {"CheckMachineGroupExist", [&] { return OutcomeText(c.CheckMachineGroupExist("p", "g")); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.CheckMachineGroupExist("g")); }},
      {"GetMachineGroup", [&] { return OutcomeText(c.GetMachineGroup("p", "g")); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.GetMachineGroup("g")); }},
      {"UpdateMachineGroup", [&] { return OutcomeText(c.UpdateMachineGroup("p", group)); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.UpdateMachineGroup(group)); }},
      {"ListMachineGroup", [&] { return OutcomeText(c.ListMachineGroup("p", 0, 10)); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.ListMachineGroup(0, 10)); }},
      {"CreateConfig", [&] { return OutcomeText(c.CreateConfig("p", config)); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.CreateConfig(config)); }},
      {"CreateConfigString",
       [&] { return OutcomeText(c.CreateConfigString("p", "{\"configName\":\"c2\"}")); },
       [&](LogProject& p, LogStore&) {
         // This creates "c2" from text; the rows that update a config from text and delete a
         // config name it again.
         return OutcomeText(p.CreateConfigString("{\"configName\":\"c2\"}"));
       }},
      {"CheckConfigExist", [&] { return OutcomeText(c.CheckConfigExist("p", "cfg")); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.CheckConfigExist("cfg")); }},
      {"GetConfig", [&] { return OutcomeText(c.GetConfig("p", "cfg")); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.GetConfig("cfg")); }},
      {"GetConfigString", [&] { return OutcomeText(c.GetConfigString("p", "cfg")); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.GetConfigString("cfg")); }},
      {"UpdateConfig", [&] { return OutcomeText(c.UpdateConfig("p", config)); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.UpdateConfig(config)); }},
      {"UpdateConfigString",
       [&] { return OutcomeText(c.UpdateConfigString("p", "c2", "{\"configName\":\"c2\"}")); },
       [&](LogProject& p, LogStore&) {
         // The name is a separate argument beside the text, whereas UpdateConfig is given just the
         // config object.
         return OutcomeText(p.UpdateConfigString("c2", "{\"configName\":\"c2\"}"));
       }},
      {"ListConfig", [&] { return OutcomeText(c.ListConfig("p", 0, 10)); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.ListConfig(0, 10)); }},
      {"ApplyConfigToMachineGroup",
       [&] { return OutcomeText(c.ApplyConfigToMachineGroup("p", "cfg", "g")); },
       [&](LogProject& p, LogStore&) {
         // The config comes first and the group second, here and in the removal below; both are
         // strings, so the compiler would not notice a swap.
         return OutcomeText(p.ApplyConfigToMachineGroup("cfg", "g"));
       }},
      {"GetAppliedConfigs", [&] { return OutcomeText(c.GetAppliedConfigs("p", "g")); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.GetAppliedConfigs("g")); }},
      {"GetAppliedMachineGroups",
       [&] { return OutcomeText(c.GetAppliedMachineGroups("p", "cfg")); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.GetAppliedMachineGroups("cfg")); }},
      {"RemoveConfigFromMachineGroup",
       [&] { return OutcomeText(c.RemoveConfigFromMachineGroup("p", "cfg", "g")); },
       [&](LogProject& p, LogStore&) {
         return OutcomeText(p.RemoveConfigFromMachineGroup("cfg", "g"));
       }},
      {"DeleteConfig", [&] { return OutcomeText(c.DeleteConfig("p", "c2")); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.DeleteConfig("c2")); }},
      {"DeleteMachineGroup", [&] { return OutcomeText(c.DeleteMachineGroup("p", "nope")); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.DeleteMachineGroup("nope")); }},
      {"CreateEtlMeta", [&] { return OutcomeText(c.CreateEtlMeta("p", meta)); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.CreateEtlMeta(meta)); }},
      {"UpdateEtlMeta", [&] { return OutcomeText(c.UpdateEtlMeta("p", meta)); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.UpdateEtlMeta(meta)); }},
      {"GetEtlMeta", [&] { return OutcomeText(c.GetEtlMeta("p", "m", "k")); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.GetEtlMeta("m", "k")); }},
      {"ListEtlMeta", [&] { return OutcomeText(c.ListEtlMeta("p", "m", 0, 10)); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.ListEtlMeta("m", 0, 10)); }},
      {"ListEtlMetaWithTag",
       [&] { return OutcomeText(c.ListEtlMetaWithTag("p", "m", "t", 0, 10)); },
       [&](LogProject& p, LogStore&) {
         return OutcomeText(p.ListEtlMetaWithTag("m", "t", 0, 10));
       }},
      {"listEtlMeta", [&] { return OutcomeText(c.listEtlMeta("p", "m", "k", "t", 1, 5)); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.listEtlMeta("m", "k", "t", 1, 5)); }},
      {"ListEtlMetaName", [&] { return OutcomeText(c.ListEtlMetaName("p", 0, 10)); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.ListEtlMetaName(0, 10)); }},
      {"DeleteEtlMeta", [&] { return OutcomeText(c.DeleteEtlMeta("p", "m", "k")); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.DeleteEtlMeta("m", "k")); }},
      {"CreateLogStoreV2", [&] { return OutcomeText(c.CreateLogStoreV2("p", v2)); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.CreateLogStoreV2(v2)); }},
      {"CreateLogStore", [&] { return OutcomeText(c.CreateLogStore("p", "s3", 7, 1, true, 8)); },
       [&](LogProject& p, LogStore&) {
         // The same five values must arrive through both forms, which guards against arguments
         // being swapped while they are forwarded.
         return OutcomeText(p.CreateLogStore("s3", 7, 1, true, 8));
       }},
      {"UpdateLogStore", [&] { return OutcomeText(c.UpdateLogStore("p", "s3", 8, 1)); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.UpdateLogStore("s3", 8, 1)); }},
      {"UpdateLogStoreV2", [&] { return OutcomeText(c.UpdateLogStoreV2("p", v2)); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.UpdateLogStoreV2(v2)); }},
      {"GetLogStore", [&] { return OutcomeText(c.GetLogStore("p", "s")); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.GetLogStore("s")); }},
      {"ListLogStore", [&] { return OutcomeText(c.ListLogStore("p")); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.ListLogStore()); }},
      {"CheckLogstoreExist", [&] { return OutcomeText(c.CheckLogstoreExist("p", "nope")); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.CheckLogstoreExist("nope")); }},
      {"DeleteLogStore", [&] { return OutcomeText(c.DeleteLogStore("p", "nope")); },
       [&](LogProject& p, LogStore&) { return OutcomeText(p.DeleteLogStore("nope")); }},
      {"CreateIndex", [&] { return OutcomeText(c.CreateIndex("p", "s", index)); },
       [&](LogProject&, LogStore& s) { return OutcomeText(s.CreateIndex(index)); }},
      {"CreateIndexString", [&] { return OutcomeText(c.CreateIndexString("p", "s", "{}")); },
       [&](LogProject&, LogStore& s) { return OutcomeText(s.CreateIndexString("{}")); }},
      {"UpdateIndex", [&] { return OutcomeText(c.UpdateIndex("p", "s", index)); },
       [&](LogProject&, LogStore& s) { return OutcomeText(s.UpdateIndex(index)); }},
      {"UpdateIndexString", [&] { return OutcomeText(c.UpdateIndexString("p", "s", "{}")); },
       [&](LogProject&, LogStore& s) { return OutcomeText(s.UpdateIndexString("{}")); }},
      {"GetIndex", [&] { return OutcomeText(c.GetIndex("p", "s")); },
       [&](LogProject&, LogStore& s) { return OutcomeText(s.GetIndex()); }},
      {"GetIndexString", [&] { return OutcomeText(c.GetIndexString("p", "s")); },
       [&](LogProject&, LogStore& s) { return OutcomeText(s.GetIndexString()); }},
      {"DeleteIndex", [&] { return OutcomeText(c.DeleteIndex("p", "s")); },
       [&](LogProject&, LogStore& s) { return OutcomeText(s.DeleteIndex()); }},
      {"ListShards", [&] { return OutcomeText(c.ListShards("p", "s")); },
       [&](LogProject&, LogStore& s) { return OutcomeText(s.ListShards()); }},
      {"PutLogs", [&] { return OutcomeText(c.PutLogs("p", "s", lg)); },
       [&](LogProject&, LogStore& s) { return OutcomeText(s.PutLogs(lg)); }},
      {"PostLogStoreLogs", [&] { return OutcomeText(c.PostLogStoreLogs("p", "s", lg, "a b")); },
       [&](LogProject&, LogStore& s) { return OutcomeText(s.PostLogStoreLogs(lg, "a b")); }},
      {"GetCursor", [&] { return OutcomeText(c.GetCursor("p", "s", 0, "begin")); },
       [&](LogProject&, LogStore& s) { return OutcomeText(s.GetCursor(0, "begin")); }},
      {"GetLogsBytes", [&] { return OutcomeText(c.GetLogsBytes("p", "s", 0, "MA==", "", 10)); },
       [&](LogProject&, LogStore& s) { return OutcomeText(s.GetLogsBytes(0, "MA==", "", 10)); }},
      {"PullLogs", [&] { return OutcomeText(c.PullLogs("p", "s", 0, "MA==", "", 10)); },
       [&](LogProject&, LogStore& s) { return OutcomeText(s.PullLogs(0, "MA==", "", 10)); }},
      {"GetHistograms",
       [&] { return OutcomeText(c.GetHistograms("p", "s", "", 0, 2000000000, "*")); },
       [&](LogProject&, LogStore& s) {
         // The range from 0 to 2000000000 takes in the log time 1735689600 that OneLog sets, so
         // the logs put by the earlier rows fall inside it.
         return OutcomeText(s.GetHistograms("", 0, 2000000000, "*"));
       }},
      {"GetLogs",
       [&] { return OutcomeText(c.GetLogs("p", "s", "", 0, 2000000000, "*", 10, 0, true)); },
       [&](LogProject&, LogStore& s) {
         return OutcomeText(s.GetLogs("", 0, 2000000000, "*", 10, 0, true));
       }},
  };
  // A second client is needed because a client is tied to one endpoint, and the twin listens on
  // its own port.
  auto twinClient = std::dynamic_pointer_cast<Client>(
      CreateNormalInterface("localhost:" + std::to_string(twin_.port()), "id", "key", ""));
  // With equal budgets both sides give up on a failing operation under the same terms.
  twinClient->RetryTimeOut = client_->RetryTimeOut;
  server_.ClearRequests();
  twin_.ClearRequests();
  for (const Row& row : rows) {
    const std::string viaClient = row.viaClient();
    // Read before the handle runs, so the two lists cover this one row.
    const std::vector<std::string> sentByClient = Sent(server_);
    std::shared_ptr<LogProject> project = convert(*twinClient, "p");
    // The store handle is filled in by hand. Fetching it from the service would add a request to
    // the twin's list and the comparison would fail. A new one is made for each row, so nothing a
    // row changes in it reaches the next.
    LogStore store;
    store.Name = "s";
    store.project = project;
    const std::string viaHandle = row.viaHandle(*project, store);
    const std::vector<std::string> sentByHandle = Sent(twin_);
    // Two empty lists would also be equal, so a row that sends nothing has to fail here.
    EXPECT_FALSE(sentByClient.empty()) << row.name;
    EXPECT_EQ(sentByClient, sentByHandle) << row.name;
    // Compares "ok" or the exact error text, so a forwarded call may not reword an error on its
    // way through.
    EXPECT_EQ(viaClient, viaHandle) << row.name;
  }
}

// Changes the credentials of a client already in use and back again. The middle call is refused
// for its unknown id, and the last one succeeds without a new client.
TEST_F(InterfaceTest, CredentialsApplyFromTheNextCall) {
  ASSERT_TRUE(face_->ListLogStore("p"));
  face_->ResetAccessKeyToken("other", "key", "");
  base::Result<std::vector<std::string>> refused = face_->ListLogStore("p");
  ASSERT_FALSE(refused);
  face_->ResetAccessKeyToken("id", "key", "");
  EXPECT_TRUE(face_->ListLogStore("p"));
}

TEST_F(InterfaceTest, PutCompressTypeIsCheckedBeforeSending) {
  // One value on each side of the accepted value 1 that is used further down.
  for (const int bad : {2, -1}) {
    server_.ClearRequests();
    base::Result<void> put = face_->PutLogsWithCompressType("p", "s", OneLog("x"), bad);
    ASSERT_FALSE(put) << bad;
    // Compared as an error first and by its text afterwards, since callers may depend on either.
    EXPECT_TRUE(SameError(put.error(), InvalidCompressError())) << bad;
    EXPECT_EQ(put.error().message(), "Invalid Compress Type");
    // The put of raw bytes makes the same check, before it sends anything.
    base::Result<void> raw = face_->PutRawLogWithCompressType("p", "s", "bytes", bad);
    ASSERT_FALSE(raw) << bad;
    EXPECT_TRUE(SameError(raw.error(), InvalidCompressError())) << bad;
    // The refusal comes from the client itself: neither bad put reached the server.
    EXPECT_TRUE(server_.requests().empty()) << bad;
  }
  server_.ClearRequests();
  // Compress type 1 sends the body as it is, which is shown by the missing header. PutLogs, which
  // is given no type, uses lz4.
  ASSERT_TRUE(face_->PutLogsWithCompressType("p", "s", OneLog("plain"), 1));
  ASSERT_TRUE(face_->PutLogs("p", "s", OneLog("again")));
  const auto sent = server_.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0].HasHeader("x-log-compresstype"));
  EXPECT_EQ(sent[1].HeaderValue("x-log-compresstype"), "lz4");
}

TEST_F(InterfaceTest, ShardAndCursorQueriesAsSent) {
  // The result is not looked at, because a later test shows that the service refuses "a b" as a
  // split key. What counts is the request.
  face_->SplitShard("p", "s", 0, "a b");
  const auto sent = server_.requests();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().method, "POST");
  // The parameters appear in alphabetical order and the space is sent as a plus sign.
  EXPECT_EQ(sent.back().path + "?" + sent.back().rawQuery,
            "/logstores/s/shards/0?action=split&key=a+b");
  // The signature covers the decoded value, with a real space, even though the URL carries "a+b".
  // Signing the encoded form would give a mismatch.
  EXPECT_NE(fakes::vyl::CanonicalString(sent.back()).find("key=a b"), std::string::npos);
  EXPECT_EQ(sent.back().verdicts.front(), "signature ok");

  server_.ClearRequests();
  face_->MergeShards("p", "s", 1);
  EXPECT_EQ(server_.requests().back().rawQuery, "action=merge");

  struct Case {
    std::string given;
    std::string sent;  // the cursor asked for; "" when nothing is sent
  };
  // A cursor is a decimal number in base64, and the call asks for the time of the number one
  // lower. The last three fail before sending: "bad*" is not base64, "x1" is not a number, and the
  // smallest 64-bit integer has nothing below it, so subtracting one would overflow.
  const std::vector<Case> cases = {{"MTAw", "OTk="},
                                   {"MA==", "LTE="},
                                   {"bad*", ""},
                                   {base::Base64Encode("x1"), ""},
                                   {base::Base64Encode("-9223372036854775808"), ""}};
  for (const Case& c : cases) {
    server_.ClearRequests();
    const auto prev = client_->GetPrevCursorTime("p", "s", 0, c.given);
    const auto got = server_.requests();
    if (c.sent.empty()) {
      EXPECT_TRUE(got.empty()) << c.given;
      ASSERT_TRUE(prev.error) << c.given;
      const Error* record = prev.error->detail<Error>();
      // Errors found by the client carry a record with the code "ClientError" and -1 in place of
      // an HTTP status, which sets them apart from the service's answers.
      EXPECT_TRUE(record && record->Code == "ClientError" && record->HTTPCode == -1) << c.given;
      // On failure the value stays at its default, the epoch. A valid reply can hold the same
      // value, so a caller must look at the error first.
      EXPECT_EQ(prev.value, base::SystemTime{}) << c.given;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.given;
    // QueryValues gives decoded values, so the expected cursor is written with a plain equals
    // sign.
    EXPECT_EQ(fakes::vyl::QueryValues(got[0].rawQuery).find("cursor")->second, c.sent);
  }

  server_.ClearRequests();
  const auto at = client_->GetCursorTime("p", "s", 0, "OTk=");
  ASSERT_EQ(server_.requests().size(), 1u);
  // In the raw query the padding sign of the cursor is escaped as %3D.
  EXPECT_EQ(server_.requests()[0].rawQuery, "cursor=OTk%3D&type=cursor_time");
}

TEST_F(InterfaceTest, CursorTimeAndMachinesReplies) {
  // With just a body set, the failure replaces the text of an otherwise successful reply.
  server_.Inject(
      {.match = [](const auto& r) { return r.rawQuery.find("cursor_time") != std::string::npos; },
       .body = "{\"cursor_time\":0}"});
  const auto epoch = client_->GetCursorTime("p", "s", 0, "MA==");
  EXPECT_FALSE(epoch.error);
  // A time of 0 is a real answer, equal to the default value; the empty error field is what marks
  // it as a success.
  EXPECT_EQ(epoch.value, base::SystemTime{});
  {
    base::FakeClock clock;
    base::ScopedClock scoped(clock);
    EXPECT_EQ(base::FormatLocalTime(epoch.value, "%Y-%m-%d %H:%M:%S"), "1970-01-01 00:00:00");
    // The zone belongs to the installed clock and affects formatting alone: the same value now
    // prints eight hours later.
    clock.SetZone({"CST", std::chrono::hours(8)});
    EXPECT_EQ(base::FormatLocalTime(epoch.value, "%Y-%m-%d %H:%M:%S"), "1970-01-01 08:00:00");
  }
  server_.Inject(
      {.match = [](const auto& r) { return r.rawQuery.find("cursor_time") != std::string::npos; },
       .body = "{\"cursor_time\":17"});
  // The reply breaks off inside the JSON. The call reports an error, but one without a service
  // record, unlike the bad cursors in the test above.
  const auto cut = client_->GetCursorTime("p", "s", 0, "MA==");
  ASSERT_TRUE(cut.error);
  EXPECT_EQ(cut.error->detail<Error>(), nullptr);

  // The reply uses hyphenated member names, such as "machine-uniqueid", which have to be mapped to
  // the fields checked below.
  server_.Inject({.match = [](const auto& r) { return r.path == "/machinegroups/g/machines"; },
                  .body = "{\"total\":1,\"machines\":[{\"ip\":\"10.0.0.1\",\"machine-uniqueid\":"
                          "\"u\",\"userdefined-id\":\"d\"}]}"});
  base::Result<MachineList> machines = face_->ListMachines("p", "g");
  ASSERT_TRUE(machines) << machines.error().message();
  EXPECT_EQ(machines->Total, 1);
  ASSERT_EQ(machines->Machines.size(), 1u);
  EXPECT_EQ(machines->Machines[0].IP, "10.0.0.1");
  EXPECT_EQ(machines->Machines[0].UniqueID, "u");
  EXPECT_EQ(machines->Machines[0].UserdefinedID, "d");
  // A request without a body carries no Content-Type here.
  EXPECT_FALSE(server_.requests().back().HasHeader("Content-Type"));
}

// Direct requests take neither the client's time-out nor its retry budget;
// forwarded ones take both.
TEST_F(InterfaceTest, RequestTimeOutReachesForwardedOperationsOnly) {
  // Short enough that the 400 ms reply further down lies well beyond it.
  client_->RequestTimeOut = milliseconds(100);
  // Forwarded: every answer is held until the client has given up, however
  // slow it is.
  std::atomic<bool> given_up = false;
  // The count of -1 makes the hold apply to retries as well, so no later attempt can be answered
  // in time and succeed.
  server_.Inject({.match = [](const auto&) { return true; },
                  .before = [&given_up] { WaitUntil([&given_up] { return given_up.load(); }); },
                  .times = -1});
  base::Result<std::vector<std::string>> forwarded = face_->ListLogStore("p");
  // Lets the held requests finish. It comes before the assertion, which on failure would leave the
  // test with them still waiting.
  given_up = true;
  // The hold has no limit of its own, so it must be removed before the direct call is tried.
  server_.ClearFailures();
  ASSERT_FALSE(forwarded);
  // Direct: the answer comes well after the forwarded time-out; a slower
  // machine only makes it later.
  server_.Inject({.match = [](const auto&) { return true; },
                  .before = [] { std::this_thread::sleep_for(milliseconds(400)); }});
  // The reply takes 400 ms, four times the client's time-out, and the call must wait for it all
  // the same.
  base::Result<MachineList> direct = face_->ListMachines("p", "g");
  server_.ClearFailures();
  // The group "g" was not created, so the call may fail for that reason; a time-out is the one
  // outcome that is ruled out.
  if (!direct) {
    EXPECT_NE(direct.error().kind(), base::ErrorKind::kTimeout) << direct.error().message();
  }
}

// Sends requests from many threads while another thread keeps replacing the credentials. Each
// request must be signed from one consistent set, since a mixture of old and new values could not
// be relied on to match.
TEST_F(InterfaceTest, ConcurrentCallsWhileCredentialsChange) {
  std::atomic<bool> done{false};
  std::thread resetter([&] {
    for (int i = 0; !done; ++i) {
      // Just the token changes, between two values, while id and key stay valid. Any refused
      // signature therefore points to the way the credentials were read, not to the credentials.
      face_->ResetAccessKeyToken("id", "key", i % 2 ? "token-a" : "token-b");
      std::this_thread::sleep_for(milliseconds(2));
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < 16; ++t) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    workers.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // The 16 threads make five calls each, 80 in all: six threads list stores, five list
        // shards and five list machines. This mixes forwarded calls with direct ones.
        if (t % 3 == 0) face_->ListLogStore("p");
        if (t % 3 == 1) face_->ListShards("p", "s");
        if (t % 3 == 2) face_->ListMachines("p", "g");
      }
    });
  }
  // The workers end first, so the credentials keep changing for as long as requests are being
  // sent. The flag then stops the resetter, which has to be joined before the locals it refers to
  // go away.
  for (auto& w : workers) w.join();
  done = true;
  resetter.join();
  // The workers ignore their results; the server's verdicts are what decides the test.
  for (const auto& r : server_.requests()) EXPECT_EQ(r.verdicts.front(), "signature ok") << r.path;
}

}  // namespace
}  // namespace vyl

namespace vyl {
namespace {

TEST_F(InterfaceTest, AlertsAndSavedSearchesAsSent) {
  Alert alert;
  alert.Name = "a1";
  // Set so that the body check below can show it is not sent: "createTime" is absent from the
  // expected text.
  alert.CreateTime = 5;
  const base::Result<void> created = face_->CreateAlert("p", alert);
  ASSERT_TRUE(created) << created.error().message();
  auto sent = server_.requests();
  EXPECT_EQ(sent.back().path, "/jobs");
  // The members are in alphabetical order. An unset configuration or schedule is written as null,
  // not left out, and the type is filled in although the test did not set it.
  EXPECT_EQ(sent.back().body,
            R"({"configuration":null,"description":"","displayName":"","name":"a1",)"
            R"("schedule":null,"state":"","type":"Alert"})");
  // For alerts the size header states the real length of the body.
  EXPECT_EQ(sent.back().HeaderValue("x-log-bodyrawsize"), std::to_string(sent.back().body.size()));

  server_.ClearRequests();
  face_->ListAlert("p", "", "", 0, 10);
  // The dashboard filter appears as resourceProvider only when it is not empty. The job name is
  // sent in both calls, even though it is empty.
  face_->ListAlert("p", "", "d", 0, 10);
  sent = server_.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path + "?" + sent[0].rawQuery, "/jobs?jobName=&jobType=Alert&offset=0&size=10");
  EXPECT_EQ(sent[1].path + "?" + sent[1].rawQuery,
            "/jobs?jobName=&jobType=Alert&offset=0&resourceProvider=d&size=10");

  server_.ClearRequests();
  // Changing the state is a PUT without a body: the size is 0, yet the JSON content type is still
  // sent.
  face_->DisableAlert("p", "a1");
  sent = server_.requests();
  EXPECT_EQ(sent.back().method + " " + sent.back().path + "?" + sent.back().rawQuery,
            "PUT /jobs/a1?action=disable");
  EXPECT_EQ(sent.back().HeaderValue("x-log-bodyrawsize"), "0");
  EXPECT_EQ(sent.back().HeaderValue("Content-Type"), "application/json");

  server_.ClearRequests();
  // Saved searches are paged through request headers, not through the query as alerts are, so the
  // URL has no query at all.
  face_->ListSavedSearch("p", "", 0, 100);
  sent = server_.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, "/savedsearches");
  EXPECT_FALSE(sent[0].hasQuery);
  EXPECT_EQ(sent[0].HeaderValue("Offset"), "0");
  EXPECT_EQ(sent[0].HeaderValue("Size"), "100");
  // The name filter travels as a header too.
  face_->ListSavedSearch("p", "n", 1, 2);
  EXPECT_EQ(server_.requests().back().HeaderValue("Savedsearchname"), "n");
  for (const auto& r : server_.requests()) EXPECT_EQ(r.verdicts.front(), "signature ok");
}

TEST_F(InterfaceTest, AlertAndSavedSearchReplies) {
  // Each failure in this test matches a single path and is used once, so it reaches just the call
  // that follows it.
  server_.Inject({.match = [](const auto& r) { return r.path == "/jobs/gone"; },
                  .status = 404,
                  .errorCode = "JobNotExist"});
  const WithError<Alert> missing = face_->GetAlert("p", "gone");
  ASSERT_TRUE(missing.error);
  const Error* record = missing.error->detail<Error>();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->HTTPCode, 404);
  EXPECT_EQ(record->Code, "JobNotExist");
  // The request id has to survive in the error record.
  EXPECT_FALSE(record->RequestID.empty());

  // The member names differ in case from the usual spelling, and the fields must be filled in
  // regardless.
  server_.Inject({.match = [](const auto& r) { return r.path == "/savedsearches/s1"; },
                  .body = R"({"SAVEDSEARCHNAME":"s1","searchquery":"*","Logstore":"s"})"});
  const WithError<SavedSearch> found = face_->GetSavedSearch("p", "s1");
  EXPECT_FALSE(found.error);
  EXPECT_EQ(found.value.SavedSearchName, "s1");
  EXPECT_EQ(found.value.SearchQuery, "*");
  EXPECT_EQ(found.value.Logstore, "s");

  // The text stops inside a string. For alerts this gives a "ClientError" record, whereas the cut
  // cursor-time reply above gives an error with no record.
  server_.Inject({.match = [](const auto& r) { return r.path == "/jobs/cut"; },
                  .body = R"({"name":"cut","displayName":"x)"});
  const WithError<Alert> cut = face_->GetAlert("p", "cut");
  ASSERT_TRUE(cut.error);
  ASSERT_TRUE(cut.error->detail<Error>());
  EXPECT_EQ(cut.error->detail<Error>()->Code, "ClientError");

  // A page holds its own entry count and the total number of matches: here 1 of 3. The two times,
  // which the client leaves out when it creates an alert, are read from the reply.
  server_.Inject({.match = [](const auto& r) { return r.path == "/jobs"; },
                  .body = R"({"total":3,"count":1,"results":[{"name":"a","createTime":7,)"
                          R"("lastModifiedTime":8,"type":"Alert","schedule":{"type":"FixedRate",)"
                          R"("interval":"60s"}}]})"});
  const WithError<AlertPage> page = face_->ListAlert("p", "", "", 0, 10);
  EXPECT_FALSE(page.error);
  EXPECT_EQ(page.value.Total, 3);
  EXPECT_EQ(page.value.Count, 1);
  ASSERT_EQ(page.value.Results.size(), 1u);
  EXPECT_EQ(page.value.Results[0].CreateTime, 7);
  EXPECT_EQ(page.value.Results[0].LastModifiedTime, 8);
  // The schedule is optional, so its presence is checked before its interval is read.
  ASSERT_TRUE(page.value.Results[0].Schedule);
  EXPECT_EQ(page.value.Results[0].Schedule->Interval, "60s");

  // The connection is dropped for one request only. A repeated request would have been served, so
  // the failure shows that this call is not retried.
  server_.Inject({.match = [](const auto& r) { return r.path == "/jobs"; }, .drop = true});
  const WithError<AlertPage> dropped = face_->ListAlert("p", "", "", 0, 10);
  ASSERT_TRUE(dropped.error);
  // No reply arrived, so there is no service record to attach, and the page keeps its empty
  // default.
  EXPECT_EQ(dropped.error->detail<Error>(), nullptr);
  EXPECT_TRUE(dropped.value.Results.empty());
}

}  // namespace
}  // namespace vyl

namespace vyl {
namespace {

TEST_F(InterfaceTest, ConsumerGroupsAsSentAndRead) {
  // The three values are the group's name, its timeout and whether order is kept, as the body
  // below shows.
  ASSERT_TRUE(client_->CreateConsumerGroup("p", "s", {"cg", 30, true}));
  auto sent = server_.requests();
  EXPECT_EQ(sent.back().path, "/logstores/s/consumergroups");
  EXPECT_EQ(sent.back().body, R"({"consumerGroup":"cg","timeout":30,"order":true})");
  // These calls send 0 as the raw size even though they have a body, unlike the alert calls, which
  // send the length.
  EXPECT_EQ(sent.back().HeaderValue("x-log-bodyrawsize"), "0");
  EXPECT_EQ(sent.back().HeaderValue("Content-Type"), "application/json");

  server_.ClearRequests();
  client_->UpdateCheckpoint("p", "s", "cg", "c1", 2, "MTAw", false);
  sent = server_.requests();
  ASSERT_EQ(sent.size(), 1u);
  // The consumer, the force flag and the request type go into the query in alphabetical order; the
  // body holds just the checkpoint and the shard.
  EXPECT_EQ(sent[0].path + "?" + sent[0].rawQuery,
            "/logstores/s/consumergroups/cg?consumer=c1&forceSuccess=false&type=checkpoint");
  EXPECT_EQ(sent[0].body, R"({"checkpoint":"MTAw","shard":2})");
  EXPECT_EQ(sent[0].HeaderValue("x-log-bodyrawsize"), "0");
  // The digest of the body is sent as upper-case hexadecimal.
  EXPECT_EQ(sent[0].HeaderValue("Content-MD5"), "2856F953779EE5E87F9DC43565554A3D");
  EXPECT_EQ(sent[0].verdicts.front(), "signature ok");

  server_.ClearRequests();
  // No list and an empty list are different on the wire: the first is sent as null, the second as
  // an empty array.
  client_->HeartBeat("p", "s", "cg", "c1", std::nullopt);
  client_->HeartBeat("p", "s", "cg", "c1", std::vector<std::int64_t>{});
  client_->DeleteConsumerGroup("p", "s", "cg");
  sent = server_.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].body, "null");
  EXPECT_EQ(sent[1].body, "[]");
  EXPECT_FALSE(sent[2].HasHeader("Content-Type"));

  // A listing gives the group's name under "name", while creation sends it as "consumerGroup". The
  // second entry has just the creation spelling, so its name reads as empty.
  server_.Inject({.match = [](const auto& r) { return r.path == "/logstores/s/consumergroups"; },
                  .body = R"([{"name":"g1","timeout":5,"order":true},{"consumerGroup":"x"}])"});
  const auto groups = client_->ListConsumerGroup("p", "s");
  EXPECT_FALSE(groups.error);
  ASSERT_EQ(groups.value.size(), 2u);
  EXPECT_EQ(groups.value[0].ConsumerGroupName, "g1");
  EXPECT_EQ(groups.value[0].Timeout, 5);
  EXPECT_TRUE(groups.value[0].InOrder);
  EXPECT_EQ(groups.value[1].ConsumerGroupName, "");

  server_.Inject(
      {.match = [](const auto& r) { return r.rawQuery.find("heartbeat") != std::string::npos; },
       .body = R"({"not":"an array"})"});
  // The reply is valid JSON but not an array. The heartbeat still counts as a success and yields
  // no shards.
  const auto beat = client_->HeartBeat("p", "s", "cg", "c1", std::vector<std::int64_t>{1});
  ASSERT_TRUE(beat);
  EXPECT_TRUE(beat->empty());

  server_.Inject({.match = [](const auto& r) { return r.path == "/logstores/s/consumergroups/g9"; },
                  .status = 404,
                  .errorCode = "ConsumerGroupNotExist"});
  const auto checkpoints = client_->GetCheckpoint("p", "s", "g9");
  ASSERT_TRUE(checkpoints.error);
  ASSERT_TRUE(checkpoints.error->detail<Error>());
  EXPECT_EQ(checkpoints.error->detail<Error>()->Code, "ConsumerGroupNotExist");
  // On an error the list stays empty.
  EXPECT_TRUE(checkpoints.value.empty());
}

}  // namespace
}  // namespace vyl

namespace vyl {
namespace {

// The date and secret of the worked signature case, on two direct requests.
TEST(FixedDateSignatureTest, SavedSearchListingAndCheckpoint) {
  // The HTTP date of the clock value 1136214245 set below. Both must change together, as the date
  // is part of what is signed.
  constexpr const char* kDate = "Mon, 02 Jan 2006 15:04:05 GMT";
  fakes::vyl::Server server(fakes::vyl::Options{.accessId = "id", .accessKey = "testsecret"});
  ASSERT_TRUE(server.Start());
  server.AddProject("p");
  // Three shards, numbered 0 to 2, so that the checkpoint for shard 2 names one that exists.
  server.AddLogStore("p", "s", 3);
  base::FakeClock clock(base::SystemTime(std::chrono::seconds(1136214245)));
  // Has to be in place before the requests are made, since their date comes from the installed
  // clock and the signatures below depend on it.
  base::ScopedClock scoped(clock);
  auto client = std::dynamic_pointer_cast<Client>(
      CreateNormalInterface("localhost:" + std::to_string(server.port()), "id", "testsecret", ""));
  // The checkpoint needs an existing group. The record is cleared afterwards, so the two requests
  // under test are at positions 0 and 1.
  ASSERT_TRUE(client->CreateConsumerGroup("p", "s", {"cg", 30, false}));
  server.ClearRequests();

  EXPECT_FALSE(client->ListSavedSearch("p", "", 0, 100).error);
  const base::Result<void> checkpoint =
      client->UpdateCheckpoint("p", "s", "cg", "c1", 2, "MTAw", false);
  EXPECT_TRUE(checkpoint) << checkpoint.error().message();
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  const auto& list = sent[0];
  EXPECT_EQ(list.path, "/savedsearches");
  EXPECT_FALSE(list.hasQuery);
  EXPECT_EQ(list.HeaderValue("Savedsearchname"), "");
  EXPECT_EQ(list.HeaderValue("Offset"), "0");
  EXPECT_EQ(list.HeaderValue("Size"), "100");
  // The signed text is the method, the body digest, the content type, the date, the x-log headers
  // in order and the path. The digest line is empty as there is no body. The paging headers are
  // not part of it.
  EXPECT_EQ(fakes::vyl::CanonicalString(list),
            std::string("GET\n\napplication/json\n") + kDate +
                "\nx-log-apiversion:0.6.0\nx-log-bodyrawsize:0\nx-log-signaturemethod:hmac-sha1"
                "\n/savedsearches");
  // With secret, date and headers fixed, the HMAC-SHA1 value is fixed too, so any change to the
  // signed text shows up here.
  EXPECT_EQ(list.HeaderValue("Authorization"), "VYL id:XKRHEamCkFyEUP+0WN6yFdyj8LE=");

  const auto& posted = sent[1];
  EXPECT_EQ(posted.body, R"({"checkpoint":"MTAw","shard":2})");
  EXPECT_EQ(posted.HeaderValue("x-log-bodyrawsize"), "0");
  // This request has a body, so its digest fills the line that stayed empty in the listing, and
  // the signature covers it.
  EXPECT_EQ(posted.HeaderValue("Content-MD5"), "2856F953779EE5E87F9DC43565554A3D");
  EXPECT_EQ(posted.HeaderValue("Authorization"), "VYL id:4zCLRIFQu1wZmSGbnGUh4f/2wwc=");
  for (const auto& r : sent) EXPECT_EQ(r.verdicts.front(), "signature ok") << r.path;
}

// Takes a dashboard and its charts through creation, change, deletion and reading back on the
// server's own state, then checks the text forms, paging and optional chart lists.
TEST_F(InterfaceTest, DashboardsAndChartsOnTheServer) {
  Dashboard d1;
  d1.DashboardName = "d1";
  ASSERT_TRUE(face_->CreateDashboard("p", d1));
  Chart chart;
  chart.Title = "c1";
  chart.Search.Query = "*";
  ASSERT_TRUE(face_->CreateChart("p", "d1", chart));
  // The same object serves for both charts, with just the title changed.
  chart.Title = "c2";
  ASSERT_TRUE(face_->CreateChart("p", "d1", chart));
  // Going back to the title "c1" makes the update apply to the first chart. The query set earlier
  // is still in the object, so it is expected to survive the update.
  chart.Title = "c1";
  chart.Type = "line";
  chart.Display.XAxisKeys = {"t"};
  ASSERT_TRUE(face_->UpdateChart("p", "d1", chart));
  const WithError<Chart> got = face_->GetChart("p", "d1", "c1");
  ASSERT_FALSE(got.error) << got.error->message();
  EXPECT_EQ(got.value.Type, "line");
  EXPECT_EQ(got.value.Display.XAxisKeys, std::vector<std::string>{"t"});
  ASSERT_TRUE(face_->DeleteChart("p", "d1", "c2"));
  const WithError<Dashboard> read = face_->GetDashboard("p", "d1");
  ASSERT_FALSE(read.error) << read.error->message();
  // The list is optional and must be present before it is read. With "c2" deleted, "c1" is the one
  // chart left.
  ASSERT_TRUE(read.value.ChartList);
  ASSERT_EQ(read.value.ChartList->size(), 1u);
  EXPECT_EQ((*read.value.ChartList)[0].Search.Query, "*");

  // The text forms are neither parsed nor changed, either way.
  server_.ClearRequests();
  // The text is not a dashboard object, but the client sends it as given and the refusal comes
  // from the service. Its ten characters are also the stated size.
  const base::Result<void> refused = face_->CreateDashboardString("p", "0123456789");
  ASSERT_FALSE(refused);
  ASSERT_TRUE(refused.error().detail<Error>());
  EXPECT_EQ(refused.error().detail<Error>()->HTTPCode, 400);
  EXPECT_EQ(server_.requests().back().body, "0123456789");
  EXPECT_EQ(server_.requests().back().HeaderValue("x-log-bodyrawsize"), "10");
  // The unusual spacing would be lost if the reply were parsed and written out again.
  const std::string spaced = "{ \"dashboardName\" : \"d1\",\n \"charts\" : null }";
  server_.Inject(
      {.match = [](const auto& r) { return r.path == "/dashboards/d1"; }, .body = spaced});
  EXPECT_EQ(face_->GetDashboardString("p", "d1").value(), spaced);

  // Together with "d1" this makes three dashboards whose names contain "d".
  for (const char* name : {"d2", "d3"}) {
    ASSERT_TRUE(
        face_->CreateDashboardString("p", std::string(R"({"dashboardName":")") + name + R"("})"));
  }
  server_.ClearRequests();
  // Skipping one of the three matches and taking two leaves "d2" and "d3": a count of 2 in a total
  // of 3.
  const WithError<DashboardPage> page = face_->ListDashboard("p", "d", 1, 2);
  ASSERT_FALSE(page.error) << page.error->message();
  const auto& [names, count, total] = page.value;
  EXPECT_EQ(names, (std::vector<std::string>{"d2", "d3"}));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(total, 3);
  const fakes::vyl::RecordedRequest listed = server_.requests().back();
  // The filter and the paging travel as headers, as they do for saved searches.
  EXPECT_FALSE(listed.hasQuery);
  EXPECT_EQ(listed.HeaderValue("Dashboardname"), "d");
  EXPECT_EQ(listed.HeaderValue("Offset"), "1");
  EXPECT_EQ(listed.HeaderValue("Size"), "2");

  struct Case {
    std::string charts;  // the member as the reply has it
    std::optional<size_t> read;
  };
  // A null list must stay apart from an empty one: null leaves the optional unset, while "[]"
  // gives a list of size 0.
  for (const Case& c : std::vector<Case>{{"null", std::nullopt}, {"[]", 0}, {"[{}]", 1}}) {
    server_.Inject({.match = [](const auto& r) { return r.path == "/dashboards/d9"; },
                    .body = R"({"dashboardName":"d9","charts":)" + c.charts + "}"});
    const WithError<Dashboard> d = face_->GetDashboard("p", "d9");
    ASSERT_FALSE(d.error) << c.charts;
    EXPECT_EQ(d.value.ChartList.has_value(), c.read.has_value()) << c.charts;
    // The size is compared only when a list is expected, since an unset optional has none.
    if (c.read) {
      EXPECT_EQ(d.value.ChartList->size(), *c.read) << c.charts;
    }
  }
}

// Covers alerts, machine groups, shards and consumer groups against the server's real state
// instead of injected replies. The shard steps build on one another, so their order fixes the
// shard numbers below.
TEST_F(InterfaceTest, JobsMachinesShardsAndGroupsOnTheServer) {
  Alert alert;
  alert.Name = "a1";
  // Creates the optional configuration and names its dashboard, which the filtered listings
  // further down match against.
  alert.Configuration.emplace().Dashboard = "d";
  ASSERT_TRUE(face_->CreateAlert("p", alert));
  ASSERT_TRUE(face_->DisableAlert("p", "a1"));
  WithError<Alert> read = face_->GetAlert("p", "a1");
  ASSERT_FALSE(read.error);
  EXPECT_EQ(read.value.State, "Disabled");
  // The test sets no creation time, so a value other than 0 was assigned by the service.
  EXPECT_NE(read.value.CreateTime, 0);
  ASSERT_TRUE(face_->EnableAlert("p", "a1"));
  EXPECT_EQ(face_->GetAlert("p", "a1").value.State, "Enabled");
  // The filter "d" finds the alert through its dashboard, and "other" finds nothing.
  EXPECT_EQ(face_->ListAlert("p", "", "d", 0, 10).value.Total, 1);
  EXPECT_EQ(face_->ListAlert("p", "", "other", 0, 10).value.Total, 0);

  MachineGroup group;
  group.Name = "g";
  group.MachineIDType = "ip";
  group.MachineIDList = {"10.0.0.1", "10.0.0.2"};
  ASSERT_TRUE(face_->CreateMachineGroup("p", group));
  const base::Result<MachineList> machines = face_->ListMachines("p", "g");
  ASSERT_TRUE(machines) << machines.error().message();
  EXPECT_EQ(machines->Total, 2);
  ASSERT_EQ(machines->Machines.size(), 2u);
  EXPECT_EQ(machines->Machines[1].IP, "10.0.0.2");

  // The store's two shards meet at 8000..., so 4000... is the middle of shard 0.
  const std::string quarter = "40000000000000000000000000000000";
  const WithError<std::vector<Shard>> split = face_->SplitShard("p", "s", 0, quarter);
  ASSERT_FALSE(split.error) << split.error->message();
  // A split returns the old shard, now read-only, followed by its two halves, which meet at the
  // given key. ExclusiveBeginKey holds the upper end of a range, which is not part of it.
  ASSERT_EQ(split.value.size(), 3u);
  EXPECT_EQ(split.value[0].Status, "readonly");
  EXPECT_EQ(split.value[1].ExclusiveBeginKey, quarter);
  EXPECT_EQ(split.value[2].InclusiveBeginKey, quarter);
  // The read-only shard stays in the list: the original two and the two new ones make four.
  EXPECT_EQ(face_->ListShards("p", "s")->size(), 4u);
  // Merging joins shard 2 with its neighbour, the other half from the split. The new shard is
  // returned first. Numbers 0 to 3 are taken, so it becomes 4, and it ends at 8000..., where shard
  // 0 ended.
  const WithError<std::vector<Shard>> merged = face_->MergeShards("p", "s", 2);
  ASSERT_FALSE(merged.error) << merged.error->message();
  ASSERT_EQ(merged.value.size(), 3u);
  EXPECT_EQ(merged.value[0].ShardID, 4);
  EXPECT_EQ(merged.value[0].ExclusiveBeginKey, "80000000000000000000000000000000");
  // The key is not a hexadecimal hash, so the service refuses it with a record and does not split
  // the shard.
  const WithError<std::vector<Shard>> outside = face_->SplitShard("p", "s", 1, "a b");
  ASSERT_TRUE(outside.error);
  ASSERT_TRUE(outside.error->detail<Error>());
  EXPECT_EQ(outside.error->detail<Error>()->Code, "ParameterInvalid");

  ASSERT_TRUE(client_->CreateConsumerGroup("p", "s", {"cg", 30, true}));
  // The consumer claims shards 0, 1 and 7. Shard 7 does not exist, as the numbers go up to 4, and
  // the reply leaves it out.
  const auto held = client_->HeartBeat("p", "s", "cg", "c1", std::vector<std::int64_t>{0, 1, 7});
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, (std::vector<std::int64_t>{0, 1}));
  ASSERT_TRUE(client_->UpdateCheckpoint("p", "s", "cg", "c1", 1, "MTAw", true));
  const auto checkpoints = client_->GetCheckpoint("p", "s", "cg");
  ASSERT_FALSE(checkpoints.error);
  // Just the shard that has a checkpoint is listed, not every shard of the store.
  ASSERT_EQ(checkpoints.value.size(), 1u);
  EXPECT_EQ(checkpoints.value[0].ShardID, 1);
  EXPECT_EQ(checkpoints.value[0].CheckPoint, "MTAw");
  EXPECT_EQ(checkpoints.value[0].Consumer, "c1");
  const auto groups = client_->ListConsumerGroup("p", "s");
  ASSERT_EQ(groups.value.size(), 1u);
  // The name comes back through the server's own listing, which confirms the spelling that the
  // client reads.
  EXPECT_EQ(groups.value[0].ConsumerGroupName, "cg");
  EXPECT_EQ(groups.value[0].Timeout, 30);
}

}  // namespace
}  // namespace vyl
