// The client against the local log service: both endpoint forms, the checks
// the service makes, and the failures it can be made to show.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/env.h"
#include "base/json.h"
#include "base/random.h"
#include "fakes/loopback/spawn.h"
#include "fakes/vyl/server.h"
#include "vyl/compress.h"
#include "vyl/errors.h"
#include "vyl/log_group.h"
#include "vyl/request.h"
#include "vyl/sample_group.h"
#include "wait_until.h"

namespace vyl {
namespace {

using std::chrono::milliseconds;

// Fixture for the tests here that talk to an in-process server. googletest builds a new fixture
// for each test, so stored groups, recorded requests and injected failures do not carry over from
// one test to another. The id and key given to the server are the ones Project() signs with by
// default.
class FakeServerTest : public ::testing::Test {
 protected:
  FakeServerTest() : server_(fakes::vyl::Options{.accessId = "id", .accessKey = "key"}) {}
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to use the
    // port of a server that did not start.
    ASSERT_TRUE(server_.Start());
    server_.AddProject("p");
    server_.AddLogStore("p", "s", 2);
  }

  // Makes a new client for the endpoint and returns its handle for project "p". Neither step sends
  // a request: the first test clears the record before this call and then counts its two puts
  // alone. Another secret yields signatures that the server refuses.
  std::shared_ptr<LogProject> Project(const std::string& endpoint,
                                      const std::string& secret = "key") {
    // The factory returns the interface type, while convert needs the concrete Client, hence the
    // cast.
    auto client =
        std::dynamic_pointer_cast<Client>(CreateNormalInterface(endpoint, "id", secret, ""));
    return convert(*client, "p");
  }
  // Local and Address reach the same listener, but the client treats them differently: with the
  // numeric address it puts the absolute URL in the request line, as it would for a proxy.
  std::string Local() const { return "localhost:" + std::to_string(server_.port()); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(server_.port()); }

  fakes::vyl::Server server_;
};

// Starts from a default Failure and lets the lambda set just the fields that matter. A failure
// left at its default count applies to one request and is then used up, which is why the retried
// cases below expect two attempts.
fakes::vyl::Failure Fault(const std::function<void(fakes::vyl::Failure&)>& set) {
  fakes::vyl::Failure failure;
  set(failure);
  return failure;
}

// Sends a compressed put by hand through request(), without LogStore, so the tests control the
// headers themselves. The path is fixed to store "s".
base::Result<base::HttpResponse> Put(LogProject& project, const LogGroup& group) {
  const std::string raw = Marshal(group).value();
  const std::string body = CompressForPut(raw).value();
  // The raw size is that of the protobuf bytes before compression, not of the body that is sent;
  // the receiver needs it to unpack the body.
  Header header = {{"x-log-compresstype", "lz4"},
                   {"Content-Type", "application/x-protobuf"},
                   {"x-log-bodyrawsize", std::to_string(raw.size())}};
  return request(project, "POST", "/logstores/s", header, &body);
}

TEST_F(FakeServerTest, PutPullAndCursorsThroughBothEndpointForms) {
  size_t round = 0;
  for (const std::string& endpoint : {Local(), Address()}) {
    ++round;
    // Clears the record of requests but not the stored groups, so seen[0] belongs to this endpoint
    // while the groups of the earlier round remain.
    server_.ClearRequests();
    auto project = Project(endpoint);
    ASSERT_TRUE(Put(*project, Group("v1")).has_value()) << endpoint;
    ASSERT_TRUE(Put(*project, Group("v2")).has_value()) << endpoint;

    const auto seen = server_.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].project, "p");
    // The project becomes the first label of the host, even before a numeric address:
    // "p.localhost:PORT" in the first round and "p.127.0.0.1:PORT" in the second.
    EXPECT_EQ(seen[0].host, "p." + endpoint);
    EXPECT_EQ(seen[0].absoluteForm, endpoint == Address()) << endpoint;
    // The signature verdict comes first and the body check second. Other tests rely on this order
    // when they look at verdicts.front().
    EXPECT_EQ(seen[0].verdicts, (std::vector<std::string>{"signature ok", "content-md5 ok"}));
    EXPECT_EQ(seen[0].HeaderValue("x-log-compresstype"), "lz4");

    Header header = {{"x-log-bodyrawsize", "0"}};
    auto cursor =
        request(*project, "GET", "/logstores/s/shards/0?type=cursor&from=begin", header, nullptr);
    ASSERT_TRUE(cursor.has_value());
    // The cursor is an opaque token taken from the JSON reply and placed in the pull below, so the
    // cursor request has to come first.
    const std::string begin = base::ParseJson(cursor->body).value()["cursor"];
    Header pull = {{"x-log-bodyrawsize", "0"},
                   {"Accept", "application/x-protobuf"},
                   {"Accept-Encoding", "lz4"}};
    auto reply =
        request(*project, "GET", "/logstores/s/shards/0?type=logs&cursor=" + begin + "&count=10",
                pull, nullptr);
    ASSERT_TRUE(reply.has_value());
    // The reply states its uncompressed size in the same header that Put fills in for the other
    // direction.
    const auto raw = DecompressPull(reply->body, std::stoll(reply->Header("x-log-bodyrawsize")));
    ASSERT_FALSE(raw.error.has_value());
    LogGroupList list;
    ASSERT_TRUE(Unmarshal(raw.value, list).has_value());
    // Puts go round robin: one group of each round in shard 0.
    ASSERT_EQ(list.LogGroups.size(), round);
    EXPECT_EQ(list.LogGroups[0].Logs[0].Contents[0].Key, "k");
    EXPECT_FALSE(reply->Header("x-log-cursor").empty());
  }
  // Two rounds of two puts leave four groups over both shards, which also shows that no put was
  // stored twice.
  EXPECT_EQ(server_.Groups("p", "s", 0).size() + server_.Groups("p", "s", 1).size(), 4u);
}

TEST_F(FakeServerTest, CreatesProjectsAndLogStores) {
  auto client = std::dynamic_pointer_cast<Client>(CreateNormalInterface(Local(), "id", "key", ""));
  // The handle can be made before its project exists; the POST to "/" below creates the project
  // that the handle names.
  auto project = convert(*client, "fresh");
  const std::string projectBody = R"({"projectName":"fresh","description":"d"})";
  Header header = {{"Content-Type", "application/json"},
                   {"Accept-Encoding", "deflate"},
                   {"x-log-bodyrawsize", std::to_string(projectBody.size())}};
  ASSERT_TRUE(request(*project, "POST", "/", header, &projectBody).has_value());
  const std::string storeBody =
      R"({"logstoreName":"s2","ttl":30,"shardCount":1,"autoSplit":false,"maxSplitShard":0,"enable_tracking":false})";
  // The header map is used again for the second body, so the size has to be brought up to date
  // before it is sent.
  header["x-log-bodyrawsize"] = std::to_string(storeBody.size());
  ASSERT_TRUE(request(*project, "POST", "/logstores", header, &storeBody).has_value());
  ASSERT_TRUE(Put(*project, Group("x")).has_value() == false);  // store "s" is not there
  Header get = {{"x-log-bodyrawsize", "0"}};
  auto missing = request(*project, "GET", "/logstores/nope", get, nullptr);
  ASSERT_FALSE(missing.has_value());
  // detail gives a null pointer when an error carries no record from the service, so it is checked
  // before the fields are read.
  const Error* e = missing.error().detail<Error>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->HTTPCode, 404);
  EXPECT_EQ(e->Code, "LogStoreNotExist");
  EXPECT_FALSE(e->RequestID.empty());
}

TEST_F(FakeServerTest, WrongSecretIsRefused) {
  auto project = Project(Local(), "other");
  Header header = {{"x-log-bodyrawsize", "0"}};
  auto reply = request(*project, "GET", "/logstores/s", header, nullptr);
  ASSERT_FALSE(reply.has_value());
  const Error* e = reply.error().detail<Error>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->HTTPCode, 401);
  EXPECT_EQ(e->Code, "SignatureNotMatch");
  // The verdict is read from the last recorded request, so this holds however many attempts were
  // made.
  EXPECT_EQ(server_.requests().back().verdicts.front(), "signature mismatch");
}

TEST_F(FakeServerTest, InjectedFailures) {
  base::FakeClock clock;
  // Declared after the clock it installs and so destroyed before it, which means the installed
  // clock does not outlive its object.
  base::ScopedClock scoped_clock(clock);
  const auto everyGet = [](const fakes::vyl::RecordedRequest& r) { return r.method == "GET"; };
  struct Case {
    const char* name;
    fakes::vyl::Failure failure;
    bool ok;
    int attempts;
  };
  // The rows share one server and run in order, so each failure must be used up by its own row. A
  // 502 or a dropped connection is tried again and then served, giving two requests; the 404 is
  // final after one.
  const std::vector<Case> cases = {
      {"non-JSON 502 once, then served", Fault([&](auto& f) {
         f.match = everyGet;
         f.status = 502;
         f.nonJson = true;
       }),
       true, 2},
      {"dropped connection once", Fault([&](auto& f) {
         f.match = everyGet;
         f.drop = true;
       }),
       true, 2},
      {"gzip reply", Fault([&](auto& f) {
         // The compressed reply counts as a success only if the client unpacks it, since the loop
         // below parses the body as JSON.
         f.match = everyGet;
         f.gzip = true;
       }),
       true, 1},
      {"404 document", Fault([&](auto& f) {
         f.match = everyGet;
         f.status = 404;
         f.errorCode = "X";
       }),
       false, 1},
  };
  for (const Case& c : cases) {
    // Without this the attempts of earlier rows would be added to the count for this one.
    server_.ClearRequests();
    server_.Inject(c.failure);
    auto project = Project(Local());
    Header header = {{"x-log-bodyrawsize", "0"}};
    auto reply = request(*project, "GET", "/logstores/s", header, nullptr);
    EXPECT_EQ(reply.has_value(), c.ok) << c.name << (reply ? "" : reply.error().message());
    EXPECT_EQ(server_.requests().size(), static_cast<size_t>(c.attempts)) << c.name;
    if (reply) {
      EXPECT_EQ(base::ParseJson(reply->body).value()["logstoreName"], "s") << c.name;
    }
  }
}

TEST_F(FakeServerTest, StallOutlastsTheRequestTimeOut) {
  // The server holds the request until the test lets it go, once the client
  // has given up. A round in which the client gave up before its request
  // arrived shows nothing: it is tried again with twice the time-out, under a
  // name of its own so that a late arrival never counts in another round.
  // Only a client that never sends its request, or a machine that stops for
  // over 25 seconds, runs out of rounds.
  const std::string body = "{}";
  Header header = {{"Content-Type", "application/json"}, {"x-log-bodyrawsize", "2"}};
  // The time-out doubles from 200 ms up to 25600 ms, the last value within 30 seconds, which makes
  // eight rounds.
  for (milliseconds timeout(200); timeout <= std::chrono::seconds(30); timeout *= 2) {
    auto client =
        std::dynamic_pointer_cast<Client>(CreateNormalInterface(Local(), "id", "key", ""));
    client->RequestTimeOut = timeout;
    auto project = convert(*client, "p");
    const std::string path = "/logstores/s" + std::to_string(timeout.count());
    // Shared with the fault, which a late arrival may still run.
    struct Round {
      // Both flags are atomic because the test thread and the thread serving the request use them
      // at the same time.
      std::atomic<bool> givenUp{false}, heldInTime{false};
    };
    auto round = std::make_shared<Round>();
    server_.Inject(Fault([&](auto& f) {
      f.match = [path](const fakes::vyl::RecordedRequest& r) { return r.path == path; };
      f.before = [round] {
        // Recorded before the wait starts, so the value tells whether the request arrived while
        // the client was still waiting for it.
        round->heldInTime = !round->givenUp;
        WaitUntil([&round] { return round->givenUp.load(); });
      };
    }));
    auto reply = request(*project, "PUT", path, header, &body);
    // Set ahead of the assertions: a failing ASSERT leaves the test at once, and the held request
    // would otherwise keep waiting for this flag.
    round->givenUp = true;
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind(), base::ErrorKind::kTimeout);
    if (!round->heldInTime) continue;
    size_t arrived = 0;
    for (const auto& r : server_.requests()) arrived += r.path == path ? 1 : 0;
    EXPECT_EQ(arrived, 1u);  // a PUT is not repeated
    return;
  }
  FAIL() << "no request arrived before the client gave up";
}

TEST_F(FakeServerTest, MissingReplyHeadersAreLeftOut) {
  server_.Inject(Fault([](auto& f) { f.omitHeaders = {"x-log-requestid"}; }));
  auto project = Project(Local());
  Header header = {{"x-log-bodyrawsize", "0"}};
  auto reply = request(*project, "GET", "/logstores/s", header, nullptr);
  ASSERT_TRUE(reply.has_value());
  // A header that is missing reads as an empty string, and its absence does not turn the reply
  // into an error.
  EXPECT_EQ(reply->Header("x-log-requestid"), "");
}

TEST_F(FakeServerTest, TheEnvironmentsProxyCarriesOrdinaryHosts) {
  base::MapEnvironment env({{"HTTP_PROXY", "http://" + Address()}});
  base::ScopedEnvironment scoped(env);
  // Names under .invalid are reserved and do not resolve, so this request can succeed only through
  // the proxy, which here is the fake server itself.
  auto project = Project("vyl.invalid");
  Header header = {{"x-log-bodyrawsize", "0"}};
  ASSERT_TRUE(request(*project, "GET", "/logstores/s", header, nullptr).has_value());
  const auto seen = server_.requests().back();
  EXPECT_TRUE(seen.absoluteForm);
  EXPECT_EQ(seen.host, "p.vyl.invalid");
  EXPECT_EQ(seen.verdicts.front(), "signature ok");

  // The same handle goes direct after this change, so the proxy choice is made for each request
  // and not kept from the first one.
  env.Set("NO_PROXY", ".invalid");
  // A PUT, since a GET would repeat the failed name look-up to the budget.
  auto direct = request(*project, "PUT", "/logstores/s", header, nullptr);
  ASSERT_FALSE(direct.has_value());
  // An error of another kind than kServer shows that the failure did not come from a service's
  // answer, so the proxy was indeed passed by.
  EXPECT_NE(direct.error().kind(), base::ErrorKind::kServer);
}

TEST_F(FakeServerTest, FiveHundredOnEveryAttemptRunsOutTheBudget) {
  base::FakeClock clock;
  base::ScopedClock scoped_clock(clock);
  // A seeded random source makes the random part of the retry waits repeatable; the attempt count
  // below is still checked as a range.
  base::FakeRandom random(3);
  base::ScopedRandom scoped_random(random);
  server_.Inject(Fault([](auto& f) {
    f.status = 500;
    // A count of -1 keeps the failure in force for every attempt, so only the retry budget can end
    // the call.
    f.times = -1;
  }));
  auto project = Project(Address());
  Header header = {{"x-log-bodyrawsize", "0"}};
  auto reply = request(*project, "GET", "/logstores/s", header, nullptr);
  ASSERT_FALSE(reply.has_value());
  const auto seen = server_.requests();
  EXPECT_GE(seen.size(), 8u);
  EXPECT_LE(seen.size(), 11u);
  // The final message wraps the last service error as indented JSON between the retry prefix and
  // the reason for stopping.
  EXPECT_TRUE(
      reply.error().message().starts_with("stopped retrying err: {\n    \"httpCode\": 500,"));
  EXPECT_TRUE(reply.error().message().ends_with("}: context deadline exceeded"));
  // Retries must be signed as validly as the first attempt.
  for (const auto& r : seen) EXPECT_EQ(r.verdicts.front(), "signature ok");
}

TEST(FakeServerBinary, ServesOnThePortItPrints) {
  const char* dir = std::getenv("VEMO_BINARY_DIR");
  // The path of the binary comes from the environment, so a run without that variable is skipped
  // and not counted as failed.
  if (dir == nullptr) GTEST_SKIP() << "run through ctest";
  // Port 0 lets the system choose a free port. The program prints the choice, and Port() reads it
  // after the given prefix.
  fakes::loopback::SpawnedServer fake(
      {std::string(dir) + "/tests/fakes/vyl/vemo-fake-vyl", "--port", "0", "--access-id", "bin"},
      {"VEMO_FAKE_ACCESS_KEY=binkey"});
  const int port = fake.Port("vemo-fake-vyl listening on 127.0.0.1:");
  ASSERT_GT(port, 0) << fake.first_line();
  auto client = std::dynamic_pointer_cast<Client>(
      CreateNormalInterface("localhost:" + std::to_string(port), "bin", "binkey", ""));
  auto project = convert(*client, "demo");
  const std::string body = R"({"projectName":"demo","description":""})";
  Header header = {{"Content-Type", "application/json"},
                   {"x-log-bodyrawsize", std::to_string(body.size())}};
  ASSERT_TRUE(request(*project, "POST", "/", header, &body).has_value());
  Header list = {{"x-log-bodyrawsize", "0"}};
  // This overload takes the client and an empty project name, since listing projects belongs to no
  // single project.
  auto projects = request(*client, "", "GET", "/", list, nullptr);
  ASSERT_TRUE(projects.has_value()) << projects.error().message();
  EXPECT_EQ(base::ParseJson(projects->body).value()["projects"][0]["projectName"], "demo");
}

}  // namespace
}  // namespace vyl
