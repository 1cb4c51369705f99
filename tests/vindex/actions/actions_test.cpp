/*
 * Drives vindex commands through the fixture's Run and checks the exit status, the printed text
 * and the requests that reached the fake platform server. Services that one run creates stay on
 * that server for later runs in the same test, so many tests begin with a create. The request log
 * also grows from run to run, so tests read the newest entry with back() or empty the log with
 * ClearRequests before counting. Waiting goes through the fixture's clock_, whose recorded sleeps
 * show how often a command polled. The last test calls HandleError directly, without a command or
 * a server.
 */
#include <gtest/gtest.h>

#include <regex>

#include "cloudsdk/sdk/errors/errors.h"
#include "vindex/actions/fixture.h"
#include "vindex/actions/vindex.h"

namespace vindex {
namespace {

using fakes::platform::Reply;
using fakes::platform::ScriptedReply;

// The text with each request id the tool made replaced by "ID".
std::string Masked(const std::string& text) {
  // Matches an uppercase hexadecimal id in 8-4-4-4-12 form, or FAKE- followed by digits. Other ids
  // stay as they are, so a scripted reply's "R1" still shows in the masked text.
  return std::regex_replace(
      text, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}|FAKE-[0-9]+"),
      "ID");
}

// The body with its fresh request id replaced by "ID".
std::string WithoutRequestId(const std::string& body) {
  // Only a 36-character value of lowercase hex digits and hyphens is replaced. An empty or
  // malformed id is left alone and makes a comparison with "ID" fail.
  return std::regex_replace(body, std::regex(R"("RequestID":"[0-9a-f-]{36}")"),
                            R"("RequestID":"ID")");
}

// The argument splits at the slash into Region "shanghai" and Name "index". The body is compared
// as one string, so key order and JSON kinds count too: GenerateToken is the text "true", while
// Partition is the number 1.
TEST_F(VIndexTest, CreateSendsTheDefaultsAsOneRecord) {
  Outcome run = Run({"vindex", "create", "shanghai/index"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // Only the first line is compared, because later output may carry a request id that differs
  // between runs.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            "[OK] create vector search service shanghai/index");
  auto sent = Sent("POST", "/api/vindex/shanghai/index");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].HeaderValue("Content-Type"), "application/json");
  EXPECT_EQ(WithoutRequestId(sent[0].body),
            R"({"Name":"index","Region":"shanghai","RequestID":"ID","Token":"",)"
            R"("GenerateToken":"true","Metadata":{"CPU":1,"GPU":0,"Memory":1000,"Resource":"",)"
            R"("Gateway":"default","Batching":{"MaxBatchSize":0,"MaxBatchTimeout":0}},)"
            R"("Partition":1,"Replication":1,"Versions":null,"Query":"","AggregatorCpu":1,)"
            R"("AggregatorMemory":1000,"AggregatorReplication":1})");
}

// Values in the file win over flags: partition 4 beats -P 2, while --gpu 3 survives because the
// file has no such key. The number 2.7 is cut to 2 for cpu, and the unknown key foo is dropped
// without an error.
TEST_F(VIndexTest, CreateLaysTheDescriptionFileOverTheFlags) {
  std::string file = WriteFile(
      R"({"partition": 4, "cpu": 2.7, "generate_token": "false", "aggregator_mem": 2048,
          "resource": "<rg>", "foo": "ignored"})");
  Outcome run = Run({"vindex", "new", "r/n", file, "-P", "2", "--gpu", "3", "--token", "tk"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            "[OK] create vector search service with config file " + file);
  auto sent = Sent("POST", "/api/vindex/r/n");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(WithoutRequestId(sent[0].body),
            R"({"Name":"n","Region":"r","RequestID":"ID","Token":"tk",)"
            R"("GenerateToken":"false","Metadata":{"CPU":2,"GPU":3,"Memory":1000,)"
            R"("Resource":"\u003crg\u003e","Gateway":"default",)"
            R"("Batching":{"MaxBatchSize":0,"MaxBatchTimeout":0}},)"
            R"("Partition":4,"Replication":1,"Versions":null,"Query":"","AggregatorCpu":1,)"
            R"("AggregatorMemory":2048,"AggregatorReplication":1})");
}

// A fraction is accepted for an integer field, but a number written as text is not: "2" for cpu
// fails the decoding and ends the command with -1.
TEST_F(VIndexTest, CreateWithAWrongKindSendsNothing) {
  Outcome run = Run({"vindex", "create", "r/n", WriteFile(R"({"cpu": "2"})")});
  EXPECT_EQ(run.status, -1);
  EXPECT_NE(run.out.find("[FAILED] 1 error(s) decoding:\n\n* 'cpu' expected type 'int'"),
            std::string::npos)
      << run.out;
  // The file is decoded before anything is sent, so a bad file leaves the server untouched.
  EXPECT_TRUE(server_.requests().empty());
}

// Options not given on the command line travel as marks, -1 for numbers and VEMO_EMPTY_PARAM for
// the resource, whereas create fills in its defaults. The aggregator fields have no mark here and
// go out as 0.
TEST_F(VIndexTest, ModifySendsTheUnsetMarksAndReportsOnStandardError) {
  ASSERT_EQ(Run({"vindex", "create", "r/n"}).status, 0);
  Outcome run = Run({"vindex", "set", "r/n", "extra"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // Standard error is compared whole. The surplus argument "extra" is echoed there but has no
  // effect on the path or the body.
  EXPECT_EQ(run.err, "args [r/n extra] cfgs &{-1 -1 -1 -1 -1 VEMO_EMPTY_PARAM}\n");
  auto sent = Sent("PUT", "/api/vindex/r/n");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(WithoutRequestId(sent[0].body),
            R"({"Name":"n","Region":"r","RequestID":"ID","Token":"","GenerateToken":"",)"
            R"("Metadata":{"CPU":-1,"GPU":-1,"Memory":-1,"Resource":"VEMO_EMPTY_PARAM",)"
            R"("Gateway":"","Batching":{"MaxBatchSize":0,"MaxBatchTimeout":0}},)"
            R"("Partition":-1,"Replication":-1,"Versions":null,"Query":"","AggregatorCpu":0,)"
            R"("AggregatorMemory":0,"AggregatorReplication":0})");

  // The earlier PUT is still in the log, so back() is needed to pick the one this run sent.
  Run({"vindex", "modify", "r/n", "-P", "3", "--resource", "g"});
  EXPECT_NE(Sent("PUT", "/api/vindex/r/n").back().body.find(R"("Partition":3,)"),
            std::string::npos);
}

TEST_F(VIndexTest, DeleteWithoutRegionAsksThePlatformForIt) {
  ASSERT_EQ(Run({"vindex", "create", "cn-shanghai/n"}).status, 0);
  // Drops the create request from the log, so that index 0 is the region lookup and index 1 is the
  // delete. The service itself remains on the server.
  server_.ClearRequests();
  Outcome run = Run({"vindex", "del", "n"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "[OK] delete vindex service n");
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/api/services/region");
  EXPECT_EQ(requests[1].method, "DELETE");
  EXPECT_EQ(requests[1].path, "/api/vindex/cn-shanghai/n");
  // The force value is sent as the text "0", not as a number or a boolean.
  EXPECT_EQ(requests[1].body, R"({"force":"0"})");
  // Looks at the server's state as well, since a well-formed request alone would not show that the
  // service is gone.
  EXPECT_FALSE(server_.HasVIndex("cn-shanghai", "n"));
}

// Build, import and delete of a version all PUT to the same path and differ in the Status they
// send: CREATE, OK or DELETE. Each body must therefore be read before the next command runs.
TEST_F(VIndexTest, DeployAndVersionBodies) {
  ASSERT_EQ(Run({"vindex", "create", "r/n"}).status, 0);
  Outcome build = Run({"vindex", "versions", "build", "r/n", "-V", "v1", "-s", "src", "-r", "res",
                       "-M", "a&b", "--cpu", "4", "--resource", "g", "-t"});
  ASSERT_EQ(build.status, 0) << build.out;
  EXPECT_EQ(build.out.substr(0, build.out.find('\n')), "[OK] build vindex version v1");
  auto built = Sent("PUT", "/api/vindex/r/n/versions").back().body;
  // The timestamp is 14 digits taken at run time, so it is masked before the comparison. RequestID
  // is empty in this body and needs no masking. The -t flag shows up as Categorized true, and
  // Overall is true without any flag.
  EXPECT_EQ(std::regex_replace(built, std::regex(R"("Timestamp":"\d{14}")"), R"("Timestamp":"T")"),
            R"({"Name":"n","Region":"r","RequestID":"","Token":"","GenerateToken":"",)"
            R"("Metadata":{"CPU":0,"GPU":0,"Memory":0,"Resource":"","Gateway":"",)"
            R"("Batching":{"MaxBatchSize":0,"MaxBatchTimeout":0}},"Partition":0,)"
            R"("Replication":0,"Versions":[{"CreatedAt":"0001-01-01T00:00:00Z","CPU":4,)"
            R"("Memory":1000,"GPU":0,"Resource":"g","Version":"v1","Timestamp":"T",)"
            R"("Source":"src","Result":"res","Command":"","Message":"a\u0026b",)"
            R"("Status":"CREATE","Categorized":true,"Overall":true}],"Query":"",)"
            R"("AggregatorCpu":0,"AggregatorMemory":0,"AggregatorReplication":0})");

  // Without -t Categorized is false, and -o=false turns off the Overall value that the build left
  // true.
  Outcome import = Run({"vindex", "ver", "verimport", "r/n", "-V", "v2", "-o=false"});
  ASSERT_EQ(import.status, 0) << import.out;
  auto imported = Sent("PUT", "/api/vindex/r/n/versions").back().body;
  EXPECT_NE(imported.find(R"("Source":"","Result":"","Command":"","Message":"","Status":"OK",)"
                          R"("Categorized":false,"Overall":false})"),
            std::string::npos)
      << imported;

  Outcome deploy = Run({"vindex", "sw", "r/n", "v2"});
  ASSERT_EQ(deploy.status, 0) << deploy.out;
  EXPECT_EQ(deploy.out.substr(0, deploy.out.find('\n')), "[OK] deploying vindex version v2");
  // A switch sends a version entry with only its name filled in: even CPU, Memory and Timestamp
  // stay at zero or empty, unlike in a build.
  EXPECT_NE(Sent("POST", "/api/vindex/r/n/switch")[0].body.find(
                R"("Versions":[{"CreatedAt":"0001-01-01T00:00:00Z","CPU":0,"Memory":0,"GPU":0,)"
                R"("Resource":"","Version":"v2","Timestamp":"","Source":"",)"),
            std::string::npos);

  // Removing a version is a PUT carrying Status DELETE, not an HTTP DELETE, and unlike the switch
  // it stamps the entry with a time.
  Outcome drop = Run({"vindex", "versions", "verdel", "r/n", "v1"});
  ASSERT_EQ(drop.status, 0) << drop.out;
  auto dropped = Sent("PUT", "/api/vindex/r/n/versions").back().body;
  EXPECT_TRUE(std::regex_search(dropped, std::regex(R"("Version":"v1","Timestamp":"\d{14}",)"
                                                    R"("Source":"","Result":"","Command":"",)"
                                                    R"("Message":"","Status":"DELETE")")))
      << dropped;
}

// The headline is printed before the version name is checked, so the output holds an [OK] line
// followed by the [FAILED] line. A scripted caller must go by the exit status, not by the first
// line.
TEST_F(VIndexTest, MissingVersionNamesFailBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"vindex", "versions", "build", "r/n"},
       "[OK] build vindex version \n[FAILED] version name is required for building vector "
       "index\n"},
      {{"vindex", "versions", "import", "r/n", "-r", "x"},
       "[OK] import vindex version \n[FAILED] version name is required for importing vector "
       "index\n"},
      {{"vindex", "versions", "delete", "r/n", ""},
       "[OK] delete vindex version \n[FAILED] version name is required for building vector "
       "index\n"},
  };
  for (const Case& c : cases) {
    Outcome run = Run(c.args);
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(run.out, c.out);
  }
  // Checked once after the loop, so it covers all three commands together.
  EXPECT_TRUE(server_.requests().empty());

  ASSERT_EQ(Run({"vindex", "create", "r/n"}).status, 0);
  std::string file = WriteFile(R"({"version": "v9"})");
  // A version named in the description file satisfies the check, so no -V is needed. The headline
  // still prints the flag's empty value, which leaves two spaces before "with config file".
  Outcome run = Run({"vindex", "versions", "build", "r/n", file});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            "[OK] build vindex version  with config file " + file);
}

TEST_F(VIndexTest, StatusPrintsTextAloneAndOtherValuesAsTabIndentedJson) {
  // With times at -1 the reply serves every run in the loop below, not just the first.
  server_.Script(ScriptedReply{
      .method = "GET",
      .path = "/api/vindex/r/n/status",
      .reply = Reply{200, R"({"Code":200,"Status":"Running","Meta":{"b":[1,"<x>"],"a":null}})"},
      .times = -1});
  // A text value prints bare, without quotes. Other values print as JSON with sorted keys, so "a"
  // comes before "b" although the reply has them the other way round. A key missing from the reply
  // prints nothing and still counts as success.
  struct Case {
    std::string key;
    std::string out;
  } cases[] = {
      {"Status", "Running\n"},
      {"Meta", "{\n\t\"a\": null,\n\t\"b\": [\n\t\t1,\n\t\t\"\\u003cx\\u003e\"\n\t]\n}\n"},
      {"Code", "200\n"},
      {"Nothing", ""},
  };
  for (const Case& c : cases) {
    Outcome run = Run({"vindex", "stat", "r/n", "-K", c.key});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, c.out) << c.key;
  }
  // The -K value is also sent to the server as the query; entry 0 belongs to the first case.
  EXPECT_EQ(Sent("GET", "/api/vindex/r/n/status")[0].query, "key=Status");
}

TEST_F(VIndexTest, StatusLogQueryIgnoresTheWait) {
  ASSERT_EQ(Run({"vindex", "create", "r/n"}).status, 0);
  // A log query takes precedence over both -W and -K: a single request goes out, with "@x:1000" as
  // its key. The 1000 applies when -t is absent; the later run with -t 5 sends "@y:5".
  Outcome run = Run({"vindex", "status", "r/n", "--log", "x", "-W", "Running", "-K", "Log"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Masked(run.out), "[RequestId]: ID\nlog x:1000\n");
  auto sent = Sent("GET", "/api/vindex/r/n/status");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].query, "key=@x:1000");
  Run({"vindex", "status", "r/n", "-L", "y", "-t", "5"});
  EXPECT_EQ(Sent("GET", "/api/vindex/r/n/status").back().query, "key=@y:5");
}

TEST_F(VIndexTest, StatusWaitStopsAtTheQuotedStatus) {
  ASSERT_EQ(Run({"vindex", "create", "r/n"}).status, 0);
  // Gives the status for successive polls, so the third poll is the first to see Running.
  server_.SetVIndexSteps("r", "n", {"Creating", "Creating", "Running"});
  Outcome run = Run({"vindex", "status", "r/n", "-W", "Running"});
  ASSERT_EQ(run.status, 0) << run.out;
  // Three polls and the final query; the final reply is not printed.
  auto sent = Sent("GET", "/api/vindex/r/n/status");
  EXPECT_EQ(sent.size(), 4u);
  // A sleep follows each poll that does not match. The third poll matches and ends the wait at
  // once, which leaves two sleeps of the default five seconds.
  EXPECT_EQ(clock_.sleeps(), (std::vector<base::Duration>(2, std::chrono::seconds(5))));
  for (const auto& line : {"{", "HttpMsg"}) EXPECT_EQ(run.out.find(line), std::string::npos);
}

TEST_F(VIndexTest, StatusWaitNeverMatchesAnUnquotedStatus) {
  // HttpMsg holds the bare word Running with no quote marks inside the value, and that does not
  // end the wait.
  server_.Script(ScriptedReply{.method = "GET",
                               .path = "/api/vindex/r/n/status",
                               .reply = Reply{200, R"({"Code":200,"HttpMsg":"Running"})"},
                               .times = -1});
  Outcome run = Run({"vindex", "status", "r/n", "-W", "Running", "-M", "3", "-I", "2"});
  EXPECT_EQ(run.status, 0);
  // Three polls use up -M 3 and one final query follows, making four requests. The last unmatched
  // poll sleeps too, hence three sleeps of two seconds. Running out of polls is not an error in
  // itself, as the status stays 0.
  EXPECT_EQ(Sent("GET", "/api/vindex/r/n/status").size(), 4u);
  EXPECT_EQ(clock_.sleeps(), (std::vector<base::Duration>(3, std::chrono::seconds(2))));

  server_.ClearRequests();
  // A limit of 0 skips polling altogether and leaves just the final query.
  EXPECT_EQ(Run({"vindex", "status", "r/n", "-W", "Running", "-M", "0"}).status, 0);
  EXPECT_EQ(Sent("GET", "/api/vindex/r/n/status").size(), 1u);
}

// One token would expire after 60 seconds of polling; each poll signs anew.
TEST_F(VIndexTest, StatusWaitSignsEveryPollAfresh) {
  ASSERT_EQ(Run({"vindex", "create", "r/n"}, "jwt").status, 0);
  server_.SetVIndexSteps("r", "n", {"Creating", "Creating", "Creating", "Running"});
  server_.ClearRequests();
  // With 40 seconds between polls the third comes at 80 seconds, beyond the token's lifetime. Four
  // polls and the final query give the five requests expected below.
  Outcome run = Run({"vindex", "status", "r/n", "-W", "Running", "-I", "40"}, "jwt");
  ASSERT_EQ(run.status, 0) << run.out;
  auto sent = Sent("GET", "/api/vindex/r/n/status");
  ASSERT_EQ(sent.size(), 5u);
  for (const auto& r : sent) EXPECT_EQ(r.rejected, "") << r.rejected;
  // Differing request ids show that a poll builds a new request instead of resending the previous
  // one.
  EXPECT_NE(sent[0].HeaderValue("X-Zot-Request-Id"), sent[1].HeaderValue("X-Zot-Request-Id"));
}

TEST_F(VIndexTest, StatusWaitGoesOnAfterFailedPolls) {
  // The two scripted failures are used up by the two polls that -M 2 allows. The final query then
  // gets the server's own answer, a 404, because this test never creates the service.
  server_.Script(
      ScriptedReply{.method = "GET",
                    .path = "/api/vindex/r/n/status",
                    .reply = Reply{500, R"({"Code":500,"Message":"busy","RequestId":"R1"})"},
                    .times = 2});
  Outcome run = Run({"vindex", "status", "r/n", "-W", "Running", "-M", "2"});
  // A failed poll prints just its request id and the wait continues. Only the final query's error
  // is reported, and it decides the exit status.
  EXPECT_EQ(Masked(run.out),
            "[RequestId]: R1\n[RequestId]: R1\n[RequestId]: ID\n"
            "[FAILED] RequestId: ID, Code: 404, Message: vector index [n] in [r] "
            "not found\n");
  EXPECT_EQ(run.status, -1);
}

TEST_F(VIndexTest, ListTablesInEveryDirectMode) {
  for (const char* mode : {"anonymous", "jwt"}) {
    server_.ClearRequests();
    // The service is named after the mode, so the second pass adds to the first one's service
    // instead of colliding with it. The "anonymous" row is still listed then, which keeps the NAME
    // column at the width expected below.
    ASSERT_EQ(Run({"vindex", "create", std::string("r/") + mode, "-P", "3"}, mode).status, 0);
    Outcome run = Run({"vindex", "ls", "extra"}, mode);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.rfind("+--", 0), 0u) << run.out;  // no request-id line for a listing
    EXPECT_NE(run.out.find("|   NAME    |     CREATETIME      | PARTITIONS | REPLICATIONS |"),
              std::string::npos)
        << run.out;
    auto sent = Sent("GET", "/api/vindex");
    ASSERT_EQ(sent.size(), 1u);
    // The surplus argument "extra" is ignored and does not turn into a query.
    EXPECT_FALSE(sent[0].has_query);
  }
}

TEST_F(VIndexTest, ListCells) {
  // The entries are irregular on purpose: numbers and text mixed, keys left out, and one element
  // that is not an object.
  server_.Script(
      ScriptedReply{.method = "GET",
                    .path = "/api/vindex",
                    .reply = Reply{200, R"([{"Name":"a","CreatedAt":"t","PartitionNum":1000000,
                               "ReplicationNum":"2"},
                              {"Name":5,"PartitionNum":1.5},
                              7])"}});
  Outcome run = Run({"vindex", "list"});
  ASSERT_EQ(run.status, 0) << run.out;
  // A name that is not text, or a missing creation time, gives an empty cell, but a missing
  // ReplicationNum in an object prints <nil>. The bare 7 still takes up a row, with every cell
  // empty. The count 1000000 prints as 1e+06 and is aligned left, while 2 and 1.5 are aligned
  // right.
  EXPECT_EQ(run.out,
            "+------+------------+------------+--------------+\n"
            "| NAME | CREATETIME | PARTITIONS | REPLICATIONS |\n"
            "+------+------------+------------+--------------+\n"
            "| a    | t          | 1e+06      |            2 |\n"
            "|      |            |        1.5 | <nil>        |\n"
            "|      |            |            |              |\n"
            "+------+------------+------------+--------------+\n");

  // An empty list is not an error and still prints the header.
  server_.Script(ScriptedReply{.method = "GET",
                               .path = "/api/vindex/r/n/versions",
                               .reply = Reply{200, R"({"Code":200,"Versions":[]})"}});
  Outcome versions = Run({"vindex", "versions", "verlist", "r/n"});
  ASSERT_EQ(versions.status, 0) << versions.out;
  EXPECT_NE(versions.out.find("| NAME | STATUS | RESULT URL | PARAMETERS |\n"
                              "+------+--------+------------+------------+\n"),
            std::string::npos)
      << versions.out;
}

TEST_F(VIndexTest, VersionsListShowsEachVersion) {
  ASSERT_EQ(Run({"vindex", "create", "r/n"}).status, 0);
  // The -r value comes back under RESULT URL and the -M value under PARAMETERS.
  ASSERT_EQ(
      Run({"vindex", "versions", "import", "r/n", "-V", "v1", "-r", "oss://b/r", "-M", "p"}).status,
      0);
  Outcome run = Run({"vindex", "versions", "list", "r/n"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out,
            "+------+--------+------------+------------+\n"
            "| NAME | STATUS | RESULT URL | PARAMETERS |\n"
            "+------+--------+------------+------------+\n"
            "| v1   | OK     | oss://b/r  | p          |\n"
            "+------+--------+------------+------------+\n");
}

TEST_F(VIndexTest, FailuresEndWithTheFailedLine) {
  // The [OK] headline announces the attempt and appears even when the server answers 404; the
  // closing [FAILED] line and status -1 carry the result.
  Outcome missing = Run({"vindex", "deploy", "r/none", "v"});
  EXPECT_EQ(missing.status, -1);
  EXPECT_EQ(Masked(missing.out),
            "[OK] deploying vindex version v\n[RequestId]: ID\n"
            "[FAILED] RequestId: ID, Code: 404, Message: vector index [none] in [r] not "
            "found\n");

  Outcome jwt = Run({"vindex", "versions", "list", "r/none"}, "jwt");
  EXPECT_EQ(jwt.status, -1);
  EXPECT_NE(jwt.out.find("[FAILED] RequestId: "), std::string::npos);
  // No part of the table may be printed once the listing has failed.
  EXPECT_EQ(jwt.out.find("+--"), std::string::npos);

  server_.ClearRequests();
  // Too few arguments end with status 1 and a message on standard error, unlike the -1 and
  // standard output of a failed request.
  Outcome refused = Run({"vindex", "delete"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("requires at least 1 arg(s), only received 0"), std::string::npos);
  EXPECT_TRUE(server_.requests().empty());

  // Unlike delete, status without arguments counts as a request for help: it prints the usage on
  // standard error and exits with 0.
  Outcome usage = Run({"vindex", "status"});
  EXPECT_EQ(usage.status, 0);
  EXPECT_EQ(usage.err.rfind("Usage:\n  vemocmd vindex status [flags]", 0), 0u) << usage.err;
  EXPECT_TRUE(server_.requests().empty());
}

// In this mode a failure shows only the server's message, without the request id line and the code
// that the anonymous and jwt modes print.
TEST_F(VIndexTest, SignedModeShowsTheServerMessageAlone) {
  ASSERT_EQ(Run({"vindex", "create", "r/n"}, "zot").status, 0);
  Outcome list = Run({"vindex", "list"}, "zot");
  ASSERT_EQ(list.status, 0) << list.out;
  EXPECT_EQ(list.out.rfind("+--", 0), 0u) << list.out;

  Outcome missing = Run({"vindex", "versions", "list", "r/none"}, "zot");
  EXPECT_EQ(missing.status, -1);
  EXPECT_EQ(Masked(missing.out), "[FAILED] vector index [none] in [r] not found\n");
  // The log was never cleared, so this covers the requests of all three runs, including the one
  // that ended in a 404.
  for (const auto& r : server_.requests()) EXPECT_EQ(r.rejected, "") << r.path;
}

TEST(HandleError, ReducesServerErrorsOfAFailedStatus) {
  // Builds a failed result carrying a ServerError with the given status. The percent sign in the
  // message has to come through unchanged.
  auto server_error = [](int status) {
    cloudsdk::errors::ServerError detail;
    detail.httpStatus = status;
    detail.message = "100% full";
    return base::Result<util::JQ>(base::Fail(cloudsdk::errors::ToError(detail)));
  };
  EXPECT_TRUE(HandleError(util::JQ()));
  // With status 0 or 200 the error is passed on with its ServerError detail still attached.
  for (int status : {0, 200}) {
    auto kept = HandleError(server_error(status));
    ASSERT_FALSE(kept);
    EXPECT_NE(kept.error().detail<cloudsdk::errors::ServerError>(), nullptr);
  }
  // For 404 the error's message becomes the server's text alone.
  auto reduced = HandleError(server_error(404));
  ASSERT_FALSE(reduced);
  EXPECT_EQ(reduced.error().message(), "100% full");
  // An error without a ServerError detail, such as a refused connection, keeps its own message.
  auto other = HandleError(base::Fail(base::ErrorKind::kConnect, "refused"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(), "refused");
}

}  // namespace
}  // namespace vindex
